// The engine's frame: construction, provider lookup, tree counting and the log text of a location.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Transfer/TransferControl.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

FileOperationEngine::FileOperationEngine(ProviderLookup providerFor, TransferLookup transferFor,
                                         bool forceCopyDeleteMoves)
    : providerFor_(std::move(providerFor)), transferFor_(std::move(transferFor)),
      forceCopyDeleteMoves_(forceCopyDeleteMoves)
{
}

std::string FileOperationEngine::defaultFolderName() { return L("untitled folder"); }

FileLocation FileOperationEngine::resolved(const FileLocation& location)
{
    return location.isApplications() ? FileLocation::local("/Applications") : location;
}

std::shared_ptr<RemoteTransferring> FileOperationEngine::transferService(const QUuid& serverID) const
{
    return transferFor_ ? transferFor_(serverID) : nullptr;
}

std::shared_ptr<FileProvider> FileOperationEngine::provider(const FileLocation& location) const
{
    auto provider = providerFor_ ? providerFor_(resolved(location)) : nullptr;
    if (!provider) {
        throw OperationError::noProvider(location.path());
    }
    return provider;
}

std::string FileOperationEngine::logPath(const FileLocation& location)
{
    switch (location.kind()) {
    case FileLocation::Kind::local:
        return location.path();
    case FileLocation::Kind::remote:
        return "sftp://" + uuidText(location.serverID().value_or(QUuid())) + location.path();
    case FileLocation::Kind::applications:
        return "applications://";
    }
    return location.path();
}

void FileOperationEngine::checkpoint()
{
    checkCancellation();
    if (auto context = TransferContext::current(); context && context->control()) {
        context->control()->waitIfPaused();
    }
}

std::optional<FileOperationEngine::TreeStats> FileOperationEngine::treeStats(const FileItem& item) const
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

std::optional<FileOperationEngine::TreeStats> FileOperationEngine::remoteTreeStats(const FileLocation& root) const
{
    auto source = provider(root);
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
            if (++stats.items > remoteCountLimit) {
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

} // namespace sorvel::core
