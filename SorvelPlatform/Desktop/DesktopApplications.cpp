/*
 * Looks up desktop applications through GIO, starts them, and answers where desktop entries live
 * on disk. Applications are passed around as desktop ID strings; the queries and launch turn an ID
 * into a fresh GDesktopAppInfo through appInfo, so no state is kept between calls. Launches by ID,
 * by entry file or by a file's default application all go through launchURIs, which turns GIO
 * failures into PlatformError, while runExecutable spawns a program directly. Queries report
 * absence as an empty optional or false, whereas failed launches throw. The folder functions read
 * the XDG variables anew on each call.
 */
#include "SorvelPlatform/Desktop/DesktopApplications.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <memory>
#include <system_error>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::platform {

namespace {

// Drops one reference, so a GPtr may only take a pointer whose reference the caller owns. Borrowed
// pointers, such as the icon in iconName, must stay raw.
template <typename T> struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Frees the list nodes together with the reference held on each element. It does not fit the URI
// list in launchURIs, whose elements are borrowed strings.
struct ListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// Turns a C string that may be null into an empty string, because constructing std::string from
// null is undefined.
std::string text(const char* value)
{
    return value != nullptr ? value : "";
}

// Takes over the error and frees it. A null error is allowed and gives the general GIO domain and
// code with the fallback as message.
[[noreturn]] void throwGError(GError* error, const std::string& fallback)
{
    const std::string domain = error != nullptr ? g_quark_to_string(error->domain) : PlatformError::gioDomain;
    const std::int64_t code =
        error != nullptr ? std::int64_t{error->code} : std::int64_t{PlatformError::gioFailed};
    // Copied before g_clear_error, which frees the message along with the error.
    const std::string message = error != nullptr ? text(error->message) : fallback;
    g_clear_error(&error);
    throw PlatformError(domain, code, message);
}

// Holds null when no entry with this ID can be loaded, so callers must test it before use.
GPtr<GDesktopAppInfo> appInfo(const std::string& desktopID)
{
    return GPtr<GDesktopAppInfo>(g_desktop_app_info_new(desktopID.c_str()));
}

std::string fileURI(const std::string& path)
{
    GPtr<GFile> file(g_file_new_for_path(path.c_str()));
    char* uri = g_file_get_uri(file.get());
    std::string result = text(uri);
    g_free(uri);
    return result;
}

// Launches into a context that starts no shell and does not hand our environment's startup
// notification on to the child.
void launchURIs(GAppInfo* info, const std::vector<std::string>& paths)
{
    // The list borrows the character data of texts, which therefore must stay alive and unchanged
    // until the launch call has returned. With no paths the list stays null and the application
    // starts without files.
    GList* uris = nullptr;
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths) {
        texts.push_back(fileURI(path));
    }
    // Prepending is constant time but reverses the order, so the walk goes backwards: for a, b, c
    // it prepends c, b, a and the list reads a, b, c.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        uris = g_list_prepend(uris, const_cast<char*>(it->c_str()));
    }
    GPtr<GAppLaunchContext> context(g_app_launch_context_new());
    g_app_launch_context_unsetenv(context.get(), "DESKTOP_STARTUP_ID");
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_uris(info, uris, context.get(), &error);
    // Frees only the nodes, since the strings belong to texts. It comes before the error handling
    // so that neither throw leaks the list.
    g_list_free(uris);
    if (!ok) {
        // GIO fails a terminal application with no more than G_IO_ERROR_FAILED when it finds no
        // terminal to run it in, before it starts anything.
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED) &&
            G_IS_DESKTOP_APP_INFO(info) && g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(info), "Terminal")) {
            // A domain and code of its own lets callers tell a missing terminal from other launch
            // failures; GIO's message is kept.
            std::string message = text(error->message);
            g_clear_error(&error);
            throw PlatformError(PlatformError::launchDomain, PlatformError::launchNeedsTerminal, message);
        }
        throwGError(error, "launch failed");
    }
}

