// One way to hash value records field by field, so that every record's hash agrees with its equality.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

namespace sorvel {

class Hasher {
public:
    template <typename T> Hasher& add(const T& value)
    {
        if constexpr (std::is_enum_v<T>) {
            mix(std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value)));
        } else {
            mix(std::hash<T>{}(value));
        }
        return *this;
    }
    template <typename T> Hasher& add(const std::optional<T>& value)
    {
        mix(value.has_value() ? 1 : 0);
        return value ? add(*value) : *this;
    }
    template <typename T> Hasher& add(const std::vector<T>& values)
    {
        mix(values.size());
        for (const auto& value : values) {
            add(value);
        }
        return *this;
    }
    template <typename K, typename V> Hasher& add(const std::map<K, V>& values)
    {
        mix(values.size());
        for (const auto& [key, value] : values) {
            add(key).add(value);
        }
        return *this;
    }
    template <typename Clock, typename Duration> Hasher& add(const std::chrono::time_point<Clock, Duration>& date)
    {
        return add(date.time_since_epoch().count());
    }

    std::size_t value() const { return h_; }

private:
    void mix(std::size_t v) { h_ ^= v + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2); }

    std::size_t h_ = 0;
};

} // namespace sorvel
