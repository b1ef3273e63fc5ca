// What a file provider supports; callers test an option before they use the matching feature.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace sorvel {

struct ProviderCapabilities {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t trash = 1;
    static constexpr std::int64_t tags = 2;
    static constexpr std::int64_t quarantine = 4;
    static constexpr std::int64_t watch = 8;
    static constexpr std::int64_t thumbnails = 16;
    static constexpr std::int64_t openInPlace = 32;
    static constexpr std::int64_t symlinks = 64;

    constexpr ProviderCapabilities() = default;
    constexpr explicit ProviderCapabilities(std::int64_t raw) : rawValue(raw) {}
    constexpr ProviderCapabilities(std::initializer_list<std::int64_t> options)
    {
        for (auto option : options) {
            rawValue |= option;
        }
    }

    // Everything the local disks offer, and what a server offers.
    static constexpr ProviderCapabilities local()
    {
        return {trash, tags, quarantine, watch, thumbnails, openInPlace, symlinks};
    }
    static constexpr ProviderCapabilities sftp() { return {symlinks}; }

    constexpr bool contains(std::int64_t options) const { return (rawValue & options) == options; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr void insert(std::int64_t options) { rawValue |= options; }
    constexpr void remove(std::int64_t options) { rawValue &= ~options; }
    constexpr ProviderCapabilities united(ProviderCapabilities other) const
    {
        return ProviderCapabilities(rawValue | other.rawValue);
    }
    constexpr ProviderCapabilities intersected(ProviderCapabilities other) const
    {
        return ProviderCapabilities(rawValue & other.rawValue);
    }

    constexpr bool operator==(const ProviderCapabilities&) const = default;
};

} // namespace sorvel

template <> struct std::hash<sorvel::ProviderCapabilities> {
    std::size_t operator()(const sorvel::ProviderCapabilities& c) const noexcept
    {
        return std::hash<std::int64_t>{}(c.rawValue);
    }
};
