// Interned node names: every distinct name is stored once, back to back in one byte buffer, and a node
// holds its name's index. The hash index exists only while names are still being added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::diskusage {

class NameStore {
public:
    NameStore();

    // The index of the name, adding it when it is new. Names are bytes and compared as bytes.
    std::int32_t intern(std::string_view name);

    std::string_view name(std::int32_t index) const
    {
        return std::string_view(bytes_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
    }
    std::int32_t count() const { return static_cast<std::int32_t>(offsets_.size() - 1); }

    // Frees the look-up index and spare capacity; intern must not be called afterwards.
    void freeze();

    std::size_t byteCount() const { return bytes_.size(); }
    // Heap bytes held, capacity included.
    std::size_t memoryFootprint() const;

private:
    void grow();
    std::size_t findSlot(std::string_view name, std::uint64_t hash) const;
    static constexpr std::uint64_t emptySlot = ~std::uint64_t{0};

    std::string bytes_;
    std::vector<std::uint32_t> offsets_;
    // Open addressing; a slot holds the name's upper hash bits and its index, so most probes compare
    // no bytes and growing rehashes no names. Its size is a power of two.
    std::vector<std::uint64_t> slots_;
};

} // namespace sorvel::diskusage
