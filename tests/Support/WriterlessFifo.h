// A FIFO that no one writes to, in the place of a file a test reads: a reader that opens it waiting for
// a writer would hold the test forever, so after a bound a writer comes and goes once, and the wait ends
// in an empty read that the test can tell apart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sorvel::testing {

class WriterlessFifo {
public:
    explicit WriterlessFifo(std::string path) : path_(std::move(path))
    {
        if (::mkfifo(path_.c_str(), 0644) != 0) {
            throw std::runtime_error("cannot make the FIFO " + path_);
        }
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
                // Opens only while a reader waits; the FIFO may be gone by now, or another file in its place.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
    }
    ~WriterlessFifo()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watchdog_.join();
    }
    WriterlessFifo(const WriterlessFifo&) = delete;
    WriterlessFifo& operator=(const WriterlessFifo&) = delete;

private:
    const std::string path_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watchdog_;
};

} // namespace sorvel::testing
