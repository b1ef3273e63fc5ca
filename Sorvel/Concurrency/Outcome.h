// What a piece of work run off the UI thread hands back to it: its value or the error it threw, a
// cancellation among them. The pane model, the operation centre and the views take the same type.
#pragma once

#include <exception>
#include <optional>
#include <utility>

namespace sorvel::app {

template <typename T> class Outcome {
public:
    static Outcome success(T value)
    {
        Outcome o;
        o.value_.emplace(std::move(value));
        return o;
    }
    static Outcome failure(std::exception_ptr error)
    {
        Outcome o;
        o.error_ = std::move(error);
        return o;
    }
    template <typename F> static Outcome of(F&& work) noexcept
    {
        try {
            return success(std::forward<F>(work)());
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool succeeded() const { return value_.has_value(); }
    // Only when it succeeded.
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    // Empty when it succeeded.
    const std::exception_ptr& error() const { return error_; }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

// The outcome of work that hands back no value: whether it ended or the error it threw.
template <> class Outcome<void> {
public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(std::exception_ptr error)
    {
        Outcome o;
        o.error_ = std::move(error);
        return o;
    }
    template <typename F> static Outcome of(F&& work) noexcept
    {
        try {
            std::forward<F>(work)();
            return success();
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool succeeded() const { return error_ == nullptr; }
    // Empty when it succeeded.
    const std::exception_ptr& error() const { return error_; }

private:
    std::exception_ptr error_;
};

} // namespace sorvel::app
