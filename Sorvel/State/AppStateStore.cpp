/*
 * Loads the application state from its file and writes it back, either at once on the calling
 * thread or through one job on the shared pool. After loading, changes go through setState, which
 * restarts a single-shot timer; its timeout encodes the state under a fresh number and puts the
 * text in a one-place slot that the job empties. Both ways of saving end in Writer::write, where
 * the numbers keep an older text from replacing a newer one. The job holds the Writer by shared
 * pointer and never touches the store.
 */
#include "Sorvel/State/AppStateStore.h"

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app {

namespace {

// The whole file, or the errno of the failed read.
int readWhole(const std::string& path, std::string& text)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Taken before close, which may set errno itself.
            int error = errno;
            ::close(fd);
            return error;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

// With a four-digit year the text has sixteen characters, so it fits the buffer. Two calls within
// one second give the same text, which is why keepUnreadableFile adds a counter.
std::string utcStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return buffer;
}

} // namespace

struct AppStateStore::Writer {
    explicit Writer(std::string path) : path(std::move(path)) {}

    const std::string path;
    // Main thread only.
    std::uint64_t lastNumber = 0;

    std::mutex lock;
    std::condition_variable idle;
    // The newest text waiting for the pool's job, and whether the job runs; under `lock`.
    std::optional<std::pair<std::uint64_t, std::string>> waiting;
    // Turns true before the job is submitted and false only when the slot is found empty, so it
    // also covers a job that has not started yet.
    bool running = false;

    // Held through each write of the file, so that writes follow one another; under it, the number of
    // the last text written, older ones being skipped: a background save that saveNow overtook would
    // put an older state over a newer one.
    std::mutex fileOrder;
    std::uint64_t written = 0;

    void write(std::uint64_t number, const std::string& text)
    {
        std::lock_guard order(fileOrder);
        // If the job has taken text 4 and saveNow writes 5 first, the job's write finds 4 <= 5 and
        // leaves the file alone. Numbers start at 1, so the first text passes.
        if (number <= written) {
            return;
        }
        // Set before the attempt, so an older text is skipped even when this one fails to reach
        // the disk.
        written = number;
        try {
            AppPaths::makeDirectories(RemotePath::parent(path));
            platform::writeDocument(path, text, 0600);
            Log::debug(LogCategory::app, "State saved", LogParams{{"bytes", std::to_string(text.size())}});
        } catch (const std::exception&) {
            Log::error(LogCategory::app, "State save failed", LogParams{{"path", path}}, std::current_exception());
        }
    }

    // The pool's job: writes what waits until nothing does.
    static void drain(const std::shared_ptr<Writer>& writer)
    {
        for (;;) {
            std::pair<std::uint64_t, std::string> next;
            {
                // The slot is tested and `running` cleared under one lock: a save arriving
                // meanwhile either has its text taken by this loop or sees `running` false and
                // submits a new job.
                std::lock_guard guard(writer->lock);
                if (!writer->waiting) {
                    writer->running = false;
                    writer->idle.notify_all();
                    return;
                }
                next = std::move(*writer->waiting);
                writer->waiting.reset();
            }
            // Written without `lock`, so the main thread can leave a newer text while the disk is
            // slow.
            writer->write(next.first, next.second);
        }
    }
};

AppStateStore& AppStateStore::shared()
{
    // Never destroyed: windows and services may still save while static destructors run.
    union Immortal {
        // A union does not destroy its members by itself, so with the empty destructor below the
        // store's own never runs.
        AppStateStore store;
        Immortal() : store(RemotePath::join(AppPaths::applicationSupport(), "state.json")) {}
        ~Immortal() {}
    };
    static Immortal immortal;
    return immortal.store;
}

AppStateStore::AppStateStore(std::string path, QObject* parent)
    : AppStateStore(std::move(path), SettingsStore::standard(), parent)
{
}

// url_ is declared before writer_ and so is already filled when the Writer copies it; `path` has
// been moved from by then.
AppStateStore::AppStateStore(std::string path, SettingsStore& settings, QObject* parent)
    : QObject(parent), url_(std::move(path)), writer_(std::make_shared<Writer>(url_))
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setTimerType(Qt::PreciseTimer);
    saveTimer_.setInterval(saveDelay);
    connect(&saveTimer_, &QTimer::timeout, this, &AppStateStore::saveInBackground);
    // Comes last because it may call update, which starts the timer set up above.
    load(settings);
}

AppStateStore::~AppStateStore()
{
    // A save that was asked for is written before the store goes: whoever made it may remove its folder.
    std::unique_lock guard(writer_->lock);
    // Waits for the text in the slot as well as the one being written, since `running` stays true
    // until both are done.
    writer_->idle.wait(guard, [&] { return !writer_->running; });
}

