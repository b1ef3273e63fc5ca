// How to reverse one operation: a typed record per kind of step, composed when one operation did
// several kinds of things. Undo consumes it and produces the record of the redo.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Model/FinderTag.h"

namespace sorvel::core {

struct MovePair {
    FileLocation from;
    FileLocation to;
    bool operator==(const MovePair&) const = default;
};

// What tells one entry of the desktop Trash from a later one under the same name: its deletion date as
// its ".trashinfo" records it, and the device, inode and change time (nanoseconds since 1970, which
// the move into the Trash set) of the trashed item. An inode number freed by emptying the Trash may come
// back; the change time of the move does not.
struct TrashEntryIdentity {
    std::string deletionDate;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    bool operator==(const TrashEntryIdentity&) const = default;
};

struct TrashPair {
    TrashPair() = default;
    TrashPair(FileLocation original, FileLocation inTrash, std::optional<TrashEntryIdentity> entry = std::nullopt)
        : original(std::move(original)), inTrash(std::move(inTrash)), entry(std::move(entry))
    {
    }

    FileLocation original;
    FileLocation inTrash;
    // Known for an item of the local disks' Trash; undoing restores only the entry that matches it.
    std::optional<TrashEntryIdentity> entry;
    // Two pairs name the same trashing when both places agree; the identity only guards the undo.
    bool operator==(const TrashPair& other) const
    {
        return original == other.original && inTrash == other.inTrash;
    }
};

// {"from":…,"to":…} and {"original":…,"inTrash":…} with "deletionDate", "device" and "inode" when the
// entry is known; a missing place key fails to decode.
void to_json(nlohmann::json& j, const MovePair& pair);
void from_json(const nlohmann::json& j, MovePair& pair);
void to_json(nlohmann::json& j, const TrashPair& pair);
void from_json(const nlohmann::json& j, TrashPair& pair);

struct UndoRecord {
    enum class Kind { copied, moved, renamed, trashed, createdFolder, tagsChanged, quarantineRemoved, archived, composite };

    Kind kind = Kind::composite;
    // copied: the created top-level items.
    std::vector<FileLocation> created;
    std::vector<MovePair> movePairs;
    // moved: folders this step removes once its moves have left them empty (folders an undo had to make
    // again for the items it moved back, which the redo takes away as the first run did).
    std::vector<FileLocation> emptiedFolders;
    std::vector<TrashPair> trashPairs;
    // renamed: from and to; createdFolder and archived: the folder or archive in `to`.
    FileLocation from;
    FileLocation to;
    // Keyed by path text.
    std::map<std::string, std::vector<FinderTag>> previousTags;
    std::map<std::string, std::string> previousQuarantine;
    std::vector<UndoRecord> parts;

    static UndoRecord copied(std::vector<FileLocation> created);
    static UndoRecord moved(std::vector<MovePair> pairs, std::vector<FileLocation> emptiedFolders = {});
    static UndoRecord renamed(FileLocation from, FileLocation to);
    static UndoRecord trashed(std::vector<TrashPair> pairs);
    static UndoRecord createdFolder(FileLocation folder);
    static UndoRecord tagsChanged(std::map<std::string, std::vector<FinderTag>> previous);
    static UndoRecord quarantineRemoved(std::map<std::string, std::string> previous);
    static UndoRecord archived(FileLocation archive);
    static UndoRecord composite(std::vector<UndoRecord> parts);

    // Nothing to reverse; renames, new folders and archives never are.
    bool isEmpty() const;
    // For the Undo and Redo menu items.
    std::string localizedActionName() const;

    bool operator==(const UndoRecord&) const = default;
};

} // namespace sorvel::core
