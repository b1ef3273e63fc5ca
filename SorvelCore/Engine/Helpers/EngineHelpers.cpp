// The engine's small shared rules: log texts of undo records and resolutions, case sensitivity, which
// item is newer, the counting of a local tree, and whether a move must copy.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <sys/stat.h>

#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"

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

namespace {

// What one folder adds to a tree's totals, and the folders inside it.
struct FolderCount {
    std::int64_t items = 0;
    std::int64_t bytes = 0;
    std::vector<std::string> folders;
};

// Entries are examined relative to their folder, which resolves its path once; the folder is read
// and closed before any of its children is visited, so no descriptor stays open per level. False when
// the folder cannot be opened.
bool countFolder(const std::string& folder, std::vector<char>& buffer, FolderCount& count)
{
    int error = 0;
    auto fd = platform::DirectoryReader::open(folder, error);
    if (!fd) {
        return false;
    }
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    platform::DirectoryReader::forEachEntry(fd.get(), buffer, [&](const platform::LentDirectoryEntry& entry) {
        count.items += 1;
        platform::StatxRecord info;
        if (platform::DirectoryReader::walkStatAt(fd.get(), entry.name.data(), info) != 0) {
            return;
        }
        if (S_ISREG(info.mode)) {
            count.bytes += static_cast<std::int64_t>(info.size);
        } else if (S_ISDIR(info.mode)) {
            count.folders.push_back(prefix + std::string(entry.name));
        }
    });
    return true;
}

} // namespace

FileOperationEngine::TreeStats FileOperationEngine::localTreeStats(const std::string& path)
{
    TreeStats stats{1, 0};
    std::vector<char> buffer(64 * 1024);
    FolderCount root;
    if (!countFolder(path, buffer, root)) {
        return stats;
    }
    stats.items += root.items;
    stats.bytes += root.bytes;
    // Each entry costs one statx, which the kernel answers for several folders at once: the folders of
    // one depth are counted side by side.
    std::vector<std::string> level = std::move(root.folders);
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    while (!level.empty()) {
        std::vector<FolderCount> counts(level.size());
        auto countOne = [&](std::size_t i) {
            thread_local std::vector<char> ownBuffer(64 * 1024);
            countFolder(level[i], ownBuffer, counts[i]);
        };
        if (level.size() == 1) {
            countFolder(level[0], buffer, counts[0]);
        } else {
            forEachIndexConcurrently(level.size(), workers, countOne);
        }
        std::vector<std::string> next;
        for (auto& count : counts) {
            stats.items += count.items;
            stats.bytes += count.bytes;
            std::move(count.folders.begin(), count.folders.end(), std::back_inserter(next));
        }
        level = std::move(next);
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
