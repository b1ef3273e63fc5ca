// pidfd_open and pidfd_send_signal as raw system calls: the C library's <sys/pidfd.h> of Debian 12
// declares them without C linkage, so C++ cannot link against it.
#include "SorvelPlatform/Proc/ProcessHandle.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace sorvel::platform {

ProcessHandle ProcessHandle::open(std::int32_t pid)
{
    if (pid <= 0)
        return {pid, -1, ESRCH};
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
    if (fd < 0)
        return {pid, -1, errno};
    return {pid, fd, 0};
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_), fd_(std::exchange(other.fd_, -1)), openError_(other.openError_)
{
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        pid_ = other.pid_;
        fd_ = std::exchange(other.fd_, -1);
        openError_ = other.openError_;
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int ProcessHandle::sendSignal(int signal) const
{
    if (fd_ < 0)
        return EBADF;
    if (::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0u) == 0)
        return 0;
    return errno;
}

bool ProcessHandle::isAlive() const
{
    if (fd_ < 0)
        return false;
    // A pidfd polls readable once its process has exited.
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, 0);
    return n == 0;
}

} // namespace sorvel::platform
