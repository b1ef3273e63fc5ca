// What a piece of work run off the UI thread hands back to it: its value or the error it threw, a
// cancellation among them. The pane model, the operation centre and the views take the same type.
// Work that hands back no value gives an Outcome<void>: whether it ended, or its error.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorvel::app {

template <typename T> class Outcome {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    static Outcome success(Stored value = {})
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
            if constexpr (std::is_void_v<T>) {
                std::forward<F>(work)();
                return success();
            } else {
                return success(std::forward<F>(work)());
            }
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool succeeded() const { return value_.has_value(); }
    // Only when it succeeded.
    Stored& value() { return *value_; }
    const Stored& value() const { return *value_; }
    // Empty when it succeeded.
    const std::exception_ptr& error() const { return error_; }

private:
    std::optional<Stored> value_;
    std::exception_ptr error_;
};

} // namespace sorvel::app
