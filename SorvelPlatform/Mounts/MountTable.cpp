// Parses /proc/self/mountinfo: "ID parent major:minor root mount-point options [optional...] - type
// source super-options", space-separated with spaces, tabs, newlines and backslashes octal-escaped.
#include "SorvelPlatform/Mounts/MountTable.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sorvel::platform {

namespace {

// Answers views into `line` without copying, so the text must outlive them. Runs of blanks count
// as one separator, which means no field is ever empty and the fixed positions used by `parse`
// hold.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Splits at the commas first and decodes each piece afterwards, so an escaped comma (\054) stays
// inside its option. Empty pieces are dropped: "rw,,nosuid" gives two options.
std::vector<std::string> splitOptions(std::string_view field)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= field.size()) {
        std::size_t comma = field.find(',', start);
        if (comma == std::string_view::npos)
            comma = field.size();
        if (comma > start)
            out.push_back(MountTable::decodeEscapes(field.substr(start, comma - start)));
        // After the last piece `comma` equals the size, so this puts `start` one past it and ends
        // the loop.
        start = comma + 1;
    }
    return out;
}

// Accepts the text only when all of it is the number: "12x" fails although `out` then already
// holds 12, so use `out` only on true.
bool parseInt(std::string_view text, int& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<std::string> findOption(const std::vector<std::string>& options, std::string_view key)
{
    for (const auto& option : options) {
        // The size test keeps `option[key.size()]` in range, and the '=' must follow the key at
        // once: "vers" finds "vers=3.0" but not "version=3". A bare flag such as "ro" is never
        // found, while "key=" gives an empty value.
        if (option.size() > key.size() && option.compare(0, key.size(), key) == 0 && option[key.size()] == '=')
            return option.substr(key.size() + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> MountEntry::option(std::string_view key) const
{
    if (auto value = findOption(superOptions, key))
        return value;
    return findOption(options, key);
}

bool MountEntry::isNetwork() const { return MountTable::isNetworkType(fsType); }

std::uint64_t MountEntry::device() const { return makedev(deviceMajor, deviceMinor); }

namespace MountTable {

std::string decodeEscapes(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // At least three characters must follow the backslash; a shorter or non-octal tail is kept
        // as it stands.
        if (field[i] == '\\' && field.size() - i >= 4) {
            auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
            char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // A first digit of at most 3 keeps the value within one byte, \377 being 255.
            if (isOctal(a) && isOctal(b) && isOctal(c) && a <= '3') {
                // For \040 this is 0 << 6 | 4 << 3 | 0 = 32, a space.
                out.push_back(static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
                // With the loop's own step this passes all four characters, so a backslash decoded
                // from \134 is not read again as the start of another escape.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> parse(std::string_view text)
{
    std::vector<MountEntry> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto fields = splitFields(text.substr(start, end - start));
        // Moved on before the checks below, so that a skipped line cannot be read again for ever.
        start = end + 1;

        // The number of optional fields varies, so everything after them is found from the "-". In
        // "25 1 8:1 / / rw - ext4 /dev/sda1 rw" it is field 6, with the type and source right
        // behind it.
        auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Six fixed fields before the optional ones, then "-", type, source and super options.
        if (separator == fields.end() || separator - fields.begin() < 6 || fields.end() - separator < 3)
            continue;
        MountEntry entry;
        if (!parseInt(fields[0], entry.mountID) || !parseInt(fields[1], entry.parentID))
            continue;
        // Both halves are parsed into locals and stored together: "8:x" leaves 0:0 rather than
        // 8:0, and the line is still kept.
        if (auto colon = fields[2].find(':'); colon != std::string_view::npos) {
            unsigned major = 0, minor = 0;
            auto majorText = fields[2].substr(0, colon), minorText = fields[2].substr(colon + 1);
            auto [majorEnd, majorError] = std::from_chars(majorText.data(), majorText.data() + majorText.size(), major);
            auto [minorEnd, minorError] = std::from_chars(minorText.data(), minorText.data() + minorText.size(), minor);
            if (majorError == std::errc() && minorError == std::errc() &&
                majorEnd == majorText.data() + majorText.size() && minorEnd == minorText.data() + minorText.size()) {
                entry.deviceMajor = major;
                entry.deviceMinor = minor;
            }
        }
        entry.root = decodeEscapes(fields[3]);
        entry.mountPoint = decodeEscapes(fields[4]);
        entry.options = splitOptions(fields[5]);
        entry.fsType = decodeEscapes(*(separator + 1));
        entry.source = decodeEscapes(*(separator + 2));
        // The super options may be absent; the list then stays empty.
        if (fields.end() - separator >= 4)
            entry.superOptions = splitOptions(*(separator + 3));
        auto hasRO = [](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), "ro") != list.end();
        };
        // Either list alone is enough: a bind mount can be read-only over a writable file system,
        // and a read-only file system can have a mount marked "rw".
        entry.readOnly = hasRO(entry.options) || hasRO(entry.superOptions);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

// Sets `error` to 0 on success and to errno on failure; text read before a failure is dropped, so
// a caller never gets half a table.
std::optional<std::vector<MountEntry>> read(const std::string& path, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    // The size of a /proc file is not known beforehand, so this reads until a read returns 0; a
    // read interrupted by a signal is repeated.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved before the close, which may change errno.
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    error = 0;
    return parse(text);
}

std::vector<MountEntry> current()
{
    int error = 0;
    return read("/proc/self/mountinfo", error).value_or(std::vector<MountEntry>{});
}

const std::vector<std::string>& networkTypes()
{
    static const std::vector<std::string> types = {
        "cifs",       "smb3",        "smbfs",      "nfs",        "nfs4",           "ncpfs",
        "afs",        "9p",          "ceph",       "glusterfs",  "lustre",         "gfs2",
        "ocfs2",      "davfs",       "fuse.sshfs", "fuse.gvfsd-fuse", "fuse.rclone", "fuse.davfs2",
        "fuse.s3fs",  "fuse.glusterfs", "fuse.cephfs", "fuse.smbnetfs", "fuse.curlftpfs",
    };
    return types;
}

// Compares the whole type name, subtype included: "fuse.sshfs" is found, plain "fuse" is not.
bool isNetworkType(std::string_view fsType)
{
    const auto& types = networkTypes();
    return std::find(types.begin(), types.end(), fsType) != types.end();
}

bool isSystemInternal(const MountEntry& mount)
{
    static const std::vector<std::string_view> systemTypes = {
        "autofs",   "binfmt_misc", "bpf",    "cgroup",   "cgroup2", "configfs",    "debugfs",    "devpts",
        "devtmpfs", "efivarfs",    "fusectl", "hugetlbfs", "mqueue", "nfsd",       "overlay",    "proc",
        "pstore",   "ramfs",       "rootfs", "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tmpfs",
        "tracefs",
    };
    // These match only as whole mount points: "/home" is one, while a mount at "/home/data" goes
    // on to the tests below.
    static const std::vector<std::string_view> systemFolders = {
        "/",     "/bin",     "/boot",      "/dev",    "/etc",    "/home",    "/lib",     "/lib64",
        "/media", "/mnt",    "/opt",       "/proc",   "/root",   "/run",     "/sbin",    "/srv",
        "/sys",  "/tmp",     "/usr",       "/usr/local", "/var", "/var/lib", "/var/log", "/var/run",
        "/var/tmp",
    };
    const std::string_view point = mount.mountPoint;
    if (std::find(systemFolders.begin(), systemFolders.end(), point) != systemFolders.end()) {
        return true;
    }
    // The closing slash keeps the match at a folder boundary: "/dev/shm" matches, "/devices" does
    // not.
    for (std::string_view prefix : {"/dev/", "/proc/", "/sys/"}) {
        if (point.starts_with(prefix)) {
            return true;
        }
    }
    const bool underUserFolder = point.starts_with("/media/") || point.starts_with("/run/media/") ||
                                 point.starts_with("/mnt/");
    // Anything else below /run is internal whatever its type, for example /run/user/1000, while
    // /run/media/disk goes on.
    if (point.starts_with("/run/") && !underUserFolder) {
        return true;
    }
    // Under a user mount folder the type no longer counts, so a tmpfs at /mnt/scratch is not
    // internal while one at /srv/scratch is.
    const bool systemType = std::find(systemTypes.begin(), systemTypes.end(), mount.fsType) != systemTypes.end();
    return systemType && !underUserFolder;
}

// Looks through all mounts and answers a copy of the best one, which does not depend on `mounts`
// afterwards. With mounts at "/" and "/home", "/home/a" gives the second and "/etc" the first.
std::optional<MountEntry> mountFor(const std::vector<MountEntry>& mounts, std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    const MountEntry* best = nullptr;
    for (const auto& mount : mounts) {
        std::string_view point = mount.mountPoint;
        // Trailing slashes are cut for the comparison, but "/" itself is left whole.
        while (point.size() > 1 && point.back() == '/')
            point.remove_suffix(1);
        // The character after the prefix must be a slash, so "/mnt/usb2" is not under "/mnt/usb".
        // "/" is tested apart, because what follows it in a path is a name and not another slash.
        bool under = point == "/" || path == point ||
                     (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                      path[point.size()] == '/');
        // A later mount on the same point hides the earlier one.
        if (under && (!best || point.size() >= std::string_view(best->mountPoint).size()))
            best = &mount;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace MountTable

} // namespace sorvel::platform