void AppStateStore::load(SettingsStore& settings)
{
    std::string text;
    if (int error = readWhole(url_, text); error != 0) {
        Log::info(LogCategory::app, "No saved state, using defaults");
        // These two errors mean that there is no file to keep; after any other, one may be there.
        if (error != ENOENT && error != ENOTDIR) {
            keepUnreadableFile();
        }
    } else {
        try {
            // If decoding throws, nothing is assigned and state_ keeps its defaults.
            state_ = decodeStateDocument(text);
            Log::info(LogCategory::app, "State restored",
                      LogParams{{"path", url_},
                                {"favorites", std::to_string(state_.favorites.size())},
                                {"servers", std::to_string(state_.servers.size())},
                                {"secondPane", state_.secondPaneVisible ? "true" : "false"}});
        } catch (const std::exception&) {
            Log::error(LogCategory::app, "State file unreadable, using defaults", LogParams{{"path", url_}},
                       std::current_exception());
            keepUnreadableFile();
        }
    }
    // Only turns the pane on: when the setting is false, the restored value stands.
    if (settings.boolValue(SettingsKey::secondPaneAtLaunch)) {
        update([](AppState& s) { s.secondPaneVisible = true; });
    }
}

// A bad file is moved aside rather than replaced by the next save, so that a state written by a newer
// version, or one mended by hand, is never lost.
void AppStateStore::keepUnreadableFile()
{
    std::string base = url_ + ".bad-" + utcStamp();
    std::string kept = base;
    int error = EEXIST;
    // Tries the plain name, then "-2" up to "-99", going on only while the name is taken; any
    // other error ends the loop at once.
    for (int attempt = 2; attempt <= 100 && error == EEXIST; ++attempt) {
        error = platform::renameNoReplace(url_, kept);
        if (error == EEXIST) {
            kept = base + "-" + std::to_string(attempt);
        }
    }
    if (error == 0) {
        Log::warning(LogCategory::app, "Unreadable state file kept",
                     LogParams{{"path", url_}, {"keptAs", kept}});
        return;
    }
    Log::error(LogCategory::app, "Unreadable state file could not be kept", LogParams{{"path", url_}},
               std::make_exception_ptr(SorvelError::system(ErrorIdentity::posix(error, url_))));
}

void AppStateStore::setState(AppState state)
{
    state_ = std::move(state);
    // Restarts a running timer: changes at 0, 300 and 600 ms give one save at about 1000 ms.
    saveTimer_.start();
    emit stateChanged();
}

std::optional<std::pair<std::uint64_t, std::string>> AppStateStore::numberedText()
{
    try {
        // A failed encoding may use up a number; the gap does no harm, as write only compares
        // order.
        return std::make_pair(++writer_->lastNumber, encodeStateDocument(state_));
    } catch (const std::exception&) {
        Log::error(LogCategory::app, "State save failed", LogParams{{"path", url_}}, std::current_exception());
        return std::nullopt;
    }
}

void AppStateStore::saveNow()
{
    if (auto text = numberedText()) {
        // Waits for a background write in progress, then writes with the higher number; a text
        // still in the slot is skipped later.
        writer_->write(text->first, text->second);
    }
}

void AppStateStore::saveInBackground()
{
    // Encoded here, on the calling thread, so that the pool never reads state_.
    auto text = numberedText();
    if (!text) {
        return;
    }
    {
        std::lock_guard guard(writer_->lock);
        // Replaces a text still waiting: if 7 is being written and 8 waits, 9 takes its place and
        // 8 is never written.
        writer_->waiting = std::move(text);
        if (writer_->running) {
            return;
        }
        writer_->running = true;
    }
    try {
        submitToPool([writer = writer_] { Writer::drain(writer); });
    } catch (...) {
        // No worker could be started (the program is ending): the save is written here.
        Writer::drain(writer_);
    }
}

bool AppStateStore::saveRunning() const
{
    std::lock_guard guard(writer_->lock);
    return writer_->running;
}

std::optional<ServerConfig> AppStateStore::server(const QUuid& id) const
{
    for (const auto& config : state_.servers) {
        if (config.id == id) {
            return config;
        }
    }
    return std::nullopt;
}

void AppStateStore::upsertServer(const ServerConfig& config)
{
    update([&](AppState& s) {
        for (auto& existing : s.servers) {
            if (existing.id == config.id) {
                existing = config;
                // Leaves only the lambda; update still stores the copy, notifies and schedules the
                // save.
                return;
            }
        }
        s.servers.push_back(config);
    });
    Log::info(LogCategory::sidebar, "Server remembered",
              LogParams{{"server", config.displayAddress()}, {"auth", config.auth.displayKey()}});
}

void AppStateStore::removeServer(const QUuid& id)
{
    update([&](AppState& s) { std::erase_if(s.servers, [&](const ServerConfig& c) { return c.id == id; }); });
    // Calling an empty std::function would throw, so a store without an eraser logs a warning
    // instead.
    if (eraser_) {
        eraser_(id);
    } else {
        Log::warning(LogCategory::app, "No keychain to delete the server password from",
                     LogParams{{"server", uuidText(id)}});
    }
    Log::info(LogCategory::sidebar, "Server forgotten", LogParams{{"id", uuidText(id)}});
}

} // namespace sorvel::app
