// An owned file descriptor, closed when its owner ends: every descriptor the platform layers open
// lives in one of these.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace sorvel::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    // Hands the descriptor over without closing it.
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes now and answers the errno of close (0 on success), for writers that must see a late
    // write error.
    int close()
    {
        if (fd_ < 0) {
            return 0;
        }
        int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

// Reads `into.size()` bytes of `fd` from `offset` on, however many reads that takes (an interrupted
// read is tried again): the count read, short only at the file's end, or -1 with errno set.
inline ssize_t readFullyAt(int fd, std::span<std::uint8_t> into, std::int64_t offset)
{
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t got = ::pread(fd, into.data() + filled, into.size() - filled,
                                    static_cast<off_t>(offset) + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

} // namespace sorvel::platform

