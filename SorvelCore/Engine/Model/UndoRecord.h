// How to reverse one operation: a typed record per kind of step, composed when one operation did
// several kinds of things. Undo consumes it and produces the record of the redo.
#pragma once

#include <map>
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

struct TrashPair {
    FileLocation original;
    FileLocation inTrash;
    bool operator==(const TrashPair&) const = default;
};

// {"from":…,"to":…} and {"original":…,"inTrash":…}; a missing key fails to decode.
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
    std::vector<TrashPair> trashPairs;
    // renamed: from and to; createdFolder and archived: the folder or archive in `to`.
    FileLocation from;
    FileLocation to;
    // Keyed by path text.
    std::map<std::string, std::vector<FinderTag>> previousTags;
    std::map<std::string, std::string> previousQuarantine;
    std::vector<UndoRecord> parts;

    static UndoRecord copied(std::vector<FileLocation> created);
    static UndoRecord moved(std::vector<MovePair> pairs);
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
