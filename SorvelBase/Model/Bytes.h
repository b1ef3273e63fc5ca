// Raw bytes, as channels, attributes and files carry them.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvel {
using Bytes = std::vector<std::uint8_t>;
} // namespace sorvel
