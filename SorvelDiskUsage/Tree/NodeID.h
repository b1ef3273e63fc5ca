// Node addresses and node kinds of the disk tree: a node is a signed 32-bit index into its tree's arrays.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace sorvel::diskusage {

struct NodeID {
    std::int32_t raw = 0;

    constexpr NodeID() = default;
    constexpr explicit NodeID(std::int32_t value) : raw(value) {}

    // None when the index does not fit in a signed 32-bit integer.
    static constexpr std::optional<NodeID> fromIndex(std::int64_t index)
    {
        if (index < std::numeric_limits<std::int32_t>::min() ||
            index > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return NodeID(static_cast<std::int32_t>(index));
    }

    constexpr std::int64_t index() const { return raw; }
    std::string description() const { return "#" + std::to_string(raw); }

    constexpr auto operator<=>(const NodeID&) const = default;
};

enum class NodeKind : std::uint8_t {
    directory = 0,
    package = 1,
    file = 2,
    otherVolumes = 3,
    hidden = 4,
};

constexpr std::optional<NodeKind> nodeKindFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 4) {
        return std::nullopt;
    }
    return static_cast<NodeKind>(raw);
}

constexpr bool isPseudo(NodeKind kind)
{
    return kind == NodeKind::otherVolumes || kind == NodeKind::hidden;
}

constexpr bool isContainer(NodeKind kind)
{
    return kind == NodeKind::directory;
}

} // namespace sorvel::diskusage

template <> struct std::hash<sorvel::diskusage::NodeID> {
    std::size_t operator()(sorvel::diskusage::NodeID id) const noexcept
    {
        return std::hash<std::int32_t>{}(id.raw);
    }
};
