// A process pinned by a pidfd: signals sent through it reach the process it was opened on or
// nobody, never a later process that happens to get the same pid.
#pragma once

#include <cstdint>
#include <optional>

namespace sorvel::platform {

class ProcessHandle {
public:
    // Opens a pidfd on a running process; the errno of pidfd_open when that fails.
    static ProcessHandle open(std::int32_t pid);

    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    bool isValid() const { return fd_ >= 0; }
    std::int32_t pid() const { return pid_; }
    // The errno of the failed pidfd_open; 0 for a valid handle.
    int openError() const { return openError_; }

    // 0 when delivered, else the errno (ESRCH once the pinned process has ended, EBADF when the
    // handle never opened).
    int sendSignal(int signal) const;
    // True while the pinned process has not ended (a zombie counts as ended).
    bool isAlive() const;

private:
    ProcessHandle(std::int32_t pid, int fd, int openError) : pid_(pid), fd_(fd), openError_(openError) {}
    std::int32_t pid_;
    int fd_;
    int openError_;
};

} // namespace sorvel::platform
