// Desktop entries are read with GLib's key-file parser (the reference reader of the format); the
// localised Name becomes the item's localized name, NoDisplay or Hidden makes it hidden.
#include "SorvelCore/Local/UnifiedApplications.h"

#include <cstdlib>
#include <set>
#include <sys/stat.h>

#include <glib.h>

#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"

namespace sorvel::core::UnifiedApplications {

namespace {

struct DesktopInfo {
    std::optional<std::string> name;
    bool hidden = false;
};

DesktopInfo readEntry(const std::string& path)
{
    DesktopInfo info;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        const char* group = "Desktop Entry";
        if (gchar* name = g_key_file_get_locale_string(file, group, "Name", nullptr, nullptr)) {
            if (*name)
                info.name = name;
            g_free(name);
        }
        info.hidden = g_key_file_get_boolean(file, group, "NoDisplay", nullptr) ||
                      g_key_file_get_boolean(file, group, "Hidden", nullptr);
    }
    g_key_file_free(file);
    return info;
}

// Desktop entries below a root, as (relative path, full path), in directory order, sub-folders after.
void collect(const std::string& root, const std::string& relative, int depth,
             std::vector<std::pair<std::string, std::string>>& out)
{
    std::string folder = relative.empty() ? root : root + "/" + relative;
    auto names = LocalFileProvider::directoryNames(folder);
    auto* list = std::get_if<std::vector<std::string>>(&names);
    if (!list)
        return;
    std::vector<std::string> subfolders;
    for (const auto& name : *list) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat st;
        if (::stat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            subfolders.push_back(rel);
        } else if (S_ISREG(st.st_mode) && name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
            out.emplace_back(rel, full);
        }
    }
    if (depth < 8)
        for (const auto& sub : subfolders)
            collect(root, sub, depth + 1, out);
}

std::vector<std::string> splitDirs(const char* value, const char* fallback)
{
    std::string text = value && *value ? value : fallback;
    std::vector<std::string> dirs;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto colon = text.find(':', start);
        if (colon == std::string::npos)
            colon = text.size();
        std::string dir = text.substr(start, colon - start);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (!dir.empty() && dir.front() == '/')
            dirs.push_back(dir);
        start = colon + 1;
    }
    return dirs;
}

} // namespace

std::string desktopFileID(const std::string& relativePath)
{
    std::string id = relativePath;
    for (auto& c : id)
        if (c == '/')
            c = '-';
    return id;
}

std::vector<std::string> defaultRoots()
{
    std::vector<std::string> roots;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    roots.push_back((dataHome && *dataHome == '/' ? std::string(dataHome) : RealHome::path() + "/.local/share") +
                    "/applications");
    for (const auto& dir : splitDirs(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        roots.push_back(dir + "/applications");
    return roots;
}

std::vector<FileItem> list(bool includeHidden) { return list(defaultRoots(), includeHidden); }

std::vector<FileItem> list(const std::vector<std::string>& roots, bool includeHidden)
{
    LogParams params{{"roots", std::to_string(roots.size())}, {"includeHidden", includeHidden ? "true" : "false"}};
    return withLoggedActionSync("applications.list", LogCategory::navigation, params, [&](ActionToken& token) {
        std::vector<FileItem> result;
        std::set<std::string> ids;
        std::size_t duplicates = 0;
        for (const auto& root : roots) {
            std::vector<std::pair<std::string, std::string>> entries;
            collect(root, {}, 0, entries);
            for (const auto& [relative, path] : entries) {
                std::string id = desktopFileID(relative);
                if (ids.contains(id)) {
                    ++duplicates;
                    continue;
                }
                FileItem item;
                try {
                    item = LocalMetadata::item(path);
                } catch (...) {
                    continue;
                }
                auto info = readEntry(path);
                if (info.name && *info.name != item.name)
                    item.localizedName = info.name;
                item.isHidden = item.isHidden || info.hidden;
                if (includeHidden || !item.isHidden) {
                    ids.insert(id);
                    result.push_back(std::move(item));
                }
            }
        }
        auto sorted = SortDescriptor{SortKey::name, true, false}.sort(result);
        token.succeed({{"count", std::to_string(sorted.size())},
                       {"folders", "0"},
                       {"duplicates", std::to_string(duplicates)}});
        return sorted;
    });
}

} // namespace sorvel::core::UnifiedApplications
