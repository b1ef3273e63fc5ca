// A task of a connection that runs beside it on a detached thread (the setup watchdog, the keepalive
// loop): it holds the connection weakly, so the connection may go away while it sleeps, and its handle
// only cancels it, never joins, so the connection can be released from any thread, its own included.
#pragma once

#include <atomic>
#include <chrono>
#include <utility>

#include <openssl/crypto.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Crypto/OpenSSLLifetime.h"
#include "SorvelSSH/Transport/ConnectionThreads.h"

namespace sorvel::ssh {

class BackgroundTask {
public:
    BackgroundTask() = default;

    // Starts `body` on a thread of its own under a fresh cancellation token: the task does not end when
    // the task that started it is cancelled.
    template <typename Body> static BackgroundTask start(Body body)
    {
        // The task may end after main has returned, so OpenSSL must not be torn down at exit.
        keepOpenSSLUntilExit();
        BackgroundTask task;
        live().fetch_add(1);
        ConnectionThreads::willLaunch();
        try {
            task.task_ = withoutCancellation([&] {
                return spawn([body = std::move(body)]() mutable {
                    ConnectionThreads::ThreadScope counted;
                    struct Done {
                        ~Done() { leaveForeign(); }
                    } done;
                    // What the body holds (a connection's last reference, say) goes before the task
                    // counts as done.
                    auto run = std::move(body);
                    run();
                });
            });
        } catch (...) {
            live().fetch_sub(1);
            ConnectionThreads::notLaunched();
            throw;
        }
        task.task_.detach();
        task.running_ = true;
        return task;
    }

    // Asks the task to stop; a sleep in it wakes at once. Later calls do nothing.
    void cancel()
    {
        if (running_) {
            task_.cancel();
            running_ = false;
        }
    }
    bool isActive() const { return running_; }

    // Sleeps on the clock that keeps counting while the machine is suspended; false when the calling
    // task was cancelled first.
    static bool sleep(std::chrono::duration<double> duration)
    {
        auto deadline = ContinuousClock::now() +
                        std::chrono::duration_cast<ContinuousClock::duration>(duration);
        try {
            for (;;) {
                auto left = deadline - ContinuousClock::now();
                if (left <= ContinuousClock::duration::zero()) {
                    return !isTaskCancelled();
                }
                // Short slices, so that time spent suspended is noticed soon after waking.
                sleepFor(std::min<std::chrono::nanoseconds>(left, std::chrono::seconds(1)));
            }
        } catch (const CancellationError&) {
            return false;
        }
    }

    // Counts work of a connection that runs on a thread this class did not start (the socket's reader
    // opening packets) as one running task, from `enterForeign` to `leaveForeign`, which that thread
    // calls last, after its last use of OpenSSL. Each task's own body ends the same way.
    static void enterForeign() noexcept
    {
        keepOpenSSLUntilExit();
        live().fetch_add(1);
    }
    static void leaveForeign() noexcept
    {
        // OpenSSL's per-thread state (random generators, error queue) goes with the task, not later in
        // the thread's exit.
        OPENSSL_thread_stop();
        live().fetch_sub(1);
    }

    // Background tasks of every connection whose body has not returned yet. Tests and fuzz targets wait
    // for 0 so that one connection's threads do not run into the next one's checks.
    static int running() { return live().load(); }

private:
    static std::atomic<int>& live()
    {
        static std::atomic<int> count{0};
        return count;
    }

    Task<void> task_;
    bool running_ = false;
};

} // namespace sorvel::ssh
