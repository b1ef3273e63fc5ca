#include "SorvelLog/Logger/SorvelLogger.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Text/SecretText.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/JournalMirror.h"

namespace sorvel {

namespace {

constexpr const char* journalPrefix = "sorvel-";
constexpr const char* journalSuffix = ".jsonl";

bool isJournalName(const std::string& name)
{
    return name.size() >= std::strlen(journalPrefix) + std::strlen(journalSuffix) &&
           name.starts_with(journalPrefix) && name.ends_with(journalSuffix);
}

std::string journalName(const std::string& day)
{
    return journalPrefix + day + journalSuffix;
}

std::string dayText(WallClock::time_point ts)
{
    auto seconds = WallClock::to_time_t(std::chrono::floor<std::chrono::seconds>(ts));
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[16] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

std::int64_t fileSize(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_size);
}

std::string shortestDecimal(double value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace

struct SorvelLogger::State {
    LogLevel minimumLevel = LogLevel::error;
    bool fileLoggingEnabled = true;
    std::int64_t maxTotalBytes = defaultMaxTotalBytes;
    std::optional<std::int64_t> totalBytes;
    int fd = -1;
    std::optional<std::string> handleDay;
    std::map<QUuid, Observer> observers;
    bool folderFailureReported = false;
    // Events that should be in the journal and are not: turned away by the full queue, or lost to a
    // write that failed. Said in one line before the next line that can be written.
    std::int64_t unreportedDrops = 0;

    ~State()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

template <typename F> auto SorvelLogger::onQueue(F&& work) const
{
    // An observer that asks the logger something runs on the queue already; waiting would deadlock.
    if (queue_.isCurrent()) {
        return work();
    }
    return queue_.sync(std::forward<F>(work));
}

std::shared_ptr<SorvelLogger> SorvelLogger::create(std::optional<std::string> directory, MirrorSink mirror)
{
    return std::make_shared<SorvelLogger>(Passkey{}, directory ? std::move(*directory) : AppPaths::logFolder(),
                                          std::move(mirror));
}

SorvelLogger& SorvelLogger::shared()
{
    // Never destroyed: threads still running while the process ends, and destructors of statics made
    // before it, may log to it after every static destructor of its own would have run.
    union Immortal {
        std::shared_ptr<SorvelLogger> logger;
        Immortal() : logger(create())
        {
            // Its thread ends with main's; it goes on writing on the threads that log after that.
            ProcessThreads::onEnd(ProcessThreads::Stage::logging, [logger = logger] { logger->finishQueue(); });
        }
        ~Immortal() {}
    };
    static Immortal instance;
    // What is queued when the process ends is written all the same; events after that still go to
    // the living queue.
    static const struct FlushAtExit {
        ~FlushAtExit()
        {
            // The queue's thread runs at a low priority, so on a busy machine a process that logged
            // nothing would wait for its turn only to find nothing to do.
            if (instance.logger->eventSubmitted_.load()) {
                instance.logger->flush();
            }
        }
    } flushAtExit;
    (void)flushAtExit;
    return *instance.logger;
}

std::string SorvelLogger::mirrorText(const LogEvent& event)
{
    std::string text;
    if (event.action && *event.action != event.message) {
        text = *event.action + ": " + event.message;
    } else {
        text = event.message;
    }
    if (event.outcome) {
        text += " [" + *event.outcome + "]";
    }
    if (event.params && !event.params->empty()) {
        text += " ";
        bool first = true;
        for (const auto& [key, value] : *event.params) {
            if (!first) {
                text += " ";
            }
            first = false;
            text += key + "=" + value;
        }
    }
    if (event.durationMs) {
        text += " (" + shortestDecimal(*event.durationMs) + " ms)";
    }
    if (event.error) {
        text += " error=" + event.error->domain + "#" + std::to_string(event.error->code) + " " +
                event.error->message;
    }
    return text;
}

SorvelLogger::SorvelLogger(Passkey, std::string directory, MirrorSink mirror)
    : logDirectory_(std::move(directory)), mirror_(std::move(mirror)), state_(std::make_unique<State>()),
      queue_("vantrel.Sorvel.log")
{
    if (!mirror_) {
        mirror_ = &JournalMirror::send;
    }
    // The queue does background work: let interactive threads go first.
    queue_.async([] { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); });
}

SorvelLogger::~SorvelLogger() = default;

LogLevel SorvelLogger::minimumLevel() const
{
    return onQueue([this] { return state_->minimumLevel; });
}

void SorvelLogger::setMinimumLevel(LogLevel level)
{
    std::lock_guard guard(levelMutex_);
    minimumLevelHint_.store(static_cast<int>(level), std::memory_order_relaxed);
    queue_.async([this, level] { state_->minimumLevel = level; });
}

std::int64_t SorvelLogger::maxTotalBytes() const
{
    return onQueue([this] { return state_->maxTotalBytes; });
}

void SorvelLogger::setMaxSizeMB(std::int64_t megabytes)
{
    setMaxTotalBytes(SettingsKey::bytesFromMegabytes(megabytes));
}

void SorvelLogger::setMaxTotalBytes(std::int64_t bytes)
{
    queue_.async([this, bytes] {
        state_->maxTotalBytes = std::max<std::int64_t>(bytes, 1);
        enforceSizeCap(0);
    });
}

bool SorvelLogger::fileLoggingEnabled() const
{
    return onQueue([this] { return state_->fileLoggingEnabled; });
}

void SorvelLogger::setFileLoggingEnabled(bool enabled)
{
    queue_.async([this, enabled] { state_->fileLoggingEnabled = enabled; });
}

QUuid SorvelLogger::addObserver(Observer handler)
{
    auto id = QUuid::createUuid();
    observerHint_.fetch_add(1, std::memory_order_relaxed);
    queue_.async([this, id, handler = std::move(handler)]() mutable {
        state_->observers.emplace(id, std::move(handler));
    });
    return id;
}

void SorvelLogger::removeObserver(const QUuid& id)
{
    queue_.async([this, id] {
        // The hint drops only once the handler is really gone, so it never undercounts.
        if (state_->observers.erase(id) > 0) {
            observerHint_.fetch_sub(1, std::memory_order_relaxed);
        }
    });
}

bool SorvelLogger::worthQueueing(LogLevel level) const
{
    return static_cast<int>(level) >= minimumLevelHint_.load(std::memory_order_relaxed) ||
           observerHint_.load(std::memory_order_relaxed) > 0;
}

void SorvelLogger::log(LogLevel level, const std::string& category, const std::string& message,
                       const std::optional<std::string>& action, const std::optional<QUuid>& actionID,
                       const std::optional<LogParams>& params, std::optional<ActionOutcome> outcome,
                       std::optional<double> durationMs, const std::exception_ptr& error) noexcept
{
    if (!worthQueueing(level)) {
        return;
    }
    try {
        LogEvent event;
        event.ts = WallClock::now();
        event.level = name(level);
        event.category = category;
        event.message = message;
        event.action = action;
        if (actionID) {
            event.actionID = actionID->toString(QUuid::WithoutBraces).toUpper().toStdString();
        }
        if (params && !params->empty()) {
            event.params = params;
        }
        if (outcome) {
            event.outcome = std::string(rawValue(*outcome));
        }
        if (durationMs && std::isfinite(*durationMs)) {
            event.durationMs = roundedMilliseconds(*durationMs);
        }
        if (error) {
            event.error = LoggedError::from(error);
        }
        submit(std::move(event), level);
    } catch (...) {
        // Out of memory: the event is lost, the caller goes on.
    }
}

std::size_t SorvelLogger::queuedSize(const LogEvent& event)
{
    // What the event holds on the heap, roughly: its texts and one map node per parameter.
    constexpr std::size_t perParameter = 96;
    std::size_t size = sizeof(LogEvent) + event.level.size() + event.category.size() + event.message.size();
    size += event.action ? event.action->size() : 0;
    size += event.actionID ? event.actionID->size() : 0;
    size += event.outcome ? event.outcome->size() : 0;
    if (event.params) {
        for (const auto& [key, value] : *event.params) {
            size += perParameter + key.size() + value.size();
        }
    }
    if (event.error) {
        size += event.error->domain.size() + event.error->message.size();
    }
    return size;
}

bool SorvelLogger::admit(std::size_t size) noexcept
{
    eventSubmitted_.store(true);
    std::lock_guard guard(admissionMutex_);
    if (queuedEvents_ >= maxQueuedEvents || queuedBytes_ + size > maxQueuedBytes) {
        ++turnedAway_;
        return false;
    }
    ++queuedEvents_;
    queuedBytes_ += size;
    return true;
}

std::int64_t SorvelLogger::leaveQueue(std::size_t size) noexcept
{
    std::lock_guard guard(admissionMutex_);
    if (size > 0) {
        --queuedEvents_;
        queuedBytes_ -= size;
    }
    return std::exchange(turnedAway_, 0);
}

namespace {

// No password of a URL reaches an observer, the journal or its mirror, whoever wrote the event.
void keepSecretsOut(LogEvent& event)
{
    auto scrub = [](std::string& text) {
        if (SecretText::holdsPassword(text)) {
            text = SecretText::withoutPasswords(text);
        }
    };
    scrub(event.message);
    if (event.params) {
        for (auto& [key, value] : *event.params) {
            scrub(value);
        }
    }
    if (event.error) {
        scrub(event.error->message);
    }
}

} // namespace

void SorvelLogger::submit(LogEvent event, LogLevel level) noexcept
{
    if (!worthQueueing(level)) {
        return;
    }
    try {
        keepSecretsOut(event);
    } catch (...) {
        return; // out of memory: better no event than one that may hold a password
    }
    // The caller never waits: past the bound the event is counted and let go. The count is handed over
    // under the same lock by which queued events give their place back, so the next event the queue
    // writes (or the next flush) reports it.
    std::size_t size = queuedSize(event);
    if (!admit(size)) {
        return;
    }
    try {
        queue_.async([this, event = std::move(event), level, size] {
            state_->unreportedDrops += leaveQueue(size);
            try {
                write(event, level);
            } catch (...) {
                // Nothing a failed write throws may end the queue's thread.
            }
        });
    } catch (...) {
        std::lock_guard guard(admissionMutex_);
        --queuedEvents_;
        queuedBytes_ -= size;
        ++turnedAway_;
    }
}

void SorvelLogger::finishQueue()
{
    queue_.finish();
}

void SorvelLogger::flush()
{
    onQueue([this] {
        state_->unreportedDrops += leaveQueue(0);
        if (state_->fd >= 0 && state_->unreportedDrops > 0 && state_->fileLoggingEnabled) {
            appendDropNotice();
        }
        if (state_->fd >= 0) {
            (void)::fsync(state_->fd);
        }
    });
}

std::shared_ptr<ActionToken> SorvelLogger::begin(const std::string& action, const std::string& category,
                                                 const LogParams& params)
{
    auto token = std::make_shared<ActionToken>(shared_from_this(), action, category, params);
    token->logStart();
    return token;
}

void SorvelLogger::write(const LogEvent& event, LogLevel level)
{
    for (const auto& [id, observer] : state_->observers) {
        try {
            observer(event);
        } catch (...) {
            // An observer's failure is its own; the others and the journal still get the event.
        }
    }
    if (level < state_->minimumLevel) {
        return;
    }
    mirror_(level, event.category, mirrorText(event));
    if (!state_->fileLoggingEnabled) {
        return;
    }
    std::string line;
    try {
        line = journalLine(event) + "\n";
    } catch (...) {
        return;
    }
    auto day = dayText(event.ts);
    if (!state_->handleDay || *state_->handleDay != day || state_->fd < 0) {
        openFile(day);
    }
    enforceSizeCap(static_cast<std::int64_t>(line.size()));
    if (state_->fd >= 0 && state_->unreportedDrops > 0) {
        appendDropNotice();
    }
    if (state_->fd < 0) {
        ++state_->unreportedDrops;
        return;
    }
    if (appendLine(line)) {
        state_->totalBytes = state_->totalBytes.value_or(0) + static_cast<std::int64_t>(line.size());
    } else {
        ++state_->unreportedDrops;
    }
}

LogEvent SorvelLogger::logNotice(std::string message, LogParams params)
{
    LogEvent notice;
    notice.ts = WallClock::now();
    notice.level = name(LogLevel::notice);
    notice.category = "log";
    notice.message = std::move(message);
    notice.params = std::move(params);
    return notice;
}

void SorvelLogger::appendDropNotice()
{
    auto notice = logNotice("Log events dropped", LogParams{{"count", std::to_string(state_->unreportedDrops)}});
    std::string line;
    try {
        line = journalLine(notice) + "\n";
    } catch (...) {
        return;
    }
    if (!appendLine(line)) {
        return;
    }
    state_->totalBytes = state_->totalBytes.value_or(0) + static_cast<std::int64_t>(line.size());
    state_->unreportedDrops = 0;
    mirror_(LogLevel::notice, notice.category, mirrorText(notice));
}

bool SorvelLogger::appendLine(const std::string& line)
{
    off_t end = ::lseek(state_->fd, 0, SEEK_END);
    if (end < 0) {
        dropHandle();
        return false;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        auto n = ::write(state_->fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A line is there whole or not at all: what a full disk let through is cut off again, so
            // the next line does not run on from half of this one.
            (void)::ftruncate(state_->fd, end);
            dropHandle();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SorvelLogger::dropHandle()
{
    if (state_->fd >= 0) {
        ::close(state_->fd);
        state_->fd = -1;
    }
}

void SorvelLogger::reportFolderFailure(int error)
{
    if (state_->folderFailureReported) {
        return;
    }
    state_->folderFailureReported = true;
    mirror_(LogLevel::error, "log",
            "Cannot write the log folder " + logDirectory_ + ": " + POSIXText::message(error));
}

void SorvelLogger::openFile(const std::string& day)
{
    dropHandle();
    if (int error = AppPaths::createDirectories(logDirectory_); error != 0) {
        reportFolderFailure(error);
        return;
    }
    auto path = logDirectory_ + "/" + journalName(day);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        reportFolderFailure(errno);
        return;
    }
    state_->fd = fd;
    state_->handleDay = day;
    // One report per outage: a folder that fails again after it recovered is reported again.
    state_->folderFailureReported = false;
    pruneOldFiles();
    std::int64_t total = 0;
    for (const auto& name : journalFiles()) {
        total += fileSize(logDirectory_ + "/" + name);
    }
    state_->totalBytes = total;
}

std::vector<std::string> SorvelLogger::journalFiles() const
{
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(logDirectory_, ec);
    if (ec) {
        return names;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        std::error_code typeError;
        // A folder that happens to carry a journal name is not ours to count or remove.
        if (it->is_directory(typeError)) {
            continue;
        }
        auto name = it->path().filename().string();
        if (isJournalName(name)) {
            names.push_back(std::move(name));
        }
    }
    std::stable_sort(names.begin(), names.end());
    return names;
}

void SorvelLogger::pruneOldFiles()
{
    auto names = journalFiles();
    auto keep = static_cast<std::size_t>(std::max(retentionDays(), 0));
    if (names.size() <= keep) {
        return;
    }
    // Oldest first, so everything before the newest `keep` goes.
    for (std::size_t i = 0; i < names.size() - keep; ++i) {
        (void)::unlink((logDirectory_ + "/" + names[i]).c_str());
    }
}

void SorvelLogger::enforceSizeCap(std::int64_t reserve)
{
    auto& s = *state_;
    if (!s.totalBytes || *s.totalBytes + reserve <= s.maxTotalBytes || !s.handleDay) {
        return;
    }
    auto current = journalName(*s.handleDay);
    std::vector<std::pair<std::string, std::int64_t>> files;
    std::int64_t total = 0;
    for (auto& name : journalFiles()) {
        auto size = fileSize(logDirectory_ + "/" + name);
        total += size;
        files.emplace_back(std::move(name), size);
    }
    while (s.maxTotalBytes < total + reserve && !files.empty()) {
        auto oldest =
            std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first != current; });
        if (oldest == files.end()) {
            break;
        }
        (void)::unlink((logDirectory_ + "/" + oldest->first).c_str());
        total -= oldest->second;
        files.erase(oldest);
    }
    s.totalBytes = total;
    if (s.maxTotalBytes >= total + reserve || s.fd < 0) {
        return;
    }
    if (::ftruncate(s.fd, 0) != 0) {
        dropHandle();
        return;
    }
    auto notice = logNotice("Log trimmed", LogParams{{"maxBytes", std::to_string(s.maxTotalBytes)}});
    std::string line;
    try {
        line = journalLine(notice) + "\n";
    } catch (...) {
        dropHandle();
        return;
    }
    if (appendLine(line)) {
        s.totalBytes = static_cast<std::int64_t>(line.size());
    }
}

} // namespace sorvel
