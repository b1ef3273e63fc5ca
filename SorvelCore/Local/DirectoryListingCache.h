// Recently shown folder listings in memory, per location and hidden-items switch, bounded by a number
// of folders and of items, least recently used out first; the shared cache empties itself under memory
// pressure (a PSI trigger where the kernel offers one).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::core {

class DirectoryListingCache {
public:
    DirectoryListingCache(std::size_t maxFolders, std::size_t maxItems);
    ~DirectoryListingCache();
    DirectoryListingCache(const DirectoryListingCache&) = delete;
    DirectoryListingCache& operator=(const DirectoryListingCache&) = delete;

    // 64 folders, 20,000 items, and the memory-pressure watch.
    static DirectoryListingCache& shared();

    std::optional<std::vector<FileItem>> items(const FileLocation& location, bool hidden);
    void store(const std::vector<FileItem>& items, const FileLocation& location, bool hidden);
    void remove(const FileLocation& location);
    void removeAll();
    // What the memory-pressure watch calls.
    void handleMemoryPressure() { removeAll(); }

    std::size_t itemCount() const;
    std::size_t folderCount() const;
    // Whether a pressure trigger is installed (the kernel may lack PSI).
    bool watchesMemoryPressure() const { return pressure_ != nullptr; }

private:
    struct Key {
        FileLocation location;
        bool hidden = false;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            return std::hash<FileLocation>()(key.location) * 31 + (key.hidden ? 1 : 0);
        }
    };
    class PressureWatch;

    void touch(const Key& key);
    void drop(const Key& key);
    void emptyOnMemoryPressure();

    mutable std::mutex lock_;
    std::unordered_map<Key, std::vector<FileItem>, KeyHash> entries_;
    std::vector<Key> order_;
    std::size_t itemCount_ = 0;
    const std::size_t maxFolders_;
    const std::size_t maxItems_;
    std::unique_ptr<PressureWatch> pressure_;
};

} // namespace sorvel::core
