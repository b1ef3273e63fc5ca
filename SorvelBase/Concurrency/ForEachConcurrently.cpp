#include "SorvelBase/Concurrency/ForEachConcurrently.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Concurrency/Task.h"

namespace sorvel {

void forEachIndexConcurrently(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& body)
{
    if (count == 0) {
        return;
    }
    checkCancellation();
    auto snapshot = TaskSnapshot::capture();
    detail::LinkedStopSource group(snapshot.token);
    snapshot.token = group.source.get_token();

    // Taking the next index and recording the first error share one lock, so no item starts after
    // the group has stopped.
    std::mutex mutex;
    std::condition_variable helpersDone;
    std::size_t next = 0;
    std::size_t helpersRunning = 0;
    std::exception_ptr firstError;

    auto work = [&] {
        TaskSnapshotScope scope(snapshot);
        for (;;) {
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex);
                if (group.source.stop_requested() || next >= count) {
                    return;
                }
                index = next++;
            }
            try {
                body(index);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!firstError) {
                    firstError = std::current_exception();
                }
                group.source.request_stop();
            }
        }
    };

    // The calling thread is one of the workers and the others come from the shared pool, whose idle
    // threads take them: a tree walked level by level, or a removal of many small entries, starts no
    // thread per level or per body once the pool holds enough. The pool grows while all its threads are
    // busy, so bodies that iterate in turn never wait for a worker.
    const std::size_t helpers = std::min(count, std::max<std::size_t>(limit, 1)) - 1;
    std::exception_ptr startFailure;
    for (std::size_t i = 0; i < helpers; ++i) {
        {
            std::lock_guard lock(mutex);
            ++helpersRunning;
        }
        try {
            submitToPool([&] {
                work();
                std::lock_guard lock(mutex);
                if (--helpersRunning == 0) {
                    helpersDone.notify_all();
                }
            });
        } catch (...) {
            // The workers already running stop at their next item or cancellation check; the group
            // fails with the one error that says why, never with what the cancelled bodies threw.
            std::lock_guard lock(mutex);
            --helpersRunning;
            startFailure = std::current_exception();
            group.source.request_stop();
            break;
        }
    }
    if (!startFailure) {
        work();
    }
    {
        // The helpers run the lambdas above, which refer to this frame: none may outlast it.
        std::unique_lock lock(mutex);
        helpersDone.wait(lock, [&] { return helpersRunning == 0; });
    }
    if (startFailure) {
        std::rethrow_exception(startFailure);
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    checkCancellation();
}

} // namespace sorvel
