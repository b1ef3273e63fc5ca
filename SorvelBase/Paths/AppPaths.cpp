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

// An XDG base folder: the variable when it holds an absolute path, else the fallback below home.
std::string xdgFolder(const char* variable, const char* fallback)
{
    std::string v = envOrEmpty(variable);
    if (!v.empty() && v.front() == '/') {
        return v;
    }
    return RealHome::path() + fallback;
}

} // namespace

bool AppPaths::makeDirectories(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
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
