// A value behind a mutex and a cancel flag for blocking loops: the two small pieces of shared state
// the blocking code passes around.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace sorvel {

template <typename T> class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Runs body with mutable access to the value while the lock is held. Never call out from it.
    template <typename F> decltype(auto) withLock(F&& body)
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(body)(value_);
    }
    template <typename F> decltype(auto) withLock(F&& body) const
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(body)(value_);
    }

    T get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value)
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// Set once from a cancellation handler, polled by blocking loops; never cleared.
class CancelFlag {
public:
    void cancel() { flag_.store(true, std::memory_order_release); }
    bool isCancelled() const { return flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

} // namespace sorvel
