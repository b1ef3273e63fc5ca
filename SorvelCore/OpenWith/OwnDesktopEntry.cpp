#include "SorvelCore/OpenWith/OwnDesktopEntry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelCore/Archives/ToolProcess.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core::OwnDesktopEntry {

namespace {

constexpr const char* cacheTool = "/usr/bin/update-desktop-database";

// One Exec argument: quoted when it holds a reserved character, with `"`, `` ` ``, `$` and `\` escaped
// inside the quotes.
std::string execArgument(const std::string& argument)
{
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    if (argument.find_first_of(reserved) == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A desktop entry string value: backslashes and line ends written as escapes.
std::string escapedValue(const std::string& value)
{
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> readWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || text.size() > (1u << 20)) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace

std::string runningExecutable()
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string contents(const std::string& executable)
{
    // A "%" would have to be written "%%", and GIO looks for the program under the written name
    // before it expands field codes, so it would never find it.
    if (!executable.starts_with('/') || !PathCoding::isValidUTF8(executable) ||
        executable.find('%') != std::string::npos) {
        throw SorvelError::unsupported("a desktop entry cannot name the program at " +
                                       PathCoding::encode(executable));
    }
    const std::string exec = "Exec=" + escapedValue(execArgument(executable)) + " %U";
    std::string text;
    std::string_view rest = shipped();
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        text += line.starts_with("Exec=") ? exec : std::string(line);
        text += '\n';
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return text;
}

std::string installedPath()
{
    const auto folder = platform::DesktopApplications::userApplicationFolder();
    if (!folder) {
        throw SorvelError::unsupported("no home folder to install the desktop entry in");
    }
    return *folder + "/" + desktopID;
}

bool install(const std::string& executable)
{
    std::string path;
    try {
        path = installedPath();
        const auto text = contents(executable);
        if (readWhole(path) == text) {
            return false;
        }
        if (!AppPaths::makeDirectories(RemotePath::parent(path))) {
            throw SorvelErrors::posix(errno, RemotePath::parent(path));
        }
        platform::writeDocument(path, text, 0644);
        Log::info(LogCategory::app, "Desktop entry installed", LogParams{{"path", path}, {"exec", executable}});
    } catch (const std::exception& error) {
        Log::error(LogCategory::app, "Desktop entry not installed",
                   LogParams{{"path", path}, {"error", error.what()}}, std::current_exception());
        throw;
    }
    // Open With lists an application for a type from the folder's MIME cache; without the cache
    // brought up to date the entry would be the default file manager yet missing from the lists.
    if (::access(cacheTool, X_OK) == 0) {
        try {
            ToolProcess::run(cacheTool, {RemotePath::parent(path)}, {});
        } catch (const std::exception& error) {
            Log::warning(LogCategory::app, "Desktop entry cache not refreshed",
                         LogParams{{"path", RemotePath::parent(path)}, {"error", error.what()}});
        }
    }
    return true;
}

} // namespace sorvel::core::OwnDesktopEntry
