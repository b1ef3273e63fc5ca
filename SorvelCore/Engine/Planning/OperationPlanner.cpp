// Planning of a copy or move: names, no-ops, conflicts with their allowed resolutions and the counted
// totals, refusing what cannot be carried out before anything is written.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Helpers/NameKey.h"
#include "SorvelCore/Engine/Helpers/TreeIdentity.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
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
} // namespace

OperationPlan FileOperationEngine::plan(const OperationRequest& request) const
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
        auto destinationProvider = provider(destination);
        auto folder = destinationProvider->stat(destination);
        if (!isDirectoryLike(folder.kind) && !folder.isNavigable()) {
            throw SorvelError::notADirectory(destination.path());
        }
        auto listing = destinationProvider->list(destination, true);
        const bool ci = isCaseInsensitive(destination);
        auto key = [ci](const std::string& name) { return nameKey(name, ci); };

        std::unordered_map<std::string, FileItem> existing;
        std::set<std::string> taken;
        for (const auto& item : listing) {
            existing.try_emplace(key(item.name), item);
            taken.insert(item.name);
        }
        std::unordered_set<std::string> claimed;
        auto takenWithClaimed = [&] {
            auto all = taken;
            all.insert(claimed.begin(), claimed.end());
            return all;
        };

        // Every custom name is checked before any tree is counted.
        for (const auto& [location, custom] : request.destinationNames) {
            FileNameValidator::validate(custom);
        }

        std::vector<PlannedEntry> entries;
        for (const auto& source : request.sources) {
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
                    entries.push_back({sourceLocation, source, sourceLocation, std::nullopt, true, 0, 0});
                    continue;
                }
            }

            std::optional<ConflictInfo> conflict;
            if (request.kind == FileOperationKind::copy && sameParent && !renamed) {
                name = NameUtil::unique(name, takenWithClaimed(), ci);
            } else if (claimed.contains(key(name))) {
                name = NameUtil::unique(name, takenWithClaimed(), ci);
            } else if (auto clash = existing.find(key(name)); clash != existing.end()) {
                const auto& other = clash->second;
                std::vector<ConflictResolution> allowed{ConflictResolution::replace, ConflictResolution::skip,
                                                        ConflictResolution::keepBoth};
                if (source.kind == FileKind::directory && other.kind == FileKind::directory) {
                    allowed.push_back(ConflictResolution::merge);
                }
                if (sameProvider) {
                    auto otherPath = key(resolved(other.location).path());
                    auto prefix = otherPath == "/" ? otherPath : otherPath + "/";
                    if (key(sourceLocation.path()).rfind(prefix, 0) == 0) {
                        std::erase(allowed, ConflictResolution::replace);
                        std::erase(allowed, ConflictResolution::merge);
                    }
                }
                conflict = ConflictInfo{source, other, std::move(allowed), isNewer(other, source)};
            }
            claimed.insert(key(name));
            taken.insert(name);

            auto stats = treeStats(source);
            PlannedEntry entry{sourceLocation, source, destination.appending(name), std::move(conflict), false,
                               std::nullopt, std::nullopt};
            if (stats) {
                entry.itemCount = stats->items;
                entry.byteCount = stats->bytes;
            }
            entries.push_back(std::move(entry));
        }

        OperationPlan plan{request, std::move(entries), std::nullopt, std::nullopt};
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

} // namespace sorvel::core
