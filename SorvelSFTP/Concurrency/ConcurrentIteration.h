// The bounded iteration of the module's remote workers: a body over every element with a limit on how
// many run at once, clean-up that survives cancellation, and the lock-guarded array and counter the
// workers share.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"

namespace sorvel::sftp {

// A sliding window of at most `limit` bodies in flight. The first failure stops new elements, waits for
// the running ones and is thrown. A limit of 0 or less runs no body at all.
template <typename T, typename Body>
void forEachConcurrently(const std::vector<T>& elements, std::int64_t limit, Body&& body)
{
    if (elements.empty() || limit <= 0) {
        return;
    }
    sorvel::forEachIndexConcurrently(elements.size(), static_cast<std::size_t>(limit),
                                     [&](std::size_t i) { body(elements[i]); });
}

// The kit's form serves the module: the body runs to its end even when the caller is cancelled.
using sorvel::withoutCancellation;

// One after another with a cancellation check before each when the limit is below 2 or there is a
// single element; through the window otherwise. The rule every remote step of the module follows.
template <typename T, typename Body>
void forEachBounded(const std::vector<T>& elements, std::int64_t limit, Body&& body)
{
    if (limit < 2 || elements.size() == 1) {
        for (const auto& element : elements) {
            checkCancellation();
            body(element);
        }
        return;
    }
    forEachConcurrently(elements, limit, std::forward<Body>(body));
}

template <typename T> class Collector {
public:
    void append(T value)
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
    }
    void append(std::vector<T> values)
    {
        std::lock_guard lock(mutex_);
        items_.insert(items_.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    std::vector<T> snapshot() const
    {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

class RunningTotal {
public:
    // The report runs under the lock with the new total, so totals arrive in order and never overlap:
    // it must be short and must not wait.
    void add(std::int64_t count, const std::function<void(std::int64_t)>& report)
    {
        std::lock_guard lock(mutex_);
        value_ += count;
        if (report) {
            report(value_);
        }
    }

private:
    std::mutex mutex_;
    std::int64_t value_ = 0;
};

} // namespace sorvel::sftp
