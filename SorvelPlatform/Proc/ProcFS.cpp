// /proc readers for the process inspector. Links are read relative to one descriptor of
// /proc/<pid>, so a scan resolves the process folder once and not per descriptor.
#include "SorvelPlatform/Proc/ProcFS.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace sorvel::platform::ProcFS {

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";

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

// Appends the link's target when it names a live file by an absolute path.
void appendPath(std::vector<std::string>& paths, int dirfd, const char* name)
{
    auto text = readLinkAt(dirfd, name);
    if (!text || text->empty() || (*text)[0] != '/')
        return;
    if (auto live = livePath(*text))
        paths.push_back(std::move(*live));
}

std::optional<std::string> readSmallFile(const std::string& path)
{
    FD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > (1u << 20))
            break;
    }
    return text;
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

std::optional<std::vector<std::string>> usedPaths(std::int32_t pid)
{
    FD processDir(::open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (processDir.get() < 0)
        return std::nullopt;
    FD fdDir(::openat(processDir.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fdDir.get() < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(fdDir.get());
    if (!dir)
        return std::nullopt;
    fdDir.release();

    std::vector<std::string> paths;
    int dirfd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        appendPath(paths, dirfd, entry->d_name);
    }
    ::closedir(dir);
    appendPath(paths, processDir.get(), "cwd");
    appendPath(paths, processDir.get(), "root");
    appendPath(paths, processDir.get(), "exe");
    return paths;
}

std::optional<std::string> executablePath(std::int32_t pid)
{
    FD processDir(::open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (processDir.get() < 0)
        return std::nullopt;
    auto text = readLinkAt(processDir.get(), "exe");
    if (!text)
        return std::nullopt;
    if (text->size() > deletedSuffix.size() &&
        text->compare(text->size() - deletedSuffix.size(), deletedSuffix.size(), deletedSuffix) == 0)
        text->resize(text->size() - deletedSuffix.size());
    return text;
}

std::optional<std::string> commandName(std::int32_t pid)
{
    auto text = readSmallFile(procPath(pid, "comm"));
    if (!text)
        return std::nullopt;
    while (!text->empty() && text->back() == '\n')
        text->pop_back();
    if (text->empty())
        return std::nullopt;
    return text;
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
