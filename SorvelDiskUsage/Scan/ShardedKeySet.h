// A set of file identities shared by every worker of a scan, split into 32 shards with a lock each so
// that workers inserting at once rarely meet. The shard is chosen by Fibonacci hashing of the id.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace sorvel::diskusage {

struct FileKey {
    std::uint64_t dev = 0;
    std::uint64_t id = 0;

    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept
    {
        return static_cast<std::size_t>((key.id * 0x9E3779B97F4A7C15ull) ^ (key.dev * 0xC2B2AE3D27D4EB4Full));
    }
};

class ShardedKeySet {
public:
    static constexpr std::size_t shardCount = 32;

    // The top five bits of the id times the 64-bit Fibonacci constant.
    static std::size_t shardIndex(std::uint64_t id) { return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> 59); }

    // True when the key was new; holds only its shard's lock.
    bool insert(const FileKey& key);
    std::size_t size() const;

private:
    struct alignas(64) Shard {
        mutable std::mutex lock;
        std::unordered_set<FileKey, FileKeyHash> set;
    };
    std::array<Shard, shardCount> shards_;
};

} // namespace sorvel::diskusage
