#include "SorvelPlatform/Desktop/MimeAppsList.h"

#include <cstdlib>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <glib.h>

#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"

namespace sorvel::platform {

namespace {

constexpr const char* defaultGroup = "Default Applications";

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

[[noreturn]] void throwGError(GError* error)
{
    PlatformError failure(g_quark_to_string(error->domain), error->code, error->message);
    g_error_free(error);
    throw failure;
}

// The user's file, or an empty one when it does not exist yet; an unreadable file is an error, so
// that nothing the user wrote there is lost by a save over it.
KeyFile load(const std::string& path)
{
    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(
            file.get(), path.c_str(),
            static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &error)) {
        if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
            g_error_free(error);
            return file;
        }
        throwGError(error);
    }
    return file;
}

std::vector<std::string> defaults(GKeyFile* file, const std::string& mimeType)
{
    std::vector<std::string> ids;
    gsize count = 0;
    gchar** list = g_key_file_get_string_list(file, defaultGroup, mimeType.c_str(), &count, nullptr);
    for (gsize i = 0; list != nullptr && i < count; ++i) {
        if (*list[i] != '\0') {
            ids.emplace_back(list[i]);
        }
    }
    g_strfreev(list);
    return ids;
}

void store(GKeyFile* file, const std::string& mimeType, const std::vector<std::string>& ids)
{
    if (ids.empty()) {
        g_key_file_remove_key(file, defaultGroup, mimeType.c_str(), nullptr);
        return;
    }
    std::vector<const gchar*> list;
    for (const auto& id : ids) {
        list.push_back(id.c_str());
    }
    g_key_file_set_string_list(file, defaultGroup, mimeType.c_str(), list.data(), list.size());
}

void save(GKeyFile* file, const std::string& path)
{
    const auto folder = RemotePath::parent(path);
    g_mkdir_with_parents(folder.c_str(), 0700);
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    GError* error = nullptr;
    // g_file_set_contents writes a temporary file and renames it over the old one.
    const gboolean ok = g_file_set_contents(path.c_str(), data, static_cast<gssize>(length), &error);
    g_free(data);
    if (!ok) {
        throwGError(error);
    }
}

// An XDG folder variable, or its default when it is unset or not absolute.
std::string folderVariable(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value == '/' ? std::string(value) : fallback;
}

std::string home()
{
    const char* value = std::getenv("HOME");
    return value != nullptr ? value : "";
}

std::vector<std::string> folderList(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    const std::string text = value != nullptr && *value != '\0' ? value : fallback;
    std::vector<std::string> folders;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto end = text.find(':', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const auto folder = text.substr(at, end - at);
        if (folder.starts_with('/')) {
            folders.push_back(folder);
        }
        at = end + 1;
    }
    return folders;
}

std::string configHome()
{
    return folderVariable("XDG_CONFIG_HOME", home() + "/.config");
}

// The desktops of $XDG_CURRENT_DESKTOP, lower-cased as the list names are.
std::vector<std::string> currentDesktops()
{
    std::vector<std::string> desktops;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string text = value != nullptr ? value : "";
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find(':', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string desktop = text.substr(at, end - at);
        std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!desktop.empty() && desktop.find('/') == std::string::npos) {
            desktops.push_back(desktop);
        }
        at = end + 1;
    }
    return desktops;
}

void appendListsOf(std::vector<std::string>& paths, const std::string& folder)
{
    for (const auto& desktop : currentDesktops()) {
        paths.push_back(folder + "/" + desktop + "-mimeapps.list");
    }
    paths.push_back(folder + "/mimeapps.list");
}

std::vector<std::string> configListPaths()
{
    std::vector<std::string> paths;
    appendListsOf(paths, configHome());
    return paths;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string MimeAppsList::userListPath()
{
    return configHome() + "/mimeapps.list";
}

std::vector<std::string> MimeAppsList::listPaths()
{
    std::vector<std::string> paths;
    appendListsOf(paths, configHome());
    for (const auto& folder : folderList("XDG_CONFIG_DIRS", "/etc/xdg")) {
        appendListsOf(paths, folder);
    }
    for (const auto& folder : DesktopApplications::applicationFolders()) {
        appendListsOf(paths, folder);
    }
    return paths;
}

std::vector<std::string> MimeAppsList::userListPaths()
{
    std::vector<std::string> paths = configListPaths();
    if (const auto folder = DesktopApplications::userApplicationFolder()) {
        appendListsOf(paths, *folder);
    }
    return paths;
}

std::vector<std::string> MimeAppsList::defaults(const std::string& listPath, const std::string& mimeType)
{
    if (!exists(listPath)) {
        return {};
    }
    try {
        auto file = load(listPath);
        return ::sorvel::platform::defaults(file.get(), mimeType);
    } catch (const PlatformError&) {
        return {};
    }
}

std::optional<std::string> MimeAppsList::listedDefault(const std::string& mimeType,
                                                       const std::function<bool(const std::string&)>& counts)
{
    for (const auto& path : listPaths()) {
        for (const auto& id : defaults(path, mimeType)) {
            if (counts(id)) {
                return id;
            }
        }
    }
    return std::nullopt;
}

std::string MimeAppsList::effectiveListPath(const std::string& mimeType)
{
    for (const auto& path : configListPaths()) {
        if (!defaults(path, mimeType).empty()) {
            return path;
        }
    }
    return userListPath();
}

std::vector<std::string> MimeAppsList::userDefaults(const std::string& mimeType)
{
    return defaults(userListPath(), mimeType);
}

void MimeAppsList::prependDefault(const std::string& mimeType, const std::string& desktopID)
{
    prependDefault(userListPath(), mimeType, desktopID);
}

void MimeAppsList::prependDefault(const std::string& listPath, const std::string& mimeType,
                                  const std::string& desktopID)
{
    auto file = load(listPath);
    auto ids = ::sorvel::platform::defaults(file.get(), mimeType);
    std::erase(ids, desktopID);
    ids.insert(ids.begin(), desktopID);
    store(file.get(), mimeType, ids);
    save(file.get(), listPath);
}

void MimeAppsList::removeDefault(const std::string& mimeType, const std::string& desktopID)
{
    removeDefault(userListPath(), mimeType, desktopID);
}

void MimeAppsList::removeDefault(const std::string& listPath, const std::string& mimeType,
                                 const std::string& desktopID)
{
    if (!exists(listPath)) {
        return;
    }
    auto file = load(listPath);
    auto ids = ::sorvel::platform::defaults(file.get(), mimeType);
    if (std::erase(ids, desktopID) == 0) {
        return;
    }
    store(file.get(), mimeType, ids);
    save(file.get(), listPath);
}

} // namespace sorvel::platform
