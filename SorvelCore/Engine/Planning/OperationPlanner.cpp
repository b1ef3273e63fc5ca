// Planning of a copy or move: names, no-ops, conflicts with their allowed resolutions and the counted
// totals, refusing what cannot be carried out before anything is written; the data-loss manifest, every
// existing item that the chosen resolutions would overwrite or replace, with its size; and the counts of
// local and remote trees.
#include "SorvelCore/Engine/Planning/OperationPlanner.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <sys/stat.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Helpers/NameKey.h"
#include "SorvelCore/Engine/Helpers/TreeIdentity.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {
std::string optionalText(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "?"; }

// p equals q or lies below it by whole path components.
bool isAtOrBelow(const std::string& p, const std::string& q)
{
    if (p == q) {
        return true;
    }
    const std::string prefix = q == "/" ? "/" : q + "/";
    return p.rfind(prefix, 0) == 0;
}

bool isRealFolder(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::int64_t> totalOf(const std::vector<PlannedEntry>& entries,
                                    std::optional<std::int64_t> PlannedEntry::*field)
{
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        if (entry.isNoOp) {
            continue;
        }
        if (!(entry.*field)) {
            return std::nullopt;
        }
        total += *(entry.*field);
    }
    return total;
}
FileLocation resolved(const FileLocation& location)
{
    return FileOperationEngine::resolved(location);
}

std::string logPath(const FileLocation& location)
{
    return FileOperationEngine::logPath(location);
}
} // namespace

std::string OperationPlanner::Names::key(const std::string& name) const
{
    return nameKey(name, ci);
}

std::set<std::string> OperationPlanner::Names::takenWithClaimed() const
{
    auto all = taken;
    all.insert(claimed.begin(), claimed.end());
    return all;
}

OperationPlan OperationPlanner::plan(const OperationRequest& request) const
{
    const auto destination = resolved(request.destinationDirectory);
    std::vector<std::string> sourcePaths;
    for (const auto& source : request.sources) {
        sourcePaths.push_back(logPath(source.location));
    }
    auto action = SorvelLogger::shared().begin("operation.plan", LogCategory::fileOps,
                                               {{"kind", std::string(rawValue(request.kind))},
                                                {"destination", logPath(destination)},
                                                {"count", std::to_string(request.sources.size())},
                                                {"sources", logPaths(sourcePaths, 20)}});
    try {
        if (request.sources.empty()) {
            throw OperationError::nothingToDo();
        }
        OperationPlan plan{request, entries(request, destination), std::nullopt, std::nullopt};
        plan.totalBytes = totalOf(plan.entries, &PlannedEntry::byteCount);
        plan.totalItems = totalOf(plan.entries, &PlannedEntry::itemCount);
        std::size_t noOps = 0;
        for (const auto& entry : plan.entries) {
            noOps += entry.isNoOp ? 1 : 0;
        }
        action->succeed({{"entries", std::to_string(plan.entries.size())},
                         {"conflicts", std::to_string(plan.conflicts().size())},
                         {"noOps", std::to_string(noOps)},
                         {"totalBytes", optionalText(plan.totalBytes)},
                         {"totalItems", optionalText(plan.totalItems)}});
        return plan;
    } catch (...) {
        action->fail(std::current_exception());
        throw;
    }
}

std::vector<PlannedEntry> OperationPlanner::entries(const OperationRequest& request,
                                                    const FileLocation& destination) const
{
    auto destinationProvider = engine_.provider(destination);
    auto folder = destinationProvider->stat(destination);
    if (!isDirectoryLike(folder.kind) && !folder.isNavigable()) {
        throw SorvelError::notADirectory(destination.path());
    }
    auto listing = destinationProvider->list(destination, true);
    Names names;
    names.ci = FileOperationEngine::isCaseInsensitive(destination);
    for (const auto& item : listing) {
        names.existing.try_emplace(names.key(item.name), item);
        names.taken.insert(item.name);
    }
    // Every custom name is checked before any tree is counted.
    for (const auto& [location, custom] : request.destinationNames) {
        FileNameValidator::validate(custom);
    }
    std::vector<PlannedEntry> entries;
    for (const auto& source : request.sources) {
        entries.push_back(entry(request, source, destination, names));
    }
    return entries;
}

