// Opening a file the SSH code reads whole (a key file, an ssh_config file): only a regular file is read,
// and the open never blocks, so a FIFO or a device at the path cannot hold the reader.
#pragma once

#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvel::ssh {

// The open descriptor of a regular file, closed with the object.
class RegularFile {
public:
    // Nothing when the path cannot be opened or is not a regular file.
    static std::optional<RegularFile> open(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            return std::nullopt;
        }
        RegularFile file(fd);
        if (::fstat(fd, &file.stat_) != 0 || !S_ISREG(file.stat_.st_mode)) {
            return std::nullopt;
        }
        return file;
    }
    RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), stat_(other.stat_) { other.fd_ = -1; }
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    ~RegularFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int fd() const { return fd_; }
    // The size when it was opened.
    off_t size() const { return stat_.st_size; }

private:
    explicit RegularFile(int fd) : fd_(fd) {}

    int fd_;
    struct stat stat_ {};
};

} // namespace sorvel::ssh
