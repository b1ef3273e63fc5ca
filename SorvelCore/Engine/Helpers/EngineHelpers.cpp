// The engine's small shared rules: log texts of undo records and resolutions, case sensitivity, which
// item is newer, the counting of a local tree, and whether a move must copy.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"

namespace sorvel::core {

std::string FileOperationEngine::describe(const UndoRecord& record)
{
    auto counted = [](const char* name, std::size_t n) { return std::string(name) + "(" + std::to_string(n) + ")"; };
    auto named = [](const char* name, const std::string& what) { return std::string(name) + "(" + what + ")"; };
    switch (record.kind) {
    case UndoRecord::Kind::copied:
        return counted("copied", record.created.size());
    case UndoRecord::Kind::moved:
        return counted("moved", record.movePairs.size());
    case UndoRecord::Kind::trashed:
        return counted("trashed", record.trashPairs.size());
    case UndoRecord::Kind::tagsChanged:
        return counted("tagsChanged", record.previousTags.size());
    case UndoRecord::Kind::quarantineRemoved:
        return counted("quarantineRemoved", record.previousQuarantine.size());
    case UndoRecord::Kind::renamed:
        return named("renamed", record.from.name() + "\u2192" + record.to.name());
    case UndoRecord::Kind::createdFolder:
        return named("createdFolder", record.to.name());
    case UndoRecord::Kind::archived:
        return named("archived", record.to.name());
    case UndoRecord::Kind::composite: {
        std::string text = "composite[";
        for (std::size_t i = 0; i < record.parts.size(); ++i) {
            text += (i == 0 ? "" : ",") + describe(record.parts[i]);
        }
        return text + "]";
    }
    }
    return {};
}

std::string FileOperationEngine::describe(const Resolutions& resolutions)
{
    std::vector<std::string> pieces;
    for (const auto& [location, resolution] : resolutions) {
        pieces.push_back(location.name() + "=" + std::string(rawValue(resolution)));
    }
    std::sort(pieces.begin(), pieces.end());
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        text += (i == 0 ? "" : ",") + pieces[i];
    }
    return text;
}

bool FileOperationEngine::isCaseInsensitive(const FileLocation& location)
{
    if (location.isRemote()) {
        return false;
    }
    return VolumeCaseSensitivity::isCaseInsensitive(resolved(location).path());
}

bool FileOperationEngine::isNewer(const FileItem& item, const FileItem& other)
{
    if (!item.modified) {
        return false;
    }
    return !other.modified || *item.modified > *other.modified;
}

FileOperationEngine::TreeStats FileOperationEngine::localTreeStats(const std::string& path)
{
    TreeStats stats{1, 0};
    std::vector<std::string> folders{path};
    bool isRoot = true;
    while (!folders.empty()) {
        std::string folder = std::move(folders.back());
        folders.pop_back();
        // Each folder is read whole and closed before its children are visited, so no descriptor stays
        // open per level.
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(std::move(name));
                }
            }
            ::closedir(dir);
        } else if (isRoot) {
            return stats;
        }
        isRoot = false;
        std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const auto& name : names) {
            stats.items += 1;
            std::string child = prefix + name;
            struct stat info {};
            if (::lstat(child.c_str(), &info) != 0) {
                continue;
            }
            if (S_ISREG(info.st_mode)) {
                stats.bytes += info.st_size;
            } else if (S_ISDIR(info.st_mode)) {
                folders.push_back(std::move(child));
            }
        }
    }
    return stats;
}

bool FileOperationEngine::movesByCopy(const FileLocation& source, const FileLocation& destination)
{
    if (!source.isLocal() || !destination.isLocal()) {
        return false;
    }
    auto parent = destination.parent();
    if (!parent) {
        return false;
    }
    struct stat from {};
    struct stat to {};
    if (::lstat(source.path().c_str(), &from) != 0 || ::stat(parent->path().c_str(), &to) != 0) {
        return false;
    }
    return from.st_dev != to.st_dev;
}

} // namespace sorvel::core
