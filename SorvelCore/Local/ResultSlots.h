// A fixed number of slots, each empty or holding one value, filled from several threads; read back in
// slot order without the empty ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sorvel::core {

// The values live in one list from the start and the empty slots are squeezed out in place at the end,
// so a listing never holds its items twice. Each slot is written by one thread at most (the slots are
// apart in memory, so no lock is needed), and read back after every writer has finished.
template <typename T> class ResultSlots {
public:
    explicit ResultSlots(std::size_t count) : storage_(count), filled_(count, 0) {}
    void set(std::size_t index, T value)
    {
        storage_[index] = std::move(value);
        filled_[index] = 1;
    }
    std::vector<T> values() &&
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < storage_.size(); ++i) {
            if (filled_[i] != 0) {
                if (kept != i) {
                    storage_[kept] = std::move(storage_[i]);
                }
                ++kept;
            }
        }
        storage_.resize(kept);
        return std::move(storage_);
    }

private:
    std::vector<T> storage_;
    std::vector<std::uint8_t> filled_;
};

} // namespace sorvel::core
