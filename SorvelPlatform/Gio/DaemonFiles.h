// Files in a GVfs FUSE view written through the view's daemon with GIO's own calls, as the view itself
// writes them. A file created through the view costs the daemon two look-ups of a name that is not
// there yet, and every time set through it a query of the file after; on a share the daemon serves
// one request at a time, so those come to more than the file's own creation, data and close.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "SorvelPlatform/Copy/FileCopy.h"

namespace sorvel::platform::DaemonFiles {

// True when `path` lies in a GVfs FUSE view that GIO maps to its daemon's own location. False for
// anything else, and when the process reaches no GVfs daemon (another session, GIO kept local).
bool reachesDaemon(const std::string& path);

struct WriteResult {
    int code = 0; // errno; 0 when the file was created and every byte written and closed
    FailedSide side = FailedSide::destination;
    std::int64_t bytes = 0;
    bool stopped = false;     // the progress callback asked to stop
    bool created = false;     // the file was made (and is to be removed when the copy failed)
    bool unsupported = false; // the daemon creates no files this way: nothing was made
};

// Ends the daemon calls it is given, from any thread: the one under way returns ECANCELED without
// waiting for the daemon's answer, and later ones return it before they start.
class Cancellation {
public:
    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    void cancel();
    bool isCancelled() const;
    // The GCancellable, for the calls here.
    void* handle() const { return cancellable_; }

private:
    void* cancellable_;
};

// Creates `destination`, never replacing anything (EEXIST when the name is taken), and writes all of
// the open descriptor `source` into it, calling `progress` with the bytes so far after each chunk
// (false stops). The file is closed on every way out (a cancelled close leaves the daemon to close its
// handle); a failed, stopped or cancelled one is left for the caller to remove.
WriteResult writeNew(int source, const std::string& destination, const std::function<bool(std::int64_t)>& progress,
                     const Cancellation* cancellation = nullptr);

// Sets the modification time of a closed file, in whole seconds (what the daemons keep); 0 or errno
// (ECANCELED when cancelled).
int setModified(const std::string& path, const struct timespec& modified, const Cancellation* cancellation = nullptr);

// A thread the process keeps (ProcessThreads), on which calls into a daemon run one at a time, so that
// their caller can stop waiting for one the daemon does not end: a stream's close polls the daemon's
// data channel without a time-out, cancelled or not. A call given up on runs on to its end there, with
// whatever it holds; the thread ends after it, or at once when idle and its owner is gone or the end
// of main has come. Used by one caller thread at a time.
class Caller {
public:
    // How often a wait asks whether to go on waiting.
    static constexpr std::chrono::milliseconds checkInterval{20};

    Caller() = default;
    ~Caller();
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Runs `call` on the kept thread and waits while `keepWaiting()` says true: true once the call has
    // ended, false when the wait was given up (the call runs on, and the next call gets a thread of
    // its own). Once the end of main has begun, the call runs on the calling thread.
    bool run(std::function<void()> call, const std::function<bool()>& keepWaiting);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace sorvel::platform::DaemonFiles
