#include "SorvelCore/Engine/Model/UndoRecord.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

void to_json(nlohmann::json& j, const MovePair& pair) { j = {{"from", pair.from}, {"to", pair.to}}; }
void from_json(const nlohmann::json& j, MovePair& pair)
{
    j.at("from").get_to(pair.from);
    j.at("to").get_to(pair.to);
}
void to_json(nlohmann::json& j, const TrashPair& pair)
{
    j = {{"original", pair.original}, {"inTrash", pair.inTrash}};
    if (pair.entry) {
        j["deletionDate"] = pair.entry->deletionDate;
        j["device"] = pair.entry->device;
        j["inode"] = pair.entry->inode;
        j["changed"] = pair.entry->changed;
    }
}
void from_json(const nlohmann::json& j, TrashPair& pair)
{
    j.at("original").get_to(pair.original);
    j.at("inTrash").get_to(pair.inTrash);
    pair.entry.reset();
    if (j.contains("deletionDate") && j.contains("device") && j.contains("inode") && j.contains("changed")) {
        pair.entry = TrashEntryIdentity{j.at("deletionDate").get<std::string>(), j.at("device").get<std::uint64_t>(),
                                        j.at("inode").get<std::uint64_t>(), j.at("changed").get<std::int64_t>()};
    }
}

namespace {
UndoRecord ofKind(UndoRecord::Kind kind)
{
    UndoRecord record;
    record.kind = kind;
    return record;
}
} // namespace

UndoRecord UndoRecord::copied(std::vector<FileLocation> created)
{
    auto record = ofKind(Kind::copied);
    record.created = std::move(created);
    return record;
}

UndoRecord UndoRecord::moved(std::vector<MovePair> pairs, std::vector<FileLocation> emptiedFolders)
{
    auto record = ofKind(Kind::moved);
    record.movePairs = std::move(pairs);
    record.emptiedFolders = std::move(emptiedFolders);
    return record;
}

UndoRecord UndoRecord::renamed(FileLocation from, FileLocation to)
{
    auto record = ofKind(Kind::renamed);
    record.from = std::move(from);
    record.to = std::move(to);
    return record;
}

UndoRecord UndoRecord::trashed(std::vector<TrashPair> pairs)
{
    auto record = ofKind(Kind::trashed);
    record.trashPairs = std::move(pairs);
    return record;
}

UndoRecord UndoRecord::createdFolder(FileLocation folder)
{
    auto record = ofKind(Kind::createdFolder);
    record.to = std::move(folder);
    return record;
}

UndoRecord UndoRecord::tagsChanged(std::map<std::string, std::vector<FinderTag>> previous)
{
    auto record = ofKind(Kind::tagsChanged);
    record.previousTags = std::move(previous);
    return record;
}

UndoRecord UndoRecord::quarantineRemoved(std::map<std::string, std::string> previous)
{
    auto record = ofKind(Kind::quarantineRemoved);
    record.previousQuarantine = std::move(previous);
    return record;
}

UndoRecord UndoRecord::archived(FileLocation archive)
{
    auto record = ofKind(Kind::archived);
    record.to = std::move(archive);
    return record;
}

UndoRecord UndoRecord::composite(std::vector<UndoRecord> parts)
{
    auto record = ofKind(Kind::composite);
    record.parts = std::move(parts);
    return record;
}

bool UndoRecord::isEmpty() const
{
    switch (kind) {
    case Kind::copied:
        return created.empty();
    case Kind::moved:
        return movePairs.empty();
    case Kind::trashed:
        return trashPairs.empty();
    case Kind::tagsChanged:
        return previousTags.empty();
    case Kind::quarantineRemoved:
        return previousQuarantine.empty();
    case Kind::renamed:
    case Kind::createdFolder:
    case Kind::archived:
        return false;
    case Kind::composite:
        return std::all_of(parts.begin(), parts.end(), [](const auto& part) { return part.isEmpty(); });
    }
    return true;
}

std::string UndoRecord::localizedActionName() const
{
    switch (kind) {
    case Kind::copied:
        return L("Copy");
    case Kind::moved:
        return L("Move");
    case Kind::renamed:
        return L("Rename");
    case Kind::trashed:
        return L("Move to Trash");
    case Kind::createdFolder:
        return L("New Folder");
    case Kind::tagsChanged:
        return L("Tags");
    case Kind::quarantineRemoved:
        return L("Remove Quarantine");
    case Kind::archived:
        return L("Compress");
    case Kind::composite:
        return parts.empty() ? L("Operation") : parts.back().localizedActionName();
    }
    return L("Operation");
}

} // namespace sorvel::core
