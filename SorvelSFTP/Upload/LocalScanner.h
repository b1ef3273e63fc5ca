// The scan of an upload's local sources: every source and everything below it as a list of entries
// with what lstat reports, in depth-first pre-order with names sorted as the remote walk sorts them.
// Links are never followed and special files are left out. When the transfer goes on after errors,
// every step goes through the transfer's recovery and every file and folder is probed for read access
// up front, so unreadable items are reported and left out before any byte is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Transfer/TransferTypes.h"

namespace sorvel::sftp {

class TransferRecovery;

struct LocalEntry {
    enum class Kind { file, directory, symlink };

    Kind kind = Kind::file;
    std::string localPath;
    // The source's last component, then "/" and each name below it.
    std::string displayPath;
    // Relative to the source, names joined by "/"; empty for the source itself.
    std::string subPath;
    std::int64_t depth = 0;
    // st_size of a regular file; 0 for folders and links.
    std::int64_t size = 0;
    // st_mode & 07777.
    std::uint32_t permissions = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::int64_t atimeSeconds = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    // The text stored in a link, not resolved.
    std::optional<std::string> linkTarget;
    // Where the scan found the item: an open that later finds another file at the path refuses it.
    // Not part of the entry's equality or hash.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The thirteen fields above `device`, in order.
    bool operator==(const LocalEntry& other) const;
};

std::string_view rawValue(LocalEntry::Kind kind); // "file", "directory", "symlink"
std::optional<LocalEntry::Kind> localEntryKindFromRaw(std::string_view raw);

struct ScannedItem {
    TransferItem item;
    // Never empty: the source itself first (depth 0), then its descendants.
    std::vector<LocalEntry> entries;

    // The sizes of the file entries.
    std::int64_t bytes() const;
    bool operator==(const ScannedItem&) const = default;
};

struct LocalScan {
    // The scanned sources in input order; one whose scan failed and was reported is absent.
    std::vector<ScannedItem> items;
    // Special files met inside scanned folders, in the order met.
    std::vector<std::string> skipped;

    std::int64_t totalBytes() const;
    std::int64_t totalEntries() const;
};

namespace LocalScanner {

// Throws CancellationError when the task is cancelled, and the first failure where failures are not
// absorbed. `destination` only names the remote counterpart of each item in the issues reported.
LocalScan scan(const std::vector<TransferItem>& items, const std::optional<std::string>& destination,
               TransferRecovery* recovery);

// A child's path: one "/" between the folder and the name.
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace LocalScanner

} // namespace sorvel::sftp

template <> struct std::hash<sorvel::sftp::LocalEntry> {
    std::size_t operator()(const sorvel::sftp::LocalEntry& entry) const noexcept;
};
