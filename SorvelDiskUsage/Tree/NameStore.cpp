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
    // FNV's low bits cluster for names that differ only in a digit; a final mix spreads them.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

} // namespace

NameStore::NameStore() : offsets_{0}, slots_(1024, emptySlot) {}

namespace {

std::uint32_t tagOf(std::uint64_t entry)
{
    return static_cast<std::uint32_t>(entry >> 32);
}

std::int32_t indexOf(std::uint64_t entry)
{
    return static_cast<std::int32_t>(entry & 0xffffffffu);
}

} // namespace

std::size_t NameStore::findSlot(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t slot = hash & mask;
    while (slots_[slot] != emptySlot &&
           (tagOf(slots_[slot]) != tag || this->name(indexOf(slots_[slot])) != name)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void NameStore::grow()
{
    std::vector<std::uint64_t> old(slots_.size() * 2, emptySlot);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t entry : old) {
        if (entry == emptySlot) {
            continue;
        }
        // The stored tag is the upper half of the hash; the slot position needs the lower bits, which
        // the name's index does not keep, so the name is hashed again only here.
        std::size_t slot = hashBytes(name(indexOf(entry))) & mask;
        while (slots_[slot] != emptySlot) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = entry;
    }
}

std::int32_t NameStore::intern(std::string_view name)
{
    if (slots_.empty()) {
        throw std::logic_error("NameStore: names added after freeze");
    }
    const std::uint64_t hash = hashBytes(name);
    std::size_t slot = findSlot(name, hash);
    if (slots_[slot] != emptySlot) {
        return indexOf(slots_[slot]);
    }
    if (bytes_.size() + name.size() > std::numeric_limits<std::uint32_t>::max() ||
        offsets_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Disk tree names exceed 4 GiB");
    }
    const auto index = static_cast<std::int32_t>(offsets_.size() - 1);
    bytes_.append(name);
    offsets_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    slots_[slot] = (hash & 0xffffffff00000000ull) | static_cast<std::uint32_t>(index);
    // Kept at most half full, so probes stay short.
    if (static_cast<std::size_t>(index + 1) * 2 > slots_.size()) {
        grow();
    }
    return index;
}

void NameStore::freeze()
{
    std::vector<std::uint64_t>().swap(slots_);
    bytes_.shrink_to_fit();
    offsets_.shrink_to_fit();
}

std::size_t NameStore::memoryFootprint() const
{
    return bytes_.capacity() + offsets_.capacity() * sizeof(std::uint32_t) +
           slots_.capacity() * sizeof(std::uint64_t);
}

} // namespace sorvel::diskusage
