// Where each top-level item of an upload goes and what happens to whatever already stands there:
// the lookups of the existing destinations, the plan that applies each item's conflict answer, and the
// questions the uploaders ask of one planned item.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"
#include "SorvelSFTP/Upload/LocalScanner.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class SFTPConnection;
class TransferRecovery;

struct PlannedItem {
    ScannedItem scanned;
    // The destination folder, one "/", then the destination name (or the fresh one of keep-both).
    std::string remotePath;
    // What an lstat found at `remotePath` when the plan was made; always absent for keep-both.
    std::optional<SFTPAttributes> existing;
    ConflictResolution resolution = ConflictResolution::skip;

    const LocalEntry& root() const { return scanned.entries.front(); }
    // `remotePath` for the root, else `remotePath` joined with the entry's sub path.
    std::string remotePathFor(const LocalEntry& entry) const;
    std::string localPathFor(const std::string& subPath) const;
    // Entries and bytes of the item below `subPath`, from the transfer's index (keyed by `remotePath`);
    // one entry of 0 bytes for a sub path the item does not hold.
    SubtreeIndex::Size subtree(const std::string& subPath, SubtreeIndex& index) const;
    // A folder merged into a folder that stands there.
    bool mergesIntoExistingDirectory() const;
    // Whether what stands at `remotePath` has to go before the item is written.
    bool mustRemoveExisting() const;
    // A merge whose root and the existing item are of the other kind (a folder and a file or link):
    // the existing item is never removed for it.
    bool mergeMeetsOtherKind() const;
};

struct UploadPlan {
    std::string destination;
    std::vector<PlannedItem> items;

    std::int64_t totalEntries() const;
    std::int64_t totalBytes() const;
};

// Item index in the scan to what stands at its destination; every index is present.
using ExistingMap = std::map<std::size_t, std::optional<SFTPAttributes>>;

// lstat of every top-level destination, up to `concurrency` at once (one after another below 2). Throws
// the first failure other than "no such file".
ExistingMap lookupExisting(SFTPConnection& conn, const LocalScan& scan, const std::string& destination,
                           std::int64_t concurrency);

// Applies each item's resolution: skip leaves a taken name out with a note, keep-both takes a fresh name
// against one listing of the folder and the names planned so far, replace and merge keep what was found.
// The later of two items with one name and replace or merge is reported through the recovery and left
// out. Throws for an invalid destination name and a failed listing.
UploadPlan makePlan(SFTPConnection& conn, const LocalScan& scan, const std::string& destination,
                    const ExistingMap& existing, std::vector<std::string>& notes, ActionToken& token,
                    TransferRecovery& recovery);

} // namespace sorvel::sftp
