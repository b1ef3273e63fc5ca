// A result that several waiters share: a SharedPromise is resolved once with a value or an error, and
// every copy of its SharedFuture can wait for it, each get() answering the same value. The waits are
// those of Future (a timeout, and waking when the waiting task is cancelled); a continuation runs once
// the result is in.
//
//     SharedPromise<Connection> promise;
//     auto future = promise.future();          // hand out as many copies as there are waiters
//     future.onReady([](const SharedFuture<Connection>& done) { ... done.get() ... });
//     promise.setValue(connection);            // or setError(std::current_exception())
#pragma once

#include <cassert>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "SorvelBase/Concurrency/Future.h"

namespace sorvel {

template <typename T> class SharedFuture;

namespace detail {
template <typename T> struct SharedFutureState {
    std::mutex mutex;
    std::optional<T> value;
    bool resolved = false;
    std::vector<std::function<void(const SharedFuture<T>&)>> continuations;
    // Carries the end (and the error) to the waiters; a void future may be waited on any number of times.
    Promise<void> signal;
    Future<void> done = signal.future();
};
} // namespace detail

template <typename T> class SharedFuture {
public:
    SharedFuture() = default;
    explicit SharedFuture(std::shared_ptr<detail::SharedFutureState<T>> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }
    bool isReady() const { return state_->done.isReady(); }
    // Whether both are copies of one result.
    bool sharesStateWith(const SharedFuture& other) const { return state_ == other.state_; }

    // Waits for the result and answers a copy of it, or rethrows its error. Throws CancellationError
    // when the waiting task is cancelled first, TimeoutError when a timeout is given and runs out.
    T get(std::optional<std::chrono::nanoseconds> timeout = std::nullopt) const
    {
        auto done = state_->done;
        done.get(timeout);
        std::lock_guard lock(state_->mutex);
        return *state_->value;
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

    void setValue(T value) { resolve(std::move(value), nullptr); }
    void setError(std::exception_ptr error) { resolve(std::nullopt, std::move(error)); }

private:
    void resolve(std::optional<T> value, std::exception_ptr error)
    {
        std::vector<std::function<void(const SharedFuture<T>&)>> continuations;
        {
            std::lock_guard lock(state_->mutex);
            assert(!state_->resolved && "a shared result was resolved twice");
            if (state_->resolved) {
                return;
            }
            state_->value = std::move(value);
            state_->resolved = true;
            continuations.swap(state_->continuations);
        }
        if (error) {
            state_->signal.setError(std::move(error));
        } else {
            state_->signal.setValue();
        }
        SharedFuture<T> done(state_);
        for (auto& continuation : continuations) {
            continuation(done);
        }
    }

    std::shared_ptr<detail::SharedFutureState<T>> state_;
};

} // namespace sorvel