PlannedEntry OperationPlanner::entry(const OperationRequest& request, const FileItem& source,
                                     const FileLocation& destination, Names& names) const
{
    const auto sourceLocation = resolved(source.location);
    std::string name = source.name;
    auto custom = request.destinationNames.find(source.location);
    if (custom == request.destinationNames.end()) {
        custom = request.destinationNames.find(sourceLocation);
    }
    if (custom != request.destinationNames.end()) {
        FileNameValidator::validate(custom->second);
        name = custom->second;
    }
    const auto key = [&names](const std::string& text) { return names.key(text); };
    const bool renamed = key(name) != key(source.name);
    const bool sameProvider = sourceLocation.sameProvider(destination);
    const auto parentPath = sourceLocation.parent() ? sourceLocation.parent()->path() : std::string();
    const bool sameParent = sameProvider && key(parentPath) == key(destination.path());

    if (sameProvider) {
        if (isDirectoryLike(source.kind) || source.isNavigable()) {
            bool inside = isAtOrBelow(key(destination.path()), key(sourceLocation.path()));
            // Path text cannot see through links and bind mounts; the real chain of parents can.
            if (!inside && sourceLocation.isLocal() && isRealFolder(sourceLocation.path())) {
                inside = TreeIdentity::isAtOrInside(destination.path(), sourceLocation.path());
            }
            if (inside) {
                throw OperationError::destinationInsideSource(source.name, sourceLocation.path());
            }
        }
        if (request.kind == FileOperationKind::move && sameParent && !renamed) {
            return {sourceLocation, source, sourceLocation, std::nullopt, true, 0, 0};
        }
    }

    std::optional<ConflictInfo> clash;
    if (request.kind == FileOperationKind::copy && sameParent && !renamed) {
        name = NameUtil::unique(name, names.takenWithClaimed(), names.ci);
    } else if (names.claimed.contains(key(name))) {
        name = NameUtil::unique(name, names.takenWithClaimed(), names.ci);
    } else if (auto other = names.existing.find(key(name)); other != names.existing.end()) {
        clash = conflict(source, other->second, sameProvider, sourceLocation, names);
    }
    names.claimed.insert(key(name));
    names.taken.insert(name);

    auto stats = treeStats(source);
    PlannedEntry entry{sourceLocation, source, destination.appending(name), std::move(clash), false,
                       std::nullopt, std::nullopt};
    if (stats) {
        entry.itemCount = stats->items;
        entry.byteCount = stats->bytes;
    }
    return entry;
}

ConflictInfo OperationPlanner::conflict(const FileItem& source, const FileItem& other, bool sameProvider,
                                        const FileLocation& sourceLocation, const Names& names)
{
    std::vector<ConflictResolution> allowed{ConflictResolution::replace, ConflictResolution::skip,
                                            ConflictResolution::keepBoth};
    if (source.kind == FileKind::directory && other.kind == FileKind::directory) {
        allowed.push_back(ConflictResolution::merge);
    }
    if (sameProvider) {
        auto otherPath = names.key(resolved(other.location).path());
        auto prefix = otherPath == "/" ? otherPath : otherPath + "/";
        if (names.key(sourceLocation.path()).rfind(prefix, 0) == 0) {
            std::erase(allowed, ConflictResolution::replace);
            std::erase(allowed, ConflictResolution::merge);
        }
    }
    return ConflictInfo{source, other, std::move(allowed), FileOperationEngine::isNewer(other, source)};
}

DataLossManifest OperationPlanner::manifest(const OperationPlan& plan, const Resolutions& resolutions) const
{
    const auto destination = resolved(plan.request.destinationDirectory);
    auto action = SorvelLogger::shared().begin("operation.manifest", LogCategory::fileOps,
                                               {{"destination", logPath(destination)},
                                                {"conflicts", std::to_string(plan.conflicts().size())},
                                                {"resolutions", FileOperationEngine::describe(resolutions)}});
    try {
        const bool ci = FileOperationEngine::isCaseInsensitive(destination);
        DataLossManifest manifest;
        for (const auto& entry : plan.entries) {
            if (entry.isNoOp || !entry.conflict) {
                continue;
            }
            auto chosen = resolutions.find(entry.id);
            if (chosen == resolutions.end()) {
                continue;
            }
            if (chosen->second == ConflictResolution::replace) {
                manifest.entries.push_back(loss(entry.conflict->existing, entry.conflict->source));
            } else if (chosen->second == ConflictResolution::merge) {
                auto found = mergeLoss(resolved(entry.conflict->source.location),
                                       resolved(entry.conflict->existing.location), ci);
                manifest.entries.insert(manifest.entries.end(), found.begin(), found.end());
            }
        }
        action->succeed({{"entries", std::to_string(manifest.entries.size())},
                         {"bytes", std::to_string(manifest.totalBytes())},
                         {"items", std::to_string(manifest.totalItems())}});
        return manifest;
    } catch (...) {
        action->fail(std::current_exception());
        throw;
    }
}

