// Desktop entries through GIO's GAppInfo list. Entries whose Exec starts an interpreter or a
// launcher name no application of their own, so they are left out of the index.
#include "SorvelPlatform/Proc/ApplicationIndex.h"

#include <set>

#include <gio/gio.h>

namespace sorvel::platform {

namespace {

constexpr std::size_t commandNameLimit = 15;

std::string baseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLauncher(const std::string& name)
{
    static const std::set<std::string> launchers = {"sh",   "bash",     "dash",    "env",  "flatpak", "snap",
                                                    "perl", "python",   "python3", "java", "gjs",     "mono",
                                                    "wine", "xdg-open", "gio",     "sudo", "pkexec",  "nice"};
    return launchers.count(name) > 0;
}

} // namespace

ApplicationIndex ApplicationIndex::load()
{
    std::map<std::string, DesktopApplication> byExecutable;
    GList* all = g_app_info_get_all();
    for (GList* node = all; node; node = node->next) {
        auto* info = G_APP_INFO(node->data);
        const char* executable = g_app_info_get_executable(info);
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_name(info);
        if (!executable || !*executable || !id || !name)
            continue;
        std::string base = baseName(executable);
        if (base.empty() || isLauncher(base))
            continue;
        DesktopApplication app{id, name, g_app_info_should_show(info) != FALSE};
        auto [it, inserted] = byExecutable.emplace(base, app);
        // Of several entries for one executable, prefer one that shows in menus, then the first ID.
        if (!inserted && !it->second.isShown && app.isShown)
            it->second = app;
    }
    g_list_free_full(all, g_object_unref);
    return ApplicationIndex(std::move(byExecutable));
}

std::optional<DesktopApplication> ApplicationIndex::match(const std::optional<std::string>& executablePath,
                                                          const std::optional<std::string>& commandName) const
{
    if (executablePath) {
        auto it = byExecutable_.find(baseName(*executablePath));
        if (it != byExecutable_.end())
            return it->second;
    }
    if (commandName && commandName->size() == commandNameLimit) {
        auto it = byExecutable_.lower_bound(*commandName);
        if (it != byExecutable_.end() && it->first.compare(0, commandNameLimit, *commandName) == 0)
            return it->second;
    }
    return std::nullopt;
}

} // namespace sorvel::platform
