// Watches a changing set of local folders (their direct entries) through one inotify instance and one
// reader thread, and reports each burst of changes once. A pane watches its unfolded folders this way:
// a deep unfold may open hundreds, and an inotify instance and two threads for each would run into the
// user's instance limit, which every other program of the user shares.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace sorvel::platform {
class Inotify;
}

namespace sorvel::app {

class FolderSetWatcher {
public:
    // `onChange` runs on the reader thread, once per burst: the first event starts a wait of `latency`
    // seconds, and whatever arrives until it ends is the same burst. Which folder changed is not told.
    FolderSetWatcher(double latency, std::function<void()> onChange);
    ~FolderSetWatcher();
    FolderSetWatcher(const FolderSetWatcher&) = delete;
    FolderSetWatcher& operator=(const FolderSetWatcher&) = delete;

    // Watches exactly these folders from now on. With none, the instance and its thread are released.
    void watch(const std::set<std::string>& paths);
    std::set<std::string> paths() const;

private:
    void start();
    void stop();
    void run();

    const double latency_;
    const std::function<void()> onChange_;
    mutable std::mutex lock_;
    std::map<std::string, int> watches_; // path → watch descriptor
    std::unique_ptr<platform::Inotify> inotify_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
};

} // namespace sorvel::app
