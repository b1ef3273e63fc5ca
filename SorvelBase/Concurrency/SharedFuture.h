// A result that several waiters share: a SharedPromise is resolved once with a value or an error, and
// every copy of its SharedFuture can wait for it, each get() answering the same value. Waits take a
// timeout and wake when the waiting task is cancelled; a continuation runs once the result is in.
//
//     SharedPromise<Connection> promise;
//     auto future = promise.future();          // hand out as many copies as there are waiters
//     future.onReady([](const SharedFuture<Connection>& done) { ... done.get() ... });
//     promise.setValue(connection);            // or setError(std::current_exception())
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"

namespace sorvel {

template <typename T> class SharedFuture;

namespace detail {
template <typename T> struct SharedFutureState {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::optional<T> value;
    std::exception_ptr error;
    bool resolved = false;
    std::vector<std::function<void(const SharedFuture<T>&)>> continuations;
};
} // namespace detail

template <typename T> class SharedFuture {
public:
    SharedFuture() = default;
    explicit SharedFuture(std::shared_ptr<detail::SharedFutureState<T>> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }
    bool isReady() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->resolved;
    }
    // Whether both are copies of one result.
    bool sharesStateWith(const SharedFuture& other) const { return state_ == other.state_; }

    // Waits for the result and answers a copy of it, or rethrows its error. Throws CancellationError
    // when the waiting task is cancelled first, TimeoutError when a timeout is given and runs out.
    T get(std::optional<std::chrono::nanoseconds> timeout = std::nullopt) const
    {
        auto& s = *state_;
        std::unique_lock lock(s.mutex);
        auto token = currentStopToken();
        auto ready = [&] { return s.resolved; };
        bool done = timeout ? s.cv.wait_for(lock, token, *timeout, ready) : s.cv.wait(lock, token, ready);
        if (!done) {
            if (token.stop_requested()) {
                throw CancellationError();
            }
            throw TimeoutError();
        }
        if (s.error) {
            std::rethrow_exception(s.error);
        }
        return *s.value;
    }

    // Runs `continuation` with the resolved future: at once on this thread when the result is in,
    // otherwise on the thread that resolves it.
    void onReady(std::function<void(const SharedFuture&)> continuation) const
    {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->resolved) {
                state_->continuations.push_back(std::move(continuation));
                return;
            }
        }
        continuation(*this);
    }

private:
    std::shared_ptr<detail::SharedFutureState<T>> state_;
};

template <typename T> class SharedPromise {
public:
    SharedPromise() : state_(std::make_shared<detail::SharedFutureState<T>>()) {}

    SharedFuture<T> future() const { return SharedFuture<T>(state_); }

    void setValue(T value)
    {
        resolve([&] { state_->value.emplace(std::move(value)); });
    }
    void setError(std::exception_ptr error)
    {
        resolve([&] { state_->error = std::move(error); });
    }

private:
    template <typename Assign> void resolve(Assign assign)
    {
        std::vector<std::function<void(const SharedFuture<T>&)>> continuations;
        {
            std::lock_guard lock(state_->mutex);
            assert(!state_->resolved && "a shared result was resolved twice");
            if (state_->resolved) {
                return;
            }
            assign();
            state_->resolved = true;
            continuations.swap(state_->continuations);
        }
        state_->cv.notify_all();
        SharedFuture<T> done(state_);
        for (auto& continuation : continuations) {
            continuation(done);
        }
    }

    std::shared_ptr<detail::SharedFutureState<T>> state_;
};

} // namespace sorvel
