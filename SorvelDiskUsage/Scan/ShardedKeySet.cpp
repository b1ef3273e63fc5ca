// Each insert touches one shard under its own lock; the size is only read once the scan is over.
#include "SorvelDiskUsage/Scan/ShardedKeySet.h"

namespace sorvel::diskusage {

bool ShardedKeySet::insert(const FileKey& key)
{
    Shard& shard = shards_[shardIndex(key.id)];
    std::lock_guard guard(shard.lock);
    return shard.set.insert(key).second;
}

std::size_t ShardedKeySet::size() const
{
    std::size_t total = 0;
    for (const auto& shard : shards_) {
        std::lock_guard guard(shard.lock);
        total += shard.set.size();
    }
    return total;
}

} // namespace sorvel::diskusage
