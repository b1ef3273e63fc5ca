// Big-endian readers of byte buffers. The caller makes sure the four bytes exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

// The 32-bit value of the four bytes at `offset` of a raw byte view, most significant first.
inline std::uint32_t loadBigEndianUInt32(const std::uint8_t* bytes, std::size_t offset = 0)
{
    const std::uint8_t* p = bytes + offset;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline std::uint32_t loadBigEndianUInt32(ByteView bytes, std::size_t offset = 0)
{
    return loadBigEndianUInt32(bytes.data(), offset);
}

// `Data.be32(at:)`: the same, with the offset counted from the buffer's first byte.
inline std::uint32_t be32(const Bytes& data, std::size_t offset)
{
    return loadBigEndianUInt32(data.data(), offset);
}

inline void storeBigEndianUInt32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

} // namespace sorvel::ssh
