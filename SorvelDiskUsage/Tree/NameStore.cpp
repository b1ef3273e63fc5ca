// Interning without a node per name: the index is a flat table of 32-bit name numbers, so adding a
// million names allocates a handful of arrays, not a million strings.
#include "SorvelDiskUsage/Tree/NameStore.h"

#include <limits>
#include <stdexcept>

namespace sorvel::diskusage {

namespace {

std::uint64_t hashBytes(std::string_view bytes)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash ^ (hash >> 29);
}

} // namespace

NameStore::NameStore() : offsets_{0}, slots_(1024, -1) {}

std::size_t NameStore::findSlot(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] >= 0 && this->name(slots_[slot]) != name) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void NameStore::grow()
{
    std::vector<std::int32_t> old(slots_.size() * 2, -1);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::int32_t index : old) {
        if (index < 0) {
            continue;
        }
        std::size_t slot = hashBytes(name(index)) & mask;
        while (slots_[slot] >= 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = index;
    }
}

std::int32_t NameStore::intern(std::string_view name)
{
    if (slots_.empty()) {
        throw std::logic_error("NameStore: names added after freeze");
    }
    const std::uint64_t hash = hashBytes(name);
    std::size_t slot = findSlot(name, hash);
    if (slots_[slot] >= 0) {
        return slots_[slot];
    }
    if (bytes_.size() + name.size() > std::numeric_limits<std::uint32_t>::max() ||
        offsets_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Disk tree names exceed 4 GiB");
    }
    const auto index = static_cast<std::int32_t>(offsets_.size() - 1);
    bytes_.append(name);
    offsets_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    slots_[slot] = index;
    // Kept at most half full, so probes stay short.
    if (static_cast<std::size_t>(index + 1) * 2 > slots_.size()) {
        grow();
    }
    return index;
}

void NameStore::freeze()
{
    std::vector<std::int32_t>().swap(slots_);
    bytes_.shrink_to_fit();
    offsets_.shrink_to_fit();
}

std::size_t NameStore::memoryFootprint() const
{
    return bytes_.capacity() + offsets_.capacity() * sizeof(std::uint32_t) +
           slots_.capacity() * sizeof(std::int32_t);
}

} // namespace sorvel::diskusage