DataLossEntry OperationPlanner::loss(const FileItem& existing, const FileItem& incoming) const
{
    const auto location = resolved(existing.location);
    if (isDirectoryLike(existing.kind)) {
        auto stats = treeStats(existing);
        if (!stats) {
            return {location, DataLossKind::replacedFolder(0), 0};
        }
        return {location, DataLossKind::replacedFolder(std::max<std::int64_t>(0, stats->items - 1)), stats->bytes};
    }
    return {location, DataLossKind::overwrittenFile(FileOperationEngine::isNewer(existing, incoming)),
            existing.size.value_or(0)};
}

std::vector<DataLossEntry> OperationPlanner::mergeLoss(const FileLocation& source, const FileLocation& target,
                                                       bool ci) const
{
    auto sourceItems = engine_.provider(source)->list(source, true);
    auto targetItems = engine_.provider(target)->list(target, true);
    std::unordered_map<std::string, FileItem> byKey;
    for (const auto& item : targetItems) {
        byKey.insert_or_assign(nameKey(item.name, ci), item);
    }
    std::vector<DataLossEntry> losses;
    // The merge lets only the first of case twins take their one place; the second replaces nothing.
    std::unordered_set<std::string> claimed;
    for (const auto& entry : sourceItems) {
        checkCancellation();
        const auto key = nameKey(entry.name, ci);
        if (!claimed.insert(key).second) {
            continue;
        }
        auto match = byKey.find(key);
        if (match == byKey.end()) {
            continue;
        }
        if (entry.kind == FileKind::directory && match->second.kind == FileKind::directory) {
            auto inner = mergeLoss(resolved(entry.location), resolved(match->second.location), ci);
            losses.insert(losses.end(), inner.begin(), inner.end());
        } else {
            losses.push_back(loss(match->second, entry));
        }
    }
    return losses;
}

std::optional<OperationPlanner::TreeStats> OperationPlanner::treeStats(const FileItem& item) const
{
    if (!isDirectoryLike(item.kind)) {
        return TreeStats{1, item.size.value_or(0)};
    }
    auto location = resolved(item.location);
    if (!location.isRemote()) {
        return offload([path = location.path()] { return localTreeStats(path); });
    }
    return remoteTreeStats(location);
}

std::optional<OperationPlanner::TreeStats> OperationPlanner::remoteTreeStats(const FileLocation& root) const
{
    auto source = engine_.provider(root);
    std::vector<FileLocation> stack{root};
    TreeStats stats{1, 0};
    while (!stack.empty()) {
        auto folder = stack.back();
        stack.pop_back();
        checkCancellation();
        std::vector<FileItem> entries;
        try {
            entries = source->list(folder, true);
        } catch (...) {
            auto error = std::current_exception();
            if (isCancellation(error)) {
                throw;
            }
            Log::info(LogCategory::fileOps, "Totals unknown: a remote folder cannot be listed",
                      LogParams{{"path", logPath(folder)}, {"error", SorvelErrors::wrap(error, folder.path()).errorDescription()}});
            return std::nullopt;
        }
        for (const auto& entry : entries) {
            if (++stats.items > FileOperationEngine::remoteCountLimit) {
                return std::nullopt;
            }
            if (isDirectoryLike(entry.kind)) {
                stack.push_back(entry.location);
            } else {
                stats.bytes += entry.size.value_or(0);
            }
        }
    }
    return stats;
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

OperationPlanner::TreeStats OperationPlanner::localTreeStats(const std::string& path)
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

} // namespace sorvel::core
