// A fixed number of slots, each empty or holding one value, filled from several threads; read back in
// slot order without the empty ones.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace sorvel::core {

template <typename T> class ResultSlots {
public:
    explicit ResultSlots(std::size_t count) : storage_(count) {}
    void set(std::size_t index, T value)
    {
        std::lock_guard lock(mutex_);
        storage_[index] = std::move(value);
    }
    std::vector<T> values()
    {
        std::lock_guard lock(mutex_);
        std::vector<T> out;
        out.reserve(storage_.size());
        for (auto& slot : storage_)
            if (slot)
                out.push_back(*slot);
        return out;
    }

private:
    std::vector<std::optional<T>> storage_;
    std::mutex mutex_;
};

} // namespace sorvel::core
