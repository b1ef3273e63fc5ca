#include "SorvelPlatform/Desktop/MimeAppsList.h"

#include <cstdlib>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include <glib.h>

#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Model/RemotePath.h"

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

} // namespace

std::string MimeAppsList::userListPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/') {
        return std::string(config) + "/mimeapps.list";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/mimeapps.list";
}

std::vector<std::string> MimeAppsList::userDefaults(const std::string& mimeType)
{
    try {
        auto file = load(userListPath());
        return defaults(file.get(), mimeType);
    } catch (const PlatformError&) {
        return {};
    }
}

void MimeAppsList::prependDefault(const std::string& mimeType, const std::string& desktopID)
{
    const auto path = userListPath();
    auto file = load(path);
    auto ids = defaults(file.get(), mimeType);
    std::erase(ids, desktopID);
    ids.insert(ids.begin(), desktopID);
    store(file.get(), mimeType, ids);
    save(file.get(), path);
}

void MimeAppsList::removeDefault(const std::string& mimeType, const std::string& desktopID)
{
    const auto path = userListPath();
    auto file = load(path);
    auto ids = defaults(file.get(), mimeType);
    if (std::erase(ids, desktopID) == 0) {
        return;
    }
    store(file.get(), mimeType, ids);
    save(file.get(), path);
}

} // namespace sorvel::platform
