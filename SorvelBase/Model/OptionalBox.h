// An optional value kept out of line: one pointer in place of the whole value, for the fields of a
// listing's items that most items lack (an origin, a link target, a localised name). A listing of a
// million items holds a million of each, so the empty ones must cost little. Reads like std::optional.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace sorvel {

template <typename T> class OptionalBox {
public:
    using value_type = T;

    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    template <typename U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
    OptionalBox(U&& value) : value_(std::make_unique<T>(std::forward<U>(value)))
    {
    }
    OptionalBox(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
    OptionalBox(std::optional<T>&& value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}

    OptionalBox(const OptionalBox& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other)
    {
        if (this != &other) {
            value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        }
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Like std::optional, reading an absent value with these is a programming error.
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    // Throws std::bad_optional_access when there is no value.
    const T& value() const
    {
        if (!value_) {
            throw std::bad_optional_access();
        }
        return *value_;
    }
    template <typename U> T value_or(U&& fallback) const
    {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename... Args> T& emplace(Args&&... args)
    {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }

    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b)
    {
        return a.value_ && b.value_ ? *a.value_ == *b.value_ : a.value_ == b.value_;
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.value_; }
    friend bool operator==(const OptionalBox& a, const std::optional<T>& b)
    {
        return a.value_ && b ? *a.value_ == *b : !a.value_ && !b;
    }
    template <typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                 requires(const T& t, const U& u) { t == u; })
    friend bool operator==(const OptionalBox& a, const U& b)
    {
        return a.value_ && *a.value_ == b;
    }

private:
    std::unique_ptr<T> value_;
};

} // namespace sorvel

template <typename T> struct std::hash<sorvel::OptionalBox<T>> {
    std::size_t operator()(const sorvel::OptionalBox<T>& box) const noexcept
    {
        return box ? std::hash<T>{}(*box) ^ 0x9e3779b97f4a7c15ULL : 0;
    }
};
