// The small lock-guarded boxes the tasks of one transfer share: the bytes of one file already counted
// in the progress, the top-level items the transfer created, the folders whose subtree is skipped, a
// one-way flag, the first of several failures, and entry counts and bytes per subtree of an item.
// Each box has its own lock, held for one read or update and never while calling out.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sorvel::sftp {

class FileByteCounter {
public:
    // Called at the start of every attempt at the file; what earlier attempts counted stays.
    void startAttempt();
    // Adds bytes of the current attempt and answers how many of them are new to the progress: a retry
    // counts nothing until it passes what an earlier attempt already counted.
    std::int64_t add(std::int64_t bytes);
    std::int64_t attempt() const;
    std::int64_t counted() const;

private:
    mutable std::mutex mutex_;
    std::int64_t attempt_ = 0;
    std::int64_t counted_ = 0;
};

class TransferOutcome {
public:
    void insert(const std::string& path);
    // An item taken back after all: what it replaced stands there again.
    void erase(const std::string& path);
    bool contains(const std::string& path) const;
    std::set<std::string> created() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> created_;
};

class SkippedTrees {
public:
    void insert(const std::string& path);
    // Whether the remote path or one of its ancestors is a root.
    bool covers(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> roots_;
};

class Flag {
public:
    void set();
    bool isSet() const;

private:
    mutable std::mutex mutex_;
    bool value_ = false;
};

// The first failure among operations that complete out of order; later ones are dropped.
class FailureFlag {
public:
    void record(std::exception_ptr error);
    std::exception_ptr error() const;

private:
    mutable std::mutex mutex_;
    std::exception_ptr value_;
};

class SubtreeIndex {
public:
    struct Size {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        bool operator==(const Size&) const = default;
    };
    using Table = std::map<std::string, Size>;
    // The (sub path, bytes) pairs of one item, its root ("") included.
    using Entries = std::function<std::vector<std::pair<std::string, std::int64_t>>()>;

    // Each pair counts once, with its bytes, for the root, for every prefix of its sub path that ends
    // before a "/", and for the sub path itself.
    static Table build(const std::vector<std::pair<std::string, std::int64_t>>& entries);

    // The size of the subtree at `subPath` of the item `key`; the item's table is built on first use,
    // outside the lock, from `entries`. None for a sub path the item does not hold.
    std::optional<Size> lookup(const std::string& key, const std::string& subPath, const Entries& entries);

private:
    std::mutex mutex_;
    std::map<std::string, Table> items_;
};

} // namespace sorvel::sftp
