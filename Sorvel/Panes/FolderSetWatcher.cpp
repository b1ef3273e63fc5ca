/*
 * Keeps one inotify instance in step with the wanted folders and turns its events into delayed
 * callbacks. watch() brings up the instance and its reader thread, then applies only the
 * difference from the previous set; stop() interrupts the reader and joins it. lock_ guards the
 * watches and the instance pointer, while the reader waits and calls back without holding it.
 */
#include "Sorvel/Panes/FolderSetWatcher.h"

#include <chrono>
#include <optional>
#include <sys/inotify.h>
#include <vector>

#include "SorvelBase/Concurrency/ThreadStart.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Watch/Inotify.h"

namespace sorvel::app {

namespace {

constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FolderSetWatcher::FolderSetWatcher(double latency, std::function<void()> onChange)
    : latency_(latency), onChange_(std::move(onChange))
{
}

FolderSetWatcher::~FolderSetWatcher()
{
    stop();
}

std::set<std::string> FolderSetWatcher::paths() const
{
    std::lock_guard guard(lock_);
    std::set<std::string> paths;
    for (const auto& [path, watch] : watches_) {
        paths.insert(path);
    }
    return paths;
}

// Must not be given an empty set from inside the callback: stop() would then make the reader
// thread join itself.
void FolderSetWatcher::watch(const std::set<std::string>& paths)
{
    if (paths.empty()) {
        stop();
        return;
    }
    start();
    std::lock_guard guard(lock_);
    if (!inotify_) {
        return;
    }
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (paths.contains(it->first)) {
            ++it;
            continue;
        }
        // A negative value records a failed add and is no descriptor to remove.
        if (it->second >= 0) {
            inotify_->removeWatch(it->second);
        }
        it = watches_.erase(it);
    }
    for (const auto& path : paths) {
        if (watches_.contains(path)) {
            continue;
        }
        int watch = inotify_->addWatch(path, watchMask);
        if (watch < 0) {
            Log::warning(LogCategory::navigation, "Folder cannot be watched",
                         LogParams{{"path", path}, {"errno", std::to_string(-watch)}});
        }
        // A folder that cannot be watched is remembered all the same, so it is not tried again and again.
        watches_.emplace(path, watch);
    }
}

void FolderSetWatcher::start()
{
    std::lock_guard guard(lock_);
    if (inotify_) {
        return;
    }
    try {
        inotify_ = std::make_unique<platform::Inotify>();
    } catch (...) {
        Log::error(LogCategory::navigation, "inotify_init failed", std::nullopt, std::current_exception());
        return;
    }
    // An earlier stop() left this true, which would end the new reader at once.
    stopping_ = false;
    try {
        reader_ = startThread([this] { run(); });
    } catch (...) {
        // As without inotify: the panes go on, reloading only when asked.
        Log::error(LogCategory::navigation, "Folder watcher not started", std::nullopt, std::current_exception());
        inotify_.reset();
    }
}

void FolderSetWatcher::stop()
{
    std::unique_ptr<platform::Inotify> inotify;
    std::thread reader;
    {
        std::lock_guard guard(lock_);
        if (!inotify_) {
            watches_.clear();
            return;
        }
        // Set before the instance is moved out, so a reader that gets the lock only afterwards
        // finds a null pointer but never enters its loop.
        stopping_ = true;
        inotify_->interrupt();
        reader = std::move(reader_);
        inotify = std::move(inotify_);
        watches_.clear();
    }
    // Joined outside the lock, which the reader takes as it starts. The local `inotify` keeps the
    // instance alive while the reader still uses its raw pointer.
    reader.join();
}

void FolderSetWatcher::run()
{
    platform::Inotify* inotify = nullptr;
    {
        std::lock_guard guard(lock_);
        inotify = inotify_.get();
    }
    using Clock = std::chrono::steady_clock;
    auto latency = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(latency_));
    bool inBurst = false;
    Clock::time_point deadline{};
    while (!stopping_) {
        std::optional<std::chrono::milliseconds> timeout;
        if (inBurst) {
            // The cast drops fractions: with 0.4 ms left it gives 0, and the added millisecond
            // keeps the loop from spinning until the deadline.
            timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) +
                      std::chrono::milliseconds(1);
        }
        auto events = inotify->wait(timeout);
        if (stopping_) {
            return;
        }
        for (const auto& event : events) {
            // A watch ends with IN_IGNORED also when it is dropped here; what removed the folder has
            // already reported itself.
            if (!(event.mask & IN_IGNORED) && !inBurst) {
                inBurst = true;
                deadline = Clock::now() + latency;
            }
        }
        // Later events do not move the deadline: with a latency of 0.5 s, events at 0 and 0.4 s
        // give one call soon after 0.5 s.
        if (inBurst && Clock::now() >= deadline) {
            inBurst = false;
            onChange_();
        }
    }
}

} // namespace sorvel::app
