// The opaque handle of an open file or folder as the server returned it, and the flags of an OPEN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::sftp {

// Equality and hash take the bytes whole and nothing here interprets them; an empty handle is a
// valid value.
struct SFTPHandle {
    Bytes rawValue;

    SFTPHandle() = default;
    // Explicit, so a plain byte buffer never turns into a handle unnoticed.
    explicit SFTPHandle(Bytes raw) : rawValue(std::move(raw)) {}

    // Each byte as two lower-case hexadecimal digits ("001fab").
    std::string description() const;

    bool operator==(const SFTPHandle&) const = default;
};

// A set of bits in one integer; the operators return a new set and leave both operands unchanged.
struct SFTPOpenFlags {
    std::uint32_t rawValue = 0;

    constexpr SFTPOpenFlags() = default;
    constexpr explicit SFTPOpenFlags(std::uint32_t raw) : rawValue(raw) {}
    // The union of the listed flags: {read, write, create} gives 0x1 | 0x2 | 0x8 = 0xB, and a
    // repeated flag changes nothing.
    constexpr SFTPOpenFlags(std::initializer_list<SFTPOpenFlags> flags)
    {
        for (auto flag : flags) {
            rawValue |= flag.rawValue;
        }
    }

    // Only declared here, because the type is still incomplete inside its own body; the constexpr
    // values follow the struct.
    static const SFTPOpenFlags read;
    static const SFTPOpenFlags write;
    static const SFTPOpenFlags append;
    static const SFTPOpenFlags create;
    static const SFTPOpenFlags truncate;
    static const SFTPOpenFlags exclusive;

    // True only when all bits of `other` are set: 0xB contains 0x3 but not 0x6. The empty set is
    // contained in every set.
    constexpr bool contains(SFTPOpenFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr SFTPOpenFlags operator|(SFTPOpenFlags other) const { return SFTPOpenFlags(rawValue | other.rawValue); }
    constexpr SFTPOpenFlags operator&(SFTPOpenFlags other) const { return SFTPOpenFlags(rawValue & other.rawValue); }
    // Clears the bits of `other` and ignores those not set: 0xB - 0x2 is 0x9.
    constexpr SFTPOpenFlags operator-(SFTPOpenFlags other) const { return SFTPOpenFlags(rawValue & ~other.rawValue); }

    constexpr bool operator==(const SFTPOpenFlags&) const = default;
};

inline constexpr SFTPOpenFlags SFTPOpenFlags::read(0x1);
inline constexpr SFTPOpenFlags SFTPOpenFlags::write(0x2);
inline constexpr SFTPOpenFlags SFTPOpenFlags::append(0x4);
inline constexpr SFTPOpenFlags SFTPOpenFlags::create(0x8);
inline constexpr SFTPOpenFlags SFTPOpenFlags::truncate(0x10);
inline constexpr SFTPOpenFlags SFTPOpenFlags::exclusive(0x20);

} // namespace sorvel::sftp

template <> struct std::hash<sorvel::sftp::SFTPHandle> {
    std::size_t operator()(const sorvel::sftp::SFTPHandle& handle) const noexcept;
};
template <> struct std::hash<sorvel::sftp::SFTPOpenFlags> {
    std::size_t operator()(const sorvel::sftp::SFTPOpenFlags& flags) const noexcept
    {
        return std::hash<std::uint32_t>{}(flags.rawValue);
    }
};
