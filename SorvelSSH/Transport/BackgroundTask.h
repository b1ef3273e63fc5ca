// A task of a connection that runs beside it on a thread of its own (the setup watchdog, the keepalive
// loop): it holds the connection weakly, so the connection may go away while it sleeps, and its handle
// only cancels it, never joins, so the connection can be released from any thread, its own included.
// The end of main cancels every task still running and joins its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <utility>

#include <openssl/crypto.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Concurrency/TaskLocal.h"
#include "SorvelSSH/Crypto/OpenSSLLifetime.h"
#include "SorvelSSH/Transport/ConnectionThreads.h"

namespace sorvel::ssh {

class BackgroundTask {
public:
    BackgroundTask() = default;

    // Starts `body` on a thread of its own under a fresh cancellation token, with the starting thread's
    // task-local bindings: the task does not end when the task that started it is cancelled. Once the
    // end of main has begun the body never runs (the sockets it would wait on are closed by then) and
    // the task is not active. Throws the kit's thread-start failure when no thread can be started.
    template <typename Body> static BackgroundTask start(Body body)
    {
        keepOpenSSLUntilExit();
        BackgroundTask task;
        std::stop_source stop;
        auto snapshot = TaskSnapshot::capture();
        snapshot.token = stop.get_token();
        const std::uint64_t key = ConnectionThreads::keepCancellable(stop);
        live().fetch_add(1);
        bool launched = false;
        try {
            launched = ConnectionThreads::launch("SorvelSSH.task", [snapshot = std::move(snapshot), key,
                                                         body = std::make_shared<Body>(std::move(body))] {
                struct Done {
                    std::uint64_t key;
                    ~Done()
                    {
                        ConnectionThreads::forgetCancellable(key);
                        leaveForeign();
                    }
                } done{key};
                TaskSnapshotScope scope(snapshot);
                // What the body holds (a connection's last reference, say) goes before the task
                // counts as done.
                auto run = std::move(*body);
                run();
            }) != nullptr;
        } catch (...) {
            live().fetch_sub(1);
            ConnectionThreads::forgetCancellable(key);
            throw;
        }
        if (!launched) {
            live().fetch_sub(1);
            ConnectionThreads::forgetCancellable(key);
            return task;
        }
        task.stop_ = std::move(stop);
        task.running_ = true;
        return task;
    }

    // Asks the task to stop; a sleep in it wakes at once. Later calls do nothing.
    void cancel()
    {
        if (running_) {
            stop_.request_stop();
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

    std::stop_source stop_{std::nostopstate};
    bool running_ = false;
};

} // namespace sorvel::ssh
