// A small inotify wrapper: one instance, watches added by path, and a blocking wait for events that
// another thread can interrupt.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelPlatform/Dirent/DirectoryReader.h"

namespace sorvel::platform {

struct InotifyEvent {
    int watch = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name; // empty for events on the watched item itself
};

class Inotify {
public:
    // Throws std::system_error when no instance can be made.
    Inotify();
    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;

    // Answers the watch descriptor, or -errno.
    int addWatch(const std::string& path, std::uint32_t mask);
    void removeWatch(int watch);
    // Waits until events arrive, `timeout` passes (none: no limit) or interrupt() is called; answers
    // the events read (possibly none).
    std::vector<InotifyEvent> wait(std::optional<std::chrono::milliseconds> timeout);
    // Wakes a thread blocked in wait(); safe from any thread.
    void interrupt();
    // Whether interrupt() was called since the last wait returned.
    bool interrupted() const { return interrupted_; }

private:
    UniqueFd fd_;
    UniqueFd wake_;
    bool interrupted_ = false;
};

} // namespace sorvel::platform
