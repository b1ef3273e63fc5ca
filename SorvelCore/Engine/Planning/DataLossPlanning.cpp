// The data-loss manifest: every existing item that the chosen resolutions would overwrite or replace,
// with its size, found before anything is written.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <unordered_map>
#include <unordered_set>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Helpers/NameKey.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::core {

DataLossManifest FileOperationEngine::manifest(const OperationPlan& plan, const Resolutions& resolutions) const
{
    const auto destination = resolved(plan.request.destinationDirectory);
    auto action = SorvelLogger::shared().begin("operation.manifest", LogCategory::fileOps,
                                               {{"destination", logPath(destination)},
                                                {"conflicts", std::to_string(plan.conflicts().size())},
                                                {"resolutions", describe(resolutions)}});
    try {
        const bool ci = isCaseInsensitive(destination);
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

DataLossEntry FileOperationEngine::loss(const FileItem& existing, const FileItem& incoming) const
{
    const auto location = resolved(existing.location);
    if (isDirectoryLike(existing.kind)) {
        auto stats = treeStats(existing);
        if (!stats) {
            return {location, DataLossKind::replacedFolder(0), 0};
        }
        return {location, DataLossKind::replacedFolder(std::max<std::int64_t>(0, stats->items - 1)), stats->bytes};
    }
    return {location, DataLossKind::overwrittenFile(isNewer(existing, incoming)), existing.size.value_or(0)};
}

std::vector<DataLossEntry> FileOperationEngine::mergeLoss(const FileLocation& source, const FileLocation& target,
                                                          bool ci) const
{
    auto sourceItems = provider(source)->list(source, true);
    auto targetItems = provider(target)->list(target, true);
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

} // namespace sorvel::core
