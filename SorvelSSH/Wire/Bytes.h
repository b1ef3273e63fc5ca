// The byte buffer and read-only byte view that every part of the SSH library passes around.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::ssh {

// An owned, contiguous byte buffer: the project's one byte type.
using sorvel::Bytes;
// A read-only view of bytes owned elsewhere.
using ByteView = std::span<const std::uint8_t>;
// A writable view of bytes owned elsewhere.
using MutableByteView = std::span<std::uint8_t>;

inline ByteView asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline Bytes toBytes(std::string_view text)
{
    auto view = asBytes(text);
    return {view.begin(), view.end()};
}

} // namespace sorvel::ssh
