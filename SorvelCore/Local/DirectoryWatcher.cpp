// One inotify instance and one reader thread per running watcher. The reader collects events from the
// first one of a batch until `latency` has passed, then hands the batch to the serial queue, where it
// is interpreted and the owner called. Overflow, and the folder itself going, moving or being
// unmounted, set the rescan flag.
#include "SorvelCore/Local/DirectoryWatcher.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>

#include "SorvelBase/Concurrency/SerialQueue.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::core {

namespace {

constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t rescanMask = IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

std::string resolve(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

struct DirectoryWatcher::Stream {
    platform::Inotify inotify;
    std::string original;
    std::string resolved;
    std::thread reader;
    std::atomic<bool> stopping{false}; // read by the reader after an interrupt
    // Cleared by stop(): batches already queued then are dropped instead of reaching the owner, who may
    // be gone by the time the queue runs them.
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
};

DirectoryWatcher::DirectoryWatcher(std::string path, double latency, Handler onChange)
    : path_(trimmed(std::move(path))), latency_(latency), onChange_(std::move(onChange)),
      queue_(std::make_unique<SerialQueue>("vantrel.Sorvel.DirectoryWatcher"))
{
}

DirectoryWatcher::~DirectoryWatcher()
{
    stop();
    queue_.reset();
}

bool DirectoryWatcher::isRunning() const
{
    std::lock_guard guard(lock_);
    return stream_ != nullptr;
}

DirectoryWatcher::Batch DirectoryWatcher::interpret(const std::string& original, const std::string& resolved,
                                                    const std::vector<platform::InotifyEvent>& events)
{
    Batch batch;
    std::string prefix = original.size() > 0 && original.back() == '/' ? original : original + "/";
    for (const auto& event : events) {
        if (event.mask & rescanMask)
            batch.rescan = true;
        if (event.name.empty()) {
            // An event on the watched folder itself.
            struct stat st;
            if (lstat(original.c_str(), &st) != 0 || resolve(original) != resolved)
                batch.rescan = true;
            continue;
        }
        batch.changed.insert(prefix + event.name);
    }
    return batch;
}

void DirectoryWatcher::start()
{
    std::lock_guard guard(lock_);
    if (stream_)
        return;
    auto& logger = SorvelLogger::shared();
    std::unique_ptr<Stream> stream;
    try {
        stream = std::make_unique<Stream>();
    } catch (...) {
        logger.log(LogLevel::error, LogCategory::navigation, "inotify_init failed", std::nullopt, std::nullopt,
                   LogParams{{"path", path_}}, std::nullopt, std::nullopt, std::current_exception());
        return;
    }
    stream->original = path_;
    stream->resolved = resolve(path_);
    int watch = stream->inotify.addWatch(stream->resolved, watchMask);
    if (watch < 0) {
        logger.log(LogLevel::error, LogCategory::navigation, "inotify_add_watch failed", std::nullopt,
                   std::nullopt, LogParams{{"path", path_}, {"errno", std::to_string(-watch)}});
        return;
    }
    Stream* raw = stream.get();
    auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(latency_));
    SerialQueue* queue = queue_.get();
    Handler handler = onChange_;
    std::shared_ptr<std::atomic<bool>> live = raw->live;
    raw->reader = std::thread([raw, latency, queue, handler, live] {
        using Clock = std::chrono::steady_clock;
        std::vector<platform::InotifyEvent> pending;
        std::optional<Clock::time_point> deadline;
        bool gone = false;
        for (;;) {
            std::optional<std::chrono::milliseconds> timeout;
            if (deadline)
                timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()) +
                          std::chrono::milliseconds(1);
            else if (gone)
                timeout = std::nullopt;
            auto events = raw->inotify.wait(timeout);
            if (raw->inotify.interrupted() && raw->stopping)
                return;
            for (auto& e : events) {
                gone = gone || (e.mask & IN_IGNORED);
                pending.push_back(std::move(e));
            }
            if (!pending.empty() && !deadline)
                deadline = Clock::now() + latency;
            if (deadline && Clock::now() >= *deadline) {
                auto batch = std::move(pending);
                pending.clear();
                deadline.reset();
                std::string original = raw->original, resolved = raw->resolved;
                queue->async([batch = std::move(batch), original, resolved, handler, live] {
                    if (!*live)
                        return;
                    auto result = interpret(original, resolved, batch);
                    if (result.changed.empty() && !result.rescan)
                        return;
                    SorvelLogger::shared().log(LogLevel::debug, LogCategory::navigation, "directory changed",
                                               "watcher.event", std::nullopt,
                                               LogParams{{"path", original},
                                                         {"changed", std::to_string(result.changed.size())},
                                                         {"rescan", result.rescan ? "true" : "false"}});
                    handler(result.changed, result.rescan);
                });
            }
        }
    });
    stream_ = std::move(stream);
    char latencyText[32];
    std::snprintf(latencyText, sizeof latencyText, "%g", latency_);
    logger.log(LogLevel::info, LogCategory::navigation, "watcher started", std::nullopt, std::nullopt,
               LogParams{{"path", path_}, {"resolved", raw->resolved}, {"latency", latencyText}});
}

void DirectoryWatcher::stop()
{
    std::unique_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        if (!stream_)
            return;
        stream = std::move(stream_);
    }
    *stream->live = false;
    stream->stopping = true;
    stream->inotify.interrupt();
    stream->reader.join();
    SorvelLogger::shared().log(LogLevel::info, LogCategory::navigation, "watcher stopped", std::nullopt,
                               std::nullopt, LogParams{{"path", path_}});
}

} // namespace sorvel::core
