#include "SorvelPlatform/Trash/Trash.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Mounts/MountTable.h"
#include "SorvelPlatform/Paths/PhysicalPath.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::platform {

namespace {

// A name that keeps trying past this many taken ones is a Trash we should not be filling.
constexpr int maxNameAttempts = 10000;

[[noreturn]] void fail(int code, const std::string& what)
{
    throw std::system_error(code, std::generic_category(), what);
}

std::string absolute(const std::string& path)
{
    if (path.starts_with("/")) {
        return path;
    }
    std::vector<char> buffer(4096);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        fail(errno, "getcwd");
    }
    return RemotePath::join(buffer.data(), path);
}

std::string nearestExisting(std::string path, struct stat& st)
{
    while (::stat(path.c_str(), &st) != 0) {
        std::string parent = RemotePath::parent(path);
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return path;
}

// The mount point of the volume holding `path`: the highest ancestor still on the item's device.
std::string topDirectory(const std::string& path, dev_t device)
{
    std::string current = RemotePath::parent(path);
    while (current != "/") {
        std::string up = RemotePath::parent(current);
        struct stat st{};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) {
            return current;
        }
        current = up;
    }
    return "/";
}

// A folder of ours: created 0700 when missing; an existing one must be a real folder owned by us.
bool ensurePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

void ensureFolderTree(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        return;
    }
    std::string parent = RemotePath::parent(path);
    if (parent != path) {
        ensureFolderTree(parent);
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(errno, path);
    }
}

bool ensureTrashLayout(const std::string& trash)
{
    return ensurePrivateFolder(trash) && ensurePrivateFolder(trash + "/files") &&
           ensurePrivateFolder(trash + "/info");
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')' || c == '/';
}

// The folder relative Path= values of a Trash are resolved against.
std::string baseOfTrash(const std::string& trash)
{
    std::string parent = RemotePath::parent(trash);
    if (RemotePath::lastComponent(trash).starts_with(".Trash-")) {
        return parent;
    }
    if (RemotePath::lastComponent(parent) == ".Trash") {
        return RemotePath::parent(parent);
    }
    return parent;
}

// Where a recorded Path= puts the item back, or none when it would leave the Trash's volume. The path
// is resolved lexically ("." and ".." taken out), so that a ".trashinfo" that came with a volume cannot
// send a restore into a folder of the user's elsewhere: a relative path must stay below the folder it
// is relative to, and so must an absolute one in a volume's own Trash. The home Trash keeps the
// absolute paths it was given.
std::optional<std::string> restoreTarget(const std::string& trash, const std::string& recorded, bool inHome)
{
    if (recorded.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::string base = baseOfTrash(trash);
    const bool relative = !recorded.starts_with("/");
    std::vector<std::string> parts;
    std::size_t baseDepth = 0;
    auto walk = [&](const std::string& path, bool mayClimb) {
        std::size_t at = 0;
        while (at <= path.size()) {
            std::size_t end = path.find('/', at);
            if (end == std::string::npos) {
                end = path.size();
            }
            const std::string part = path.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == ".") {
                continue;
            }
            if (part == "..") {
                // Above "/" is "/" again; above the folder a relative path starts from is outside.
                if (parts.size() > (mayClimb ? 0 : baseDepth)) {
                    parts.pop_back();
                } else if (!mayClimb) {
                    return false;
                }
                continue;
            }
            parts.push_back(part);
        }
        return true;
    };
    if (relative) {
        walk(base, true);
        baseDepth = parts.size();
        if (!walk(recorded, false)) {
            return std::nullopt;
        }
    } else {
        walk(recorded, true);
    }
    std::string target;
    for (const auto& part : parts) {
        target += "/" + part;
    }
    if (target.empty()) {
        return std::nullopt;
    }
    if (relative || !inHome) {
        const std::string prefix = base == "/" ? "/" : base + "/";
        if (!target.starts_with(prefix) || target.size() == prefix.size()) {
            return std::nullopt;
        }
    }
    return target;
}

std::string readWhole(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        fail(errno, path);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) {
            return text;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, path);
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > 64 * 1024) {
            fail(EINVAL, path);
        }
    }
}

void writeAll(int fd, const std::string& text, const std::string& path)
{
    for (std::size_t at = 0; at < text.size();) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, path);
        }
        at += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string Trash::homeTrash()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0') {
        return RemotePath::join(data, "Trash");
    }
    const char* home = std::getenv("HOME");
    return RemotePath::join(home != nullptr ? home : "/", ".local/share/Trash");
}

