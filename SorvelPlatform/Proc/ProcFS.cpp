// /proc readers for the process inspector. Links are read relative to one descriptor of
// /proc/<pid>, so a scan resolves the process folder once and not per descriptor.
#include "SorvelPlatform/Proc/ProcFS.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "SorvelPlatform/Dirent/DirectoryReader.h"

namespace sorvel::platform::ProcFS {

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";
// Far above what the mappings of any real process take; a bound so that no answer of /proc is
// read without one.
constexpr std::size_t maxMapsBytes = 64u << 20;

class FD {
public:
    explicit FD(int fd) : fd_(fd) {}
    FD(const FD&) = delete;
    FD& operator=(const FD&) = delete;
    ~FD()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::optional<std::int32_t> parsePID(const char* name)
{
    if (*name == '\0')
        return std::nullopt;
    std::int64_t value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> readLinkAt(int dirfd, const char* name)
{
    char buffer[4096];
    ssize_t n = ::readlinkat(dirfd, name, buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// A /proc file read whole, or its first `limit` bytes and a little more.
std::optional<std::string> readFileAt(int dirfd, const char* name, std::size_t limit)
{
    FD fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > limit)
            break;
    }
    return text;
}

// The identity of what `name` in `dirfd` leads to. AT_STATX_DONT_SYNC answers from cached
// attributes: a descriptor on a network volume whose server has gone must not hang the scan.
std::optional<FileID> idAt(int dirfd, const char* name)
{
    struct statx sx {};
    if (::statx(dirfd, name, AT_STATX_DONT_SYNC, STATX_INO, &sx) != 0)
        return std::nullopt;
    return FileID{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
}

// Appends the file a /proc link leads to when it names a live file by an absolute path. With `only`,
// a link whose file has another identity cannot be that file, and its path is not read.
void appendLink(std::vector<UsedFile>& used, int dirfd, const char* name, const FileID* only)
{
    if (only) {
        auto id = idAt(dirfd, name);
        if (id && !(*id == *only))
            return;
        auto text = readLinkAt(dirfd, name);
        if (!text || text->empty() || (*text)[0] != '/')
            return;
        if (auto live = livePath(*text))
            used.push_back({std::move(*live), id});
        return;
    }
    auto text = readLinkAt(dirfd, name);
    if (!text || text->empty() || (*text)[0] != '/')
        return;
    if (auto live = livePath(*text))
        used.push_back({std::move(*live), idAt(dirfd, name)});
}

// The kernel writes a newline in a mapped file's name as "\012"; nothing else is escaped.
std::string unescapedMapPath(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 4, "\\012") == 0) {
            out += '\n';
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The files of /proc/<pid>/maps: "start-end perms offset major:minor inode path". Anonymous
// mappings (inode 0), pseudo-files ("[heap]") and deleted files are left out; each file once.
void appendMappedFiles(std::vector<UsedFile>& used, int processDir, const FileID* only)
{
    auto read = readFileAt(processDir, "maps", maxMapsBytes);
    if (!read)
        return;
    const std::string& text = *read;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        int consumed = 0;
        // The fields before the path have no blanks in them; the path starts after the run of blanks
        // that follows the inode.
        const std::string head(line.substr(0, std::min<std::size_t>(line.size(), 200)));
        if (std::sscanf(head.c_str(), "%*s %*s %*s %x:%x %llu %n", &major, &minor, &inode, &consumed) < 3 ||
            inode == 0 || consumed <= 0 || static_cast<std::size_t>(consumed) >= line.size())
            continue;
        if (only && !(FileID{makedev(major, minor), inode} == *only))
            continue;
        const std::string_view pathText = line.substr(static_cast<std::size_t>(consumed));
        if (pathText.empty() || pathText.front() != '/')
            continue;
        auto live = livePath(unescapedMapPath(pathText));
        if (!live)
            continue;
        const FileID id{makedev(major, minor), inode};
        if (!seen.insert({id.device, id.inode}).second)
            continue;
        used.push_back({std::move(*live), id});
    }
}

std::optional<std::string> readSmallFile(const std::string& path)
{
    return readFileAt(AT_FDCWD, path.c_str(), 1u << 20);
}

std::string procPath(std::int32_t pid, const char* leaf)
{
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

} // namespace

std::optional<std::string> livePath(const std::string& linkText)
{
    if (linkText.size() >= deletedSuffix.size() &&
        linkText.compare(linkText.size() - deletedSuffix.size(), deletedSuffix.size(), deletedSuffix) == 0)
        return std::nullopt;
    return linkText;
}

std::vector<std::int32_t> allPIDs()
{
    std::vector<std::int32_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return pids;
    while (dirent* entry = ::readdir(dir)) {
        if (auto pid = parsePID(entry->d_name))
            pids.push_back(*pid);
    }
    ::closedir(dir);
    return pids;
}

ProcessFolder::ProcessFolder(std::int32_t pid)
    : pid_(pid), fd_(::open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

ProcessFolder::~ProcessFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::vector<UsedFile>> ProcessFolder::usedFiles(const FileID* only) const
{
    if (fd_ < 0)
        return std::nullopt;
    FD fdDir(::openat(fd_, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fdDir.get() < 0)
        return std::nullopt;
    std::vector<UsedFile> used;
    // The kernel ends every listed name with a NUL, so a lent name serves as the link's name.
    thread_local std::vector<char> buffer(16 * 1024);
    DirectoryReader::forEachEntry(fdDir.get(), buffer, [&](const LentDirectoryEntry& entry) {
        appendLink(used, fdDir.get(), entry.name.data(), only);
    });
    appendLink(used, fd_, "cwd", only);
    appendLink(used, fd_, "root", only);
    appendLink(used, fd_, "exe", only);
    appendMappedFiles(used, fd_, only);
    return used;
}

std::optional<std::string> ProcessFolder::executablePath() const
{
    if (fd_ < 0)
        return std::nullopt;
    auto text = readLinkAt(fd_, "exe");
    if (!text)
        return std::nullopt;
    if (text->size() > deletedSuffix.size() &&
        text->compare(text->size() - deletedSuffix.size(), deletedSuffix.size(), deletedSuffix) == 0)
        text->resize(text->size() - deletedSuffix.size());
    return text;
}

std::optional<std::string> ProcessFolder::commandName() const
{
    auto text = fd_ < 0 ? std::nullopt : readFileAt(fd_, "comm", 1u << 20);
    if (!text)
        return std::nullopt;
    while (!text->empty() && text->back() == '\n')
        text->pop_back();
    if (text->empty())
        return std::nullopt;
    return text;
}

bool ProcessFolder::isRunning() const
{
    // "pid (comm) S ...": the state follows the last ')', since the command name may hold one.
    auto text = fd_ < 0 ? std::nullopt : readFileAt(fd_, "stat", 4096);
    if (!text)
        return false;
    auto close = text->rfind(')');
    if (close == std::string::npos || close + 2 >= text->size())
        return false;
    const char state = (*text)[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

std::optional<std::vector<UsedFile>> usedFiles(std::int32_t pid)
{
    return ProcessFolder(pid).usedFiles();
}

std::optional<FileID> fileID(const std::string& path)
{
    return idAt(AT_FDCWD, path.c_str());
}

std::optional<std::string> executablePath(std::int32_t pid)
{
    return ProcessFolder(pid).executablePath();
}

std::optional<std::string> commandName(std::int32_t pid)
{
    return ProcessFolder(pid).commandName();
}

std::optional<std::uint32_t> realUserID(std::int32_t pid)
{
    auto text = readSmallFile(procPath(pid, "status"));
    if (!text)
        return std::nullopt;
    auto at = text->find("\nUid:");
    if (at == std::string::npos)
        return std::nullopt;
    const char* p = text->c_str() + at + 5;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return std::nullopt;
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace sorvel::platform::ProcFS
