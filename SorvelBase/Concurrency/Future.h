// One-shot continuations: a Promise is resumed exactly once with a value or an error; its Future
// waits for that, with an optional timeout, and wakes when the waiting task is cancelled.
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

#include "SorvelBase/Concurrency/Cancellation.h"

namespace sorvel {

namespace detail {
template <typename T> struct FutureState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool resolved = false;
    // The value is moved out to the first get(); a later one must not see what is left of it.
    bool taken = false;

    bool resolve(auto&& assign)
    {
        {
            std::lock_guard lock(mutex);
            if (resolved) {
                return false;
            }
            assign();
            resolved = true;
        }
        cv.notify_all();
        return true;
    }
};
} // namespace detail

template <typename T> class Future {
public:
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }

    bool isReady() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->resolved;
    }

    // Waits for the result. Throws CancellationError when the waiting task is cancelled first, and
    // TimeoutError when a timeout is given and runs out; rethrows the promise's error. The value goes
    // to one get() only: any later one, from this or another copy of the future, throws
    // std::future_error (future_already_retrieved).
    T get(std::optional<std::chrono::nanoseconds> timeout = std::nullopt)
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
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            if (s.taken) {
                throw std::future_error(std::future_errc::future_already_retrieved);
            }
            s.taken = true;
            return std::move(*s.value);
        }
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

template <typename T> class Promise {
public:
    Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}

    Future<T> future() const { return Future<T>(state_); }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    void setValue(U value)
    {
        [[maybe_unused]] bool first = state_->resolve([&] { state_->value.emplace(std::move(value)); });
        assert(first && "a continuation was resumed twice");
    }

    void setValue()
        requires std::is_void_v<T>
    {
        [[maybe_unused]] bool first = state_->resolve([&] { state_->value.emplace(); });
        assert(first && "a continuation was resumed twice");
    }

    void setError(std::exception_ptr error)
    {
        [[maybe_unused]] bool first = state_->resolve([&] { state_->error = std::move(error); });
        assert(first && "a continuation was resumed twice");
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// Runs work and resolves the promise with its value or its error.
template <typename T, typename F> void fulfil(Promise<T>& promise, F&& work) noexcept
{
    try {
        if constexpr (std::is_void_v<T>) {
            std::forward<F>(work)();
            promise.setValue();
        } else {
            promise.setValue(std::forward<F>(work)());
        }
    } catch (...) {
        promise.setError(std::current_exception());
    }
}

} // namespace sorvel
