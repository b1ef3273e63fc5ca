#include "SorvelBase/Paths/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Errors/ErrorIdentity.h"

extern char** environ;

namespace sorvel {

namespace {

std::string envOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The home folder as the XDG rules take it: $HOME when set, else the user database's entry, else "/";
// without a trailing "/" (the root gives the empty text, so that appending "/.local" stays absolute).
std::string xdgHome()
{
    std::string home = envOrEmpty("HOME");
    if (home.empty()) {
        home = POSIXText::homeDirectory(::getuid()).value_or("/");
    }
    while (home.size() > 1 && home.ends_with('/')) {
        home.pop_back();
    }
    return home == "/" ? "" : home;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below home.
std::string xdgFolder(const char* variable, const char* fallback)
{
    std::string v = envOrEmpty(variable);
    if (!v.empty() && v.front() == '/') {
        return v;
    }
    return xdgHome() + fallback;
}

} // namespace

int AppPaths::createDirectories(const std::string& path)
{
    if (path.empty()) {
        return ENOENT;
    }
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t next = path.find('/', at);
        if (next == std::string::npos) {
            next = path.size();
        }
        std::string prefix = path.substr(0, next);
        at = next + 1;
        if (prefix.empty() || ::mkdir(prefix.c_str(), 0700) == 0) {
            continue;
        }
        int error = errno;
        struct stat info{};
        if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        return error == EEXIST ? ENOTDIR : error;
    }
    return 0;
}

bool AppPaths::makeDirectories(const std::string& path)
{
    if (int error = createDirectories(path); error != 0) {
        errno = error;
        return false;
    }
    return true;
}

std::string AppPaths::applicationSupport()
{
    std::string folder = envOrEmpty("SORVEL_APP_SUPPORT");
    if (folder.empty()) {
        folder = xdgFolder("XDG_DATA_HOME", "/.local/share") + "/Sorvel";
    }
    makeDirectories(folder);
    return folder;
}

std::string AppPaths::subdirectory(const std::string& name)
{
    std::string folder = applicationSupport() + "/" + name;
    makeDirectories(folder);
    return folder;
}

std::string AppPaths::logFolder() { return xdgFolder("XDG_STATE_HOME", "/.local/state") + "/Sorvel/logs"; }

const std::string& RealHome::path()
{
    static const std::string home = resolve(envOrEmpty("HOME"), POSIXText::homeDirectory(getuid()));
    return home;
}

std::string RealHome::resolve(const std::string& environmentHome, const std::optional<std::string>& userDatabaseHome)
{
    return userDatabaseHome ? *userDatabaseHome : environmentHome;
}

std::string RealHome::expandingTilde(const std::string& path, const std::string& home)
{
    if (path == "~") {
        return home;
    }
    if (path.starts_with("~/")) {
        return home + path.substr(1);
    }
    return path;
}

std::string RealHome::abbreviating(const std::string& path, const std::string& home)
{
    if (path == home) {
        return "~";
    }
    std::string prefix = home.ends_with('/') ? home : home + "/";
    if (path.starts_with(prefix)) {
        return "~/" + path.substr(prefix.size());
    }
    return path;
}

bool Sandbox::isActive()
{
    static const bool active = [] {
        std::map<std::string, std::string> environment;
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            environment.emplace(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
        }
        return isActive(environment, ::access("/.flatpak-info", F_OK) == 0);
    }();
    return active;
}

bool Sandbox::isActive(const std::map<std::string, std::string>& environment, bool flatpakInfoExists)
{
    return flatpakInfoExists || environment.contains("FLATPAK_ID");
}

} // namespace sorvel
