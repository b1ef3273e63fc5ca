#include "SorvelPlatform/Gio/DaemonFiles.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gio/gio.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel::platform::DaemonFiles {

namespace {

// The size of one read of the source and one write to the daemon.
constexpr std::size_t chunkSize = 128 * 1024;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Owned = std::unique_ptr<T, Unref>;

// The errno a daemon's answer stands for; EIO for what has none.
int errnoOf(const GError* error)
{
    if (error == nullptr || error->domain != G_IO_ERROR) {
        return EIO;
    }
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_EXISTS:
        return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
        return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME:
    case G_IO_ERROR_INVALID_ARGUMENT:
        return EINVAL;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_READ_ONLY:
        return EROFS;
    case G_IO_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case G_IO_ERROR_TIMED_OUT:
        return ETIMEDOUT;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    case G_IO_ERROR_CANCELLED:
        return ECANCELED;
    case G_IO_ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
        return EHOSTUNREACH;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return ENETUNREACH;
    case G_IO_ERROR_CONNECTION_REFUSED:
        return ECONNREFUSED;
    case G_IO_ERROR_NOT_MOUNTED:
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED:
        return ENOTCONN;
    default:
        return EIO;
    }
}

int taken(GError*& error)
{
    const int code = errnoOf(error);
    g_clear_error(&error);
    return code;
}

// The daemon's file for a path in its FUSE view; none for anything GIO answers itself.
Owned<GFile> daemonFile(const std::string& path)
{
    Owned<GFile> file(g_file_new_for_path(path.c_str()));
    if (!file || g_file_is_native(file.get())) {
        return nullptr;
    }
    return file;
}

GCancellable* cancellableOf(const Cancellation* cancellation)
{
    return cancellation != nullptr ? static_cast<GCancellable*>(cancellation->handle()) : nullptr;
}

} // namespace

Cancellation::Cancellation() : cancellable_(g_cancellable_new()) {}

Cancellation::~Cancellation()
{
    g_object_unref(cancellable_);
}

void Cancellation::cancel()
{
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
}

bool Cancellation::isCancelled() const
{
    return g_cancellable_is_cancelled(static_cast<GCancellable*>(cancellable_)) != FALSE;
}

bool reachesDaemon(const std::string& path)
{
    // Only a FUSE view can be one; anything else never loads GIO's modules.
    struct statfs volume {};
    if (::statfs(path.c_str(), &volume) != 0 || static_cast<unsigned long>(volume.f_type) != FUSE_SUPER_MAGIC) {
        return false;
    }
    return daemonFile(path) != nullptr;
}

WriteResult writeNew(int source, const std::string& destination, const std::function<bool(std::int64_t)>& progress,
                     const Cancellation* cancellation)
{
    WriteResult result;
    auto file = daemonFile(destination);
    if (!file) {
        result.unsupported = true;
        return result;
    }
    GCancellable* cancellable = cancellableOf(cancellation);
    GError* error = nullptr;
    // The daemon creates the name only where nothing has it: the same refusal as O_EXCL.
    Owned<GFileOutputStream> stream(g_file_create(file.get(), G_FILE_CREATE_NONE, cancellable, &error));
    if (!stream) {
        result.unsupported = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
        const int code = taken(error);
        result.code = result.unsupported ? 0 : code;
        return result;
    }
    result.created = true;
    auto* out = G_OUTPUT_STREAM(stream.get());
    // Left unfilled: most files written this way are a few KiB, and zeroing the whole chunk for each
    // of them showed in the copy's profile.
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
    for (;;) {
        const ssize_t n = ::read(source, buffer.get(), chunkSize);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.code = errno != 0 ? errno : EIO;
            result.side = FailedSide::source;
            break;
        }
        if (n == 0) {
            break;
        }
        gsize written = 0;
        if (!g_output_stream_write_all(out, buffer.get(), static_cast<gsize>(n), &written, cancellable, &error)) {
            result.code = taken(error);
            break;
        }
        if (written != static_cast<gsize>(n)) {
            result.code = EIO;
            break;
        }
        result.bytes += n;
        if (progress && !progress(result.bytes)) {
            result.stopped = true;
            break;
        }
    }
    // The close is where the daemon closes its own handle and may still report a failed write.
    if (!g_output_stream_close(out, cancellable, &error) && result.code == 0 && !result.stopped) {
        result.code = taken(error);
    }
    g_clear_error(&error);
    return result;
}

int setModified(const std::string& path, const struct timespec& modified, const Cancellation* cancellation)
{
    auto file = daemonFile(path);
    if (!file) {
        return ENOTSUP;
    }
    GError* error = nullptr;
    if (!g_file_set_attribute_uint64(file.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED,
                                     static_cast<guint64>(std::max<time_t>(modified.tv_sec, 0)),
                                     G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellableOf(cancellation), &error)) {
        return taken(error);
    }
    return 0;
}

struct Caller::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> call;
    bool busy = false;
    bool ending = false;

    // The kept thread's body: one call after the other until told to end while idle.
    static void serve(const std::shared_ptr<State>& state)
    {
        std::unique_lock guard(state->mutex);
        for (;;) {
            state->changed.wait(guard, [&] { return state->call || state->ending; });
            if (!state->call) {
                return;
            }
            auto call = std::move(state->call);
            state->call = nullptr;
            guard.unlock();
            call();
            call = nullptr;
            guard.lock();
            state->busy = false;
            state->changed.notify_all();
        }
    }

    void end()
    {
        const std::lock_guard guard(mutex);
        ending = true;
        changed.notify_all();
    }
};

Caller::~Caller()
{
    if (state_) {
        state_->end();
    }
}

bool Caller::run(std::function<void()> call, const std::function<bool()>& keepWaiting)
{
    std::unique_lock<std::mutex> guard;
    for (;;) {
        if (!state_) {
            auto state = std::make_shared<State>();
            ProcessThreads::onEnd(ProcessThreads::Stage::connections, state,
                                  [weak = std::weak_ptr<State>(state)] {
                                      if (const auto held = weak.lock()) {
                                          held->end();
                                      }
                                  });
            if (!ProcessThreads::launch(ProcessThreads::Stage::connections, "SorvelPlatform.daemon-call",
                                        [state] { State::serve(state); })) {
                call();
                return true;
            }
            state_ = std::move(state);
        }
        guard = std::unique_lock(state_->mutex);
        // Told to end (the end of main has come) while idle, its thread is gone or going: a call posted
        // there would never run. Asked under the lock the call is posted under, so no end slips between.
        if (!state_->ending) {
            break;
        }
        guard.unlock();
        state_.reset();
    }
    state_->call = std::move(call);
    state_->busy = true;
    state_->changed.notify_all();
    while (!state_->changed.wait_for(guard, checkInterval, [&] { return !state_->busy; })) {
        guard.unlock();
        const bool waiting = keepWaiting();
        guard.lock();
        if (!waiting && state_->busy) {
            // Given up: the thread ends once the call has, and the next call gets a thread of its own.
            state_->ending = true;
            guard.unlock();
            state_.reset();
            return false;
        }
    }
    return true;
}

} // namespace sorvel::platform::DaemonFiles