// Resolves symbolic links and dot segments. A path that cannot be resolved, for instance because
// it does not exist, comes back unchanged.
std::string realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

} // namespace

// Puts the default application first, followed by the others in GIO's order.
std::vector<std::string> DesktopApplications::applicationsForType(const std::string& mimeType)
{
    std::unique_ptr<GList, ListDeleter> list(g_app_info_get_all_for_type(mimeType.c_str()));
    const auto preferred = defaultForType(mimeType);
    std::vector<std::string> ids;
    if (preferred) {
        ids.push_back(*preferred);
    }
    for (GList* item = list.get(); item != nullptr; item = item->next) {
        auto id = text(g_app_info_get_id(G_APP_INFO(item->data)));
        // Skips the default, which is already at the front. Without a default the comparison with
        // the empty optional is true for every ID, so nothing is dropped.
        if (id != preferred) {
            ids.push_back(std::move(id));
        }
    }
    return ids;
}

std::optional<std::string> DesktopApplications::defaultForType(const std::string& mimeType)
{
    // FALSE also accepts applications that take only local paths and no URIs.
    GPtr<GAppInfo> info(g_app_info_get_default_for_type(mimeType.c_str(), FALSE));
    if (!info || g_app_info_get_id(info.get()) == nullptr) {
        return std::nullopt;
    }
    return text(g_app_info_get_id(info.get()));
}

std::optional<std::string> DesktopApplications::contentType(const std::string& path)
{
    GPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                           G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    // When the file cannot be queried, the type is guessed from the name alone, without any
    // content, so a path that does not exist can still yield a type.
    if (!info) {
        gboolean uncertain = FALSE;
        char* guessed = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
        std::optional<std::string> result;
        if (guessed != nullptr) {
            char* mime = g_content_type_get_mime_type(guessed);
            result = text(mime);
            g_free(mime);
        }
        g_free(guessed);
        return result;
    }
    const char* type = g_file_info_get_content_type(info.get());
    if (type == nullptr) {
        return std::nullopt;
    }
    char* mime = g_content_type_get_mime_type(type);
    std::string result = text(mime);
    g_free(mime);
    return result;
}

bool DesktopApplications::isInstalled(const std::string& desktopID)
{
    return appInfo(desktopID) != nullptr;
}

std::optional<std::string> DesktopApplications::displayName(const std::string& desktopID)
{
    auto info = appInfo(desktopID);
    if (!info) {
        return std::nullopt;
    }
    return text(g_app_info_get_display_name(G_APP_INFO(info.get())));
}

std::optional<std::string> DesktopApplications::iconName(const std::string& desktopID)
{
    auto info = appInfo(desktopID);
    // The icon is borrowed from info, which has to outlive its use here.
    GIcon* icon = info ? g_app_info_get_icon(G_APP_INFO(info.get())) : nullptr;
    if (icon == nullptr) {
        return std::nullopt;
    }
    if (G_IS_THEMED_ICON(icon)) {
        const auto* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        // A themed icon lists its names in order of preference, so the first one is taken.
        if (names != nullptr && names[0] != nullptr) {
            return std::string(names[0]);
        }
    } else if (G_IS_FILE_ICON(icon)) {
        char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        std::string result = text(path);
        g_free(path);
        // A file icon without a local path gives an empty string here and ends up as no icon.
        if (!result.empty()) {
            return result;
        }
    }
    return std::nullopt;
}

std::vector<std::string> DesktopApplications::allApplications()
{
    std::unique_ptr<GList, ListDeleter> list(g_app_info_get_all());
    std::vector<std::pair<std::string, std::string>> named;
    for (GList* item = list.get(); item != nullptr; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        // Leaves out entries that ask to be hidden or are not meant for the current desktop, and
        // those without an ID to return.
        if (g_app_info_should_show(info) && g_app_info_get_id(info) != nullptr) {
            named.emplace_back(text(g_app_info_get_display_name(info)), text(g_app_info_get_id(info)));
        }
    }
    // Pairs sort by display name first and by ID among equal names, comparing bytes rather than by
    // locale.
    std::sort(named.begin(), named.end());
    std::vector<std::string> ids;
    for (auto& [name, id] : named) {
        ids.push_back(std::move(id));
    }
    return ids;
}