std::string Trash::trashFolderFor(const std::string& path)
{
    struct stat item{};
    if (::lstat(path.c_str(), &item) != 0) {
        fail(errno, path);
    }
    std::string home = homeTrash();
    struct stat homeStat{};
    nearestExisting(home, homeStat);
    if (homeStat.st_dev == item.st_dev) {
        ensureFolderTree(RemotePath::parent(home));
        if (!ensureTrashLayout(home)) {
            fail(errno != 0 ? errno : EACCES, home);
        }
        return home;
    }

    // The volume's top directory and the Path= relative to it are found from where the item really is,
    // not from a link on another volume that leads there.
    std::string top = topDirectory(physicalPath(absolute(path)), item.st_dev);
    // The desktop keeps no Trash on the system's own mounts: one made there (in memory, for /dev/shm)
    // would hold items no Trash window ever lists.
    if (auto mount = MountTable::mountFor(MountTable::current(), physicalPath(absolute(path)));
        mount && MountTable::isSystemInternal(*mount)) {
        fail(ENOTSUP, "no Trash on the system volume of " + path);
    }
    std::string uid = std::to_string(::geteuid());
    std::string shared = RemotePath::join(top, ".Trash");
    struct stat st{};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string own = RemotePath::join(shared, uid);
        if (ensureTrashLayout(own)) {
            return own;
        }
    }
    std::string own = RemotePath::join(top, ".Trash-" + uid);
    if (ensureTrashLayout(own)) {
        return own;
    }
    fail(ENOTSUP, "no Trash on the volume of " + path);
}

TrashedItem Trash::moveToTrash(const std::string& givenPath, const std::optional<std::string>& recordedAs)
{
    auto trimmed = [](std::string path) {
        path = absolute(path);
        while (path.size() > 1 && path.ends_with("/")) {
            path.pop_back();
        }
        return path;
    };
    std::string path = trimmed(givenPath);
    // The folder of the recorded place is the item's own, so the place is resolved through it.
    const std::string origin = recordedAs ? RemotePath::join(RemotePath::parent(path),
                                                             RemotePath::lastComponent(trimmed(*recordedAs)))
                                          : path;
    std::string trash = trashFolderFor(path);
    std::string top = baseOfTrash(trash);
    bool inHome = trash == homeTrash();
    std::string recorded = origin;
    if (!inHome) {
        std::string prefix = top == "/" ? "/" : top + "/";
        std::string physical = physicalPath(origin);
        if (physical.starts_with(prefix)) {
            recorded = physical.substr(prefix.size());
        }
    }
    const std::string deleted = deletionDate(std::chrono::system_clock::now());
    std::string info = "[Trash Info]\nPath=" + encodePath(recorded) + "\nDeletionDate=" + deleted + "\n";

    std::string base = RemotePath::lastComponent(origin);
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        std::string infoPath = trash + "/info/" + name + ".trashinfo";
        UniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            fail(errno, infoPath);
        }
        try {
            writeAll(fd.get(), info, infoPath);
            if (int code = fd.close(); code != 0) {
                fail(code, infoPath);
            }
        } catch (...) {
            ::unlink(infoPath.c_str());
            throw;
        }
        std::string trashed = trash + "/files/" + name;
        int code = renameNoReplace(path, trashed);
        if (code == 0) {
            return {trashed, infoPath, origin, deleted};
        }
        ::unlink(infoPath.c_str());
        if (code != EEXIST) {
            fail(code, path);
        }
    }
    fail(EEXIST, path);
}

TrashedItem Trash::itemInTrash(const std::string& trashedPath)
{
    std::string trash = RemotePath::parent(RemotePath::parent(trashedPath));
    std::string infoPath = trash + "/info/" + RemotePath::lastComponent(trashedPath) + ".trashinfo";
    std::string text = readWhole(infoPath);
    bool inGroup = false;
    std::optional<std::string> original;
    std::string deleted;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with("[")) {
            inGroup = line == "[Trash Info]";
        } else if (inGroup && line.starts_with("Path=") && !original) {
            original = decodePath(line.substr(5));
            if (!original || original->empty()) {
                fail(EINVAL, infoPath);
            }
        } else if (inGroup && line.starts_with("DeletionDate=") && deleted.empty()) {
            deleted = line.substr(13);
        }
    }
    if (!original) {
        fail(EINVAL, infoPath);
    }
    auto target = restoreTarget(trash, *original, trash == homeTrash());
    if (!target) {
        fail(EINVAL, infoPath);
    }
    return {trashedPath, infoPath, *target, deleted};
}

std::string Trash::restore(const std::string& trashedPath, const std::optional<std::string>& destination)
{
    TrashedItem item = itemInTrash(trashedPath);
    std::string target = destination.value_or(item.originalPath);
    if (int code = renameNoReplace(trashedPath, target); code != 0) {
        fail(code, target);
    }
    ::unlink(item.infoPath.c_str());
    return target;
}

std::string Trash::encodePath(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> Trash::decodePath(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int high = PathCoding::hexValue(text[i + 1]);
        int low = PathCoding::hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string Trash::deletionDate(std::chrono::system_clock::time_point when)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

} // namespace sorvel::platform
