// The process-wide action logger: events go to observers, to the system journal and to the daily JSON
// Lines files of the log folder, all from one private serial queue so that callers never wait for disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QUuid>

#include "SorvelBase/Concurrency/SerialQueue.h"
#include "SorvelLog/Logger/LogEvent.h"

namespace sorvel {

class ActionToken;

class SorvelLogger : public std::enable_shared_from_this<SorvelLogger> {
public:
    using Observer = std::function<void(const LogEvent&)>;
    // Where mirror lines go: the system journal unless a logger is made with another sink.
    using MirrorSink = std::function<void(LogLevel, const std::string& category, const std::string& text)>;

    static constexpr const char* subsystem = "vantrel.Sorvel";
    static constexpr std::int64_t defaultMaxTotalBytes = 10 * 1024 * 1024;
    static constexpr int defaultRetentionDays = 14;
    // The queue's bound: past either, an event is counted as dropped instead of queued, and the journal
    // says how many in one line ("Log events dropped", "count") once it is written again.
    static constexpr std::size_t maxQueuedEvents = 10'000;
    static constexpr std::size_t maxQueuedBytes = 16 * 1024 * 1024;

    // A logger writing into directory, or into AppPaths::logFolder() when none is given. Nothing is
    // created on disk before the first journal line.
    static std::shared_ptr<SorvelLogger> create(std::optional<std::string> directory = std::nullopt,
                                                MirrorSink mirror = {});
    // The process's logger, in the default folder; made on first use.
    static SorvelLogger& shared();
    // How an event reads in the system journal.
    static std::string mirrorText(const LogEvent& event);

    ~SorvelLogger();
    SorvelLogger(const SorvelLogger&) = delete;
    SorvelLogger& operator=(const SorvelLogger&) = delete;

    const std::string& logDirectory() const { return logDirectory_; }

    // The getters wait for the queue; the setters return at once.
    LogLevel minimumLevel() const;
    void setMinimumLevel(LogLevel level);
    std::int64_t maxTotalBytes() const;
    // Stores at least 1 and trims the folder at once when it is over the new cap.
    void setMaxTotalBytes(std::int64_t bytes);
    // The setting "log.maxSizeMB", clamped as SettingsKey::bytesFromMegabytes does.
    void setMaxSizeMB(std::int64_t megabytes);
    bool fileLoggingEnabled() const;
    void setFileLoggingEnabled(bool enabled);
    // How many journal files pruning keeps (a count, not an age); a negative value keeps none.
    int retentionDays() const { return retentionDays_.load(std::memory_order_relaxed); }
    void setRetentionDays(int count) { retentionDays_.store(count, std::memory_order_relaxed); }

    // The handler runs on the logger's queue and must not call the waiting operations.
    QUuid addObserver(Observer handler);
    void removeObserver(const QUuid& id);

    void log(LogLevel level, const std::string& category, const std::string& message,
             const std::optional<std::string>& action = std::nullopt,
             const std::optional<QUuid>& actionID = std::nullopt,
             const std::optional<LogParams>& params = std::nullopt,
             std::optional<ActionOutcome> outcome = std::nullopt,
             std::optional<double> durationMs = std::nullopt,
             const std::exception_ptr& error = nullptr) noexcept;
    // Queues an event built by the caller; the event's fields must already be in their written form.
    void submit(LogEvent event, LogLevel level) noexcept;
    // Waits until everything queued so far has run, then syncs the open journal file to disk.
    void flush();
    // Writes what is queued and ends the queue's thread; later events are written on the thread that
    // logs them. The shared logger does this at the end of main.
    void finishQueue();

    std::shared_ptr<ActionToken> begin(const std::string& action, const std::string& category,
                                       const LogParams& params = {});

private:
    struct Passkey {};

public:
    SorvelLogger(Passkey, std::string directory, MirrorSink mirror);

private:
    struct State;

    // Queue-only operations.
    void write(const LogEvent& event, LogLevel level);
    void openFile(const std::string& day);
    std::vector<std::string> journalFiles() const;
    void pruneOldFiles();
    void enforceSizeCap(std::int64_t reserve);
    bool appendLine(const std::string& line);
    void appendDropNotice();
    void dropHandle();
    static LogEvent logNotice(std::string message, LogParams params);
    void reportFolderFailure(int error);

    bool worthQueueing(LogLevel level) const;
    static std::size_t queuedSize(const LogEvent& event);
    // Takes a place in the queue for an event of that size, or counts it as turned away.
    bool admit(std::size_t size) noexcept;
    // Gives a place back (none for size 0) and hands over the count of events turned away meanwhile.
    std::int64_t leaveQueue(std::size_t size) noexcept;
    template <typename F> auto onQueue(F&& work) const;

    std::string logDirectory_;
    MirrorSink mirror_;
    std::atomic<int> retentionDays_{defaultRetentionDays};
    // What callers see without waiting, so that an event nobody would receive is not even queued.
    std::atomic<int> minimumLevelHint_{static_cast<int>(LogLevel::error)};
    std::atomic<int> observerHint_{0};
    // Keeps the hint and the queued level in the same order when setters race.
    std::mutex levelMutex_;
    std::mutex admissionMutex_;
    std::size_t queuedEvents_ = 0;
    std::size_t queuedBytes_ = 0;
    std::int64_t turnedAway_ = 0;
    // Set once any event reached the queue's door (queued or turned away): before that there is
    // nothing to write or sync, and the end of the process need not wait for the queue's thread.
    std::atomic<bool> eventSubmitted_{false};
    std::unique_ptr<State> state_;
    // Last, so that it stops (after running what is queued) before the state it works on goes away.
    mutable SerialQueue queue_;
};

} // namespace sorvel
