/*
 * Keeps the tallies that the tasks of a transfer update side by side, with a mutex around each
 * access to them. File bytes pass through a sum for the current attempt and a high mark across
 * attempts, so bytes sent again by a retry are not counted twice. Paths are matched as exact
 * strings, except for skipped trees, where the query climbs from the path through its ancestors.
 * Subtree sizes are put in a table per key, and later lookups of that key read the kept table.
 */
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"

#include <algorithm>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::sftp {

void FileByteCounter::startAttempt()
{
    std::lock_guard lock(mutex_);
    attempt_ = 0;
}

std::int64_t FileByteCounter::add(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    attempt_ += bytes;
    // With 100 bytes counted, a retry that adds 60 gets max(0, 60 - 100) = 0. Another 70 makes its
    // sum 130, so 30 are new and counted_ rises to 130.
    std::int64_t delta = std::max<std::int64_t>(0, attempt_ - counted_);
    counted_ += delta;
    return delta;
}

std::int64_t FileByteCounter::attempt() const
{
    std::lock_guard lock(mutex_);
    return attempt_;
}

std::int64_t FileByteCounter::counted() const
{
    std::lock_guard lock(mutex_);
    return counted_;
}

void TransferOutcome::insert(const std::string& path)
{
    std::lock_guard lock(mutex_);
    created_.insert(path);
}

void TransferOutcome::erase(const std::string& path)
{
    std::lock_guard lock(mutex_);
    created_.erase(path);
}

bool TransferOutcome::contains(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return created_.contains(path);
}

std::set<std::string> TransferOutcome::created() const
{
    std::lock_guard lock(mutex_);
    return created_;
}

void SkippedTrees::insert(const std::string& path)
{
    std::lock_guard lock(mutex_);
    roots_.insert(path);
}

bool SkippedTrees::covers(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    if (roots_.empty()) {
        return false;
    }
    std::string p = path;
    for (;;) {
        if (roots_.contains(p)) {
            return true;
        }
        std::string q = RemotePath::parent(p);
        // Both tests end the climb: a root that is its own parent would otherwise loop forever
        // with the lock held.
        if (q == p || q == ".") {
            return false;
        }
        p = std::move(q);
    }
}

void Flag::set()
{
    std::lock_guard lock(mutex_);
    value_ = true;
}

bool Flag::isSet() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

void FailureFlag::record(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    if (!value_) {
        value_ = std::move(error);
    }
}

std::exception_ptr FailureFlag::error() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

SubtreeIndex::Table SubtreeIndex::build(const std::vector<std::pair<std::string, std::int64_t>>& entries)
{
    Table table;
    for (const auto& entry : entries) {
        const std::string& subPath = entry.first;
        const std::int64_t bytes = entry.second;
        auto add = [&](const std::string& key) {
            auto& size = table[key];
            size.count += 1;
            size.bytes += bytes;
        };
        add("");
        // The root key already took this entry, so going on would count it there twice.
        if (subPath.empty()) {
            continue;
        }
        // For "a/b/c" with 10 bytes the loop adds to "a" and "a/b", and the last call below adds
        // to "a/b/c".
        for (auto slash = subPath.find('/'); slash != std::string::npos; slash = subPath.find('/', slash + 1)) {
            add(subPath.substr(0, slash));
        }
        add(subPath);
    }
    return table;
}

std::optional<SubtreeIndex::Size> SubtreeIndex::lookup(const std::string& key, const std::string& subPath,
                                                       const Entries& entries)
{
    auto sizeIn = [&](const Table& table) -> std::optional<Size> {
        auto found = table.find(subPath);
        return found == table.end() ? std::nullopt : std::optional<Size>(found->second);
    };
    {
        std::lock_guard lock(mutex_);
        if (auto found = items_.find(key); found != items_.end()) {
            return sizeIn(found->second);
        }
    }
    // Two tasks that miss the same key may both build it; the later table replaces the earlier.
    Table table = build(entries());
    // Read before the table is moved from.
    auto size = sizeIn(table);
    std::lock_guard lock(mutex_);
    items_[key] = std::move(table);
    return size;
}

} // namespace sorvel::sftp
