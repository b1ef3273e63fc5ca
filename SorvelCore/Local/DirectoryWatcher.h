// Watches one local folder (inotify, direct children only) and tells its owner which children
// changed, or that the whole folder must be read again. Events are coalesced for `latency` seconds and
// delivered on the watcher's own serial queue, never on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SorvelPlatform/Watch/Inotify.h"

namespace sorvel {
class SerialQueue;
}

namespace sorvel::core {

class DirectoryWatcher {
public:
    using Handler = std::function<void(const std::set<std::string>& changed, bool rescan)>;

    DirectoryWatcher(std::string path, double latency, Handler onChange);
    // Stops the watcher.
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    void start();
    void stop();
    bool isRunning() const;
    const std::string& path() const { return path_; }

    // One batch of events turned into changed child paths under `original` and the rescan flag.
    struct Batch {
        std::set<std::string> changed;
        bool rescan = false;
    };
    static Batch interpret(const std::string& original, const std::string& resolved,
                           const std::vector<platform::InotifyEvent>& events);

private:
    struct Stream;

    std::string path_;
    double latency_;
    Handler onChange_;
    mutable std::mutex lock_;
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace sorvel::core
