#include "SorvelBase/Concurrency/ForEachConcurrently.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Concurrency/ThreadStart.h"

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
    std::size_t next = 0;
    std::exception_ptr firstError;

    auto worker = [&] {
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

    std::size_t workers = std::min(count, std::max<std::size_t>(limit, 1));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    std::exception_ptr startFailure;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads.push_back(startThread(worker));
        } catch (...) {
            // The workers already running stop at their next item or cancellation check; the group
            // fails with the one error that says why, never with what the cancelled bodies threw.
            startFailure = std::current_exception();
            group.source.request_stop();
            break;
        }
    }
    for (auto& t : threads) {
        t.join();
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
