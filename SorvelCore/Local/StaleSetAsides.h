// The hidden items a writer leaves beside their place when it is cut short: a file or folder still being
// written (".sorvel-part-" and an upper-case UUID: a copy, a download, an extraction, an archive) and an
// existing item set aside for a replacement that did not complete (".sorvel-replace-" and an upper-case
// UUID); the names are the local-write kit's (platform::workingName). The window lists them for the
// folder it shows and offers to restore or remove them; nothing removes them on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core::StaleSetAsides {

struct Entry {
    enum class Kind {
        partialCopy,  // a file or folder whose writing did not finish; it holds only part of it
        replacedItem, // the item a replacement set aside; it may be all that holds the old data
    };
    Kind kind = Kind::partialCopy;
    FileLocation location;
    std::string name;
    bool isFolder = false;
    bool isRegularFile = false;
    std::int64_t size = 0; // of a file; 0 for a folder
    std::chrono::system_clock::time_point modified;
    // A file an upload left short under its own name (not a working name): the size it was to have,
    // and whether the local file it was copied from still stands as it was when the upload was cut.
    std::optional<std::int64_t> plannedSize;
    bool sourceUnchanged = false;
    // What tells this item from another put in its place, where the disk or the server gives it.
    std::optional<std::uint32_t> owner;
    std::optional<std::uint32_t> group;
    std::optional<std::uint32_t> mode;
    std::optional<std::uint64_t> device;
    std::optional<std::uint64_t> inode;
    bool operator==(const Entry&) const = default;
};

// The set-asides among the entries of `folder` (not below them), in name order. Blocking; throws
// SorvelError when the folder cannot be read.
std::vector<Entry> list(const std::string& folder);

// The one check before anything is done with an entry that was offered, and before it is offered
// again: `now`, what stands at its place now, is still that item (of the same type, size and
// modification time, and where both give them the same owner, group, mode, device and inode), and a
// file left short under its own name is still a regular file short of its planned size. Anything else
// (gone, changed, replaced, made whole) is no left-over any more and is never touched for one.
bool stillAsOffered(const Entry& offered, const std::optional<Entry>& now);

// What stands at a local entry's place now, described as `list` describes it (none when nothing does).
// Blocking.
std::optional<Entry> current(const Entry& offered);

} // namespace sorvel::core::StaleSetAsides
