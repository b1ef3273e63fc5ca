/*
 * Turns a scan into the list of items to upload, each with its remote path and whatever was found
 * there. lookupExisting() runs first and its map feeds makePlan(), which settles name clashes both
 * with the server and between items of the same upload. The predicates on a planned item then
 * derive from the found mode bits and the chosen resolution whether the old item is merged into,
 * removed or left alone. Totals are summed over planned items, so whatever was skipped or left out
 * does not count.
 */
#include "SorvelSFTP/Upload/UploadPlan.h"

#include <set>
#include <utility>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"

namespace sorvel::sftp {

namespace {

// The top four bits of a POSIX mode hold the file type: 0x41ED, a folder with mode 0755, masks to
// 0x4000.
constexpr std::uint32_t typeMask = 0xF000;
constexpr std::uint32_t folderType = 0x4000;
constexpr std::uint32_t fileType = 0x8000;

// Empty both when nothing stands there and when the server sent no permissions, so callers that
// must tell these apart test `existing` first.
std::optional<std::uint32_t> existingType(const std::optional<SFTPAttributes>& existing)
{
    if (!existing || !existing->permissions) {
        return std::nullopt;
    }
    return *existing->permissions & typeMask;
}

} // namespace

std::string PlannedItem::remotePathFor(const LocalEntry& entry) const
{
    // An empty sub path denotes the item's root, which is the remote path itself.
    if (entry.subPath.empty()) {
        return remotePath;
    }
    return LocalScanner::joinPath(remotePath, entry.subPath);
}

std::string PlannedItem::localPathFor(const std::string& subPath) const
{
    if (subPath.empty()) {
        return scanned.item.sourcePath;
    }
    return LocalScanner::joinPath(scanned.item.sourcePath, subPath);
}

SubtreeIndex::Size PlannedItem::subtree(const std::string& subPath, SubtreeIndex& index) const
{
    // Folders and links enter the index with 0 bytes, so they add to the entry count alone.
    auto size = index.lookup(remotePath, subPath, [this] {
        std::vector<std::pair<std::string, std::int64_t>> pairs;
        pairs.reserve(scanned.entries.size());
        for (const auto& entry : scanned.entries) {
            pairs.emplace_back(entry.subPath, entry.kind == LocalEntry::Kind::file ? entry.size : 0);
        }
        return pairs;
    });
    return size.value_or(SubtreeIndex::Size{1, 0});
}

bool PlannedItem::mergesIntoExistingDirectory() const
{
    // An unknown type compares unequal to folderType, so a merge is never assumed without mode
    // bits.
    return existingType(existing) == folderType && root().kind == LocalEntry::Kind::directory &&
           resolution == ConflictResolution::merge;
}

// A file over a file is the one pairing that needs no removal whatever the resolution; a folder
// stays only when merged into. An unknown type, a link or any other kind has to go.
bool PlannedItem::mustRemoveExisting() const
{
    if (!existing) {
        return false;
    }
    auto type = existingType(existing);
    if (!type) {
        return true;
    }
    if (*type == fileType) {
        return root().kind != LocalEntry::Kind::file;
    }
    if (*type == folderType) {
        return !mergesIntoExistingDirectory();
    }
    return true;
}

// mustRemoveExisting() answers true for such a pair as well, so this has to be asked before
// anything is removed. Files and links count as one kind here: a file merged onto a link is no
// mismatch, a folder merged onto a link is. With an unknown type no mismatch is claimed.
bool PlannedItem::mergeMeetsOtherKind() const
{
    if (resolution != ConflictResolution::merge || !existing) {
        return false;
    }
    auto type = existingType(existing);
    if (!type) {
        return false;
    }
    const bool rootIsFolder = root().kind == LocalEntry::Kind::directory;
    return rootIsFolder != (*type == folderType);
}

std::int64_t UploadPlan::totalEntries() const
{
    std::int64_t total = 0;
    for (const auto& item : items) {
        total += static_cast<std::int64_t>(item.scanned.entries.size());
    }
    return total;
}

std::int64_t UploadPlan::totalBytes() const
{
    std::int64_t total = 0;
    for (const auto& item : items) {
        total += item.scanned.bytes();
    }
    return total;
}

ExistingMap lookupExisting(SFTPConnection& conn, const LocalScan& scan, const std::string& destination,
                           std::int64_t concurrency)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < scan.items.size(); ++i) {
        indices.push_back(i);
    }
    // Lookups can finish in any order, so each result carries the index of its item.
    Collector<std::pair<std::size_t, std::optional<SFTPAttributes>>> found;
    forEachBounded(indices, concurrency, [&](std::size_t i) {
        auto path = LocalScanner::joinPath(destination, scan.items[i].item.destinationName);
        found.append(std::make_pair(i, conn.lstatIfExists(path)));
    });
    ExistingMap map;
    for (auto& [index, attrs] : found.snapshot()) {
        // An absent destination is stored too, as an empty optional.
        map[index] = std::move(attrs);
    }
    return map;
}

