// A few workers for the slow reads that feed the file views (file types by content, thumbnails): jobs
// wait in a stack, so what the user scrolled to last is read first, and at most `workers` run at once
// on the shared pool. A job posts its own result back to the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace sorvel::app {

class BackgroundQueue {
public:
    explicit BackgroundQueue(std::size_t workers);
    // Jobs that have not started are dropped; running ones finish on their own.
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void submit(std::function<void()> job);
    // Jobs waiting and running; for tests and benchmarks.
    std::size_t outstanding() const;

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace sorvel::app