std::optional<std::string> DesktopApplications::entryPath(const std::string& desktopID)
{
    auto info = appInfo(desktopID);
    if (!info || g_desktop_app_info_get_filename(info.get()) == nullptr) {
        return std::nullopt;
    }
    return text(g_desktop_app_info_get_filename(info.get()));
}

void DesktopApplications::launch(const std::string& desktopID, const std::vector<std::string>& paths)
{
    auto info = appInfo(desktopID);
    if (!info) {
        throw PlatformError(PlatformError::gioDomain, PlatformError::gioNotFound,
                            "No application with the ID " + desktopID + " is installed.");
    }
    launchURIs(G_APP_INFO(info.get()), paths);
}

// False means that no type or no default application was found; a launch that fails throws
// instead.
bool DesktopApplications::openWithDefault(const std::string& path)
{
    const auto type = contentType(path);
    if (!type) {
        return false;
    }
    GPtr<GAppInfo> info(g_app_info_get_default_for_type(type->c_str(), FALSE));
    if (!info) {
        return false;
    }
    launchURIs(info.get(), {path});
    return true;
}

void DesktopApplications::launchEntryFile(const std::string& path)
{
    // Loads the entry from its file, so it need not be installed under an ID.
    GPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) {
        throw PlatformError(PlatformError::gioDomain, PlatformError::gioNotSupported,
                            "“" + path + "” is not a desktop entry that can be started.");
    }
    launchURIs(G_APP_INFO(info.get()), {});
}

void DesktopApplications::runExecutable(const std::string& path)
{
    // Without DO_NOT_REAP_CHILD GLib starts the program through an intermediate child, so it is
    // never left as our zombie; the program itself is executed directly, without a shell.
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
    // The program starts with its own folder as working directory.
    const auto folder = RemotePath::parent(path);
    GError* error = nullptr;
    if (!g_spawn_async(folder.c_str(), argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
        throwGError(error, "spawn failed");
    }
}

std::optional<std::string> DesktopApplications::userApplicationFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty XDG_DATA_HOME is ignored and HOME is used instead.
    if (dataHome != nullptr && *dataHome == '/') {
        return std::string(dataHome) + "/applications";
    }
    if (home != nullptr && *home == '/') {
        return std::string(home) + "/.local/share/applications";
    }
    return std::nullopt;
}

// Lists the user's folder first, then the system folders in the order of XDG_DATA_DIRS. The
// folders are not checked for existence.
std::vector<std::string> DesktopApplications::applicationFolders()
{
    std::vector<std::string> folders;
    if (auto own = userApplicationFolder()) {
        folders.push_back(std::move(*own));
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // "/a::/b" gives "/a/applications" and "/b/applications": the empty part at index 3 fails end
    // > start. The last part sets end to the size, so start passes it and the loop stops.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        if (end > start && dirs[start] == '/') {
            folders.push_back(dirs.substr(start, end - start) + "/applications");
        }
        start = end + 1;
    }
    return folders;
}

bool DesktopApplications::isInstalledEntry(const std::string& path)
{
    const auto real = realPath(path);
    for (const auto& folder : applicationFolders()) {
        const auto realFolder = realPath(folder);
        // The added slash keeps "/usr/share/applications-old/x.desktop" from matching
        // "/usr/share/applications", and the size check requires something after that slash.
        // Entries in subfolders count too. Both sides are resolved first, so links do not hide a
        // match.
        if (real.size() > realFolder.size() + 1 && real.starts_with(realFolder + "/")) {
            return true;
        }
    }
    return false;
}

} // namespace sorvel::platform