UploadPlan makePlan(SFTPConnection& conn, const LocalScan& scan, const std::string& destination,
                    const ExistingMap& existing, std::vector<std::string>& notes, ActionToken& token,
                    TransferRecovery& recovery)
{
    UploadPlan plan{destination, {}};
    std::set<std::string> usedNames;
    // Fetched when the first keep-both item meets a taken name, then reused, so a plan without
    // such a clash costs no listing.
    std::optional<std::set<std::string>> listing;
    for (std::size_t i = 0; i < scan.items.size(); ++i) {
        const auto& scanned = scan.items[i];
        const auto& name = scanned.item.destinationName;
        FileNameValidator::validate(name);
        std::optional<SFTPAttributes> attrs;
        if (auto it = existing.find(i); it != existing.end()) {
            attrs = it->second;
        }
        // The lookups ran before any item was placed, so two items of this upload with one name
        // show up only here.
        const bool takenHere = usedNames.contains(name);
        // A free name skips the switch, so its resolution has no effect on where it goes.
        if (attrs || takenHere) {
            switch (scanned.item.resolution) {
            case ConflictResolution::skip:
                token.note("skipping existing destination", LogLevel::info, {{"name", name}});
                notes.push_back(L("Skipped “%@” (already exists).", name));
                // Continues the item loop, so nothing is planned for this item.
                continue;
            case ConflictResolution::keepBoth: {
                if (!listing) {
                    listing.emplace();
                    for (const auto& entry : conn.listDirectory(destination)) {
                        listing->insert(entry.filename);
                    }
                }
                // The listing lacks names planned in this run. If two items are both called "a"
                // and keep both, the second must also avoid the fresh name given to the first.
                std::set<std::string> taken = *listing;
                taken.insert(usedNames.begin(), usedNames.end());
                auto fresh = RemotePath::uniqueName(name, taken);
                token.note("keeping both", LogLevel::info, {{"original", name}, {"name", fresh}});
                usedNames.insert(fresh);
                // The fresh name is free by the listing, so `existing` stays empty and nothing
                // will be removed for this item.
                plan.items.push_back({scanned, LocalScanner::joinPath(destination, fresh), std::nullopt,
                                      ConflictResolution::keepBoth});
                continue;
            }
            case ConflictResolution::replace:
            case ConflictResolution::merge:
                // The first item planned under a name keeps it, even if the later one asks to
                // replace.
                if (takenHere) {
                    // Both would write one remote path, the later one over the earlier.
                    recovery.leaveOutConflict(
                        scanned.item.sourcePath, LocalScanner::joinPath(destination, name),
                        [&scanned] { return static_cast<std::int64_t>(scanned.entries.size()); });
                    continue;
                }
                break;
            }
        }
        // Reached with a free name, or with replace or merge over an item on the server; in the
        // latter case attrs goes along for the predicates to judge.
        usedNames.insert(name);
        plan.items.push_back(
            {scanned, LocalScanner::joinPath(destination, name), attrs, scanned.item.resolution});
    }
    return plan;
}

} // namespace sorvel::sftp
