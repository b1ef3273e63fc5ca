// The steps that carry single items and batches into a folder: within one provider item by item,
// through a server's transfer service, and the setting aside of an item that is being replaced.
// The next stage of the engine deepens these steps (put-back from the Trash, cross-provider relays,
// the removal of moved originals by its own stage); their contract with the callers stays.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <algorithm>
#include <set>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

namespace {
bool anyFatal(const std::vector<TransferIssue>& issues)
{
    return std::any_of(issues.begin(), issues.end(), [](const auto& issue) { return issue.isFatal; });
}
} // namespace

FileOperationEngine::SetAside FileOperationEngine::removeForReplace(const FileLocation& existing,
                                                                    ExecState& state) const
{
    auto owner = provider(existing);
    if (owner->capabilities().contains(ProviderCapabilities::trash)) {
        if (auto inTrash = owner->moveToTrash(existing)) {
            TrashPair pair{existing, *inTrash};
            state.trashed.push_back(pair);
            return {pair, std::nullopt, existing};
        }
    }
    // Without a Trash the item waits under a hidden name beside its place, so that nothing is destroyed
    // before the new item has arrived; it is deleted for good only then.
    auto parent = existing.parent().value_or(existing);
    auto staged = parent.appending(".sorvel-replace-" + uuidText(QUuid::createUuid()));
    owner->move(existing, staged);
    return {std::nullopt, staged, existing};
}

void FileOperationEngine::commitReplace(const SetAside& aside, ExecState& state) const noexcept
{
    if (!aside.staged) {
        return;
    }
    try {
        provider(*aside.staged)->removeItem(*aside.staged);
        Log::notice(LogCategory::fileOps, "No Trash on the volume: replaced item deleted",
                    LogParams{{"path", logPath(aside.original)}});
        state.notes.push_back(L("\u201c%@\u201d was replaced permanently (no Trash on that volume).", aside.original.name()));
    } catch (...) {
        Log::warning(LogCategory::fileOps, "Replaced item left under its hidden name",
                     LogParams{{"path", logPath(*aside.staged)}}, std::current_exception());
    }
}

void FileOperationEngine::putBack(const SetAside& aside, ExecState& state) const noexcept
{
    std::optional<FileLocation> from = aside.trashed ? std::optional(aside.trashed->inTrash) : aside.staged;
    if (!from) {
        return;
    }
    try {
        auto owner = provider(aside.original);
        if (owner->exists(aside.original)) {
            return;
        }
        owner->move(*from, aside.original);
        if (aside.trashed) {
            std::erase(state.trashed, *aside.trashed);
        }
        Log::info(LogCategory::fileOps, "Replaced item put back", LogParams{{"path", logPath(aside.original)}});
    } catch (...) {
        Log::warning(LogCategory::fileOps,
                     aside.trashed ? "Replaced item left in the Trash" : "Replaced item left under its hidden name",
                     LogParams{{"path", logPath(aside.original)}}, std::current_exception());
    }
}

void FileOperationEngine::transferItem(const BatchItem& item, const FileLocation& into, FileOperationKind kind,
                                       FileProvider& provider, ExecState& state, ProgressReporter& reporter,
                                       bool topLevel) const
{
    const auto destination = into.appending(item.name);
    const auto items = item.items.value_or(1);
    reporter.setFile(item.name);
    auto unit = reporter.beginUnit();
    const auto mark = state.reportedCount();
    auto progress = [&reporter, unit](std::int64_t bytes) { reporter.unitBytes(unit, bytes); };

    for (;;) {
        const auto attemptMark = state.reportedCount();
        try {
            std::optional<SetAside> aside;
            if (item.replacing) {
                aside = removeForReplace(*item.replacing, state);
            }
            bool viaCopy = false;
            try {
                if (kind == FileOperationKind::move && !forceCopyDeleteMoves_ && !movesByCopy(item.source, destination)) {
                    provider.move(item.source, destination);
                } else {
                    provider.copy(item.source, destination, progress);
                    viaCopy = kind == FileOperationKind::move;
                }
            } catch (...) {
                if (aside) {
                    putBack(*aside, state);
                }
                throw;
            }
            if (aside) {
                commitReplace(*aside, state);
            }
            bool originalGone = kind == FileOperationKind::move;
            if (viaCopy) {
                // The copy stands whatever happens to the original; a move whose original stays is a copy.
                for (;;) {
                    try {
                        provider.removeItem(item.source);
                        break;
                    } catch (...) {
                        if (!absorb(std::current_exception(), TransferIssue::Stage::removeSource, item.source,
                                    destination, static_cast<int>(items))) {
                            originalGone = false;
                            break;
                        }
                        checkpoint();
                    }
                }
            }
            if (originalGone) {
                state.moved.push_back({item.source, destination});
            } else {
                state.copied.push_back(destination);
            }
            if (topLevel) {
                state.created.push_back(destination);
            }
            break;
        } catch (...) {
            auto error = std::current_exception();
            bool retry = false;
            try {
                if (anyFatal(state.reportedSince(attemptMark))) {
                    std::rethrow_exception(error);
                }
                retry = absorb(error, TransferIssue::Stage::writeDestination, item.source, destination,
                               static_cast<int>(items));
                if (retry) {
                    checkpoint();
                }
            } catch (...) {
                reporter.endUnit(unit, 0, 0);
                throw;
            }
            if (!retry) {
                break;
            }
        }
    }
    reporter.endUnit(unit, item.bytes, items);
    state.addCompleted(item.bytes, items, state.reportedSince(mark));
}

bool FileOperationEngine::transferLocalSMBBatch(const std::vector<BatchItem>&, const FileLocation&,
                                                FileOperationKind, FileProvider&, ExecState&, ProgressReporter&,
                                                bool) const
{
    // The direct network copy onto SMB mounts belongs to the network-share layer; until it is there the
    // run is declined and goes item by item.
    return false;
}

void FileOperationEngine::transferRemote(const std::vector<BatchItem>& items, const FileLocation& into,
                                         FileOperationKind kind, ExecState& state, ProgressReporter& reporter,
                                         bool topLevel) const
{
    if (items.empty()) {
        return;
    }
    const bool upload = into.isRemote();
    const auto& first = items.front();
    if (upload && first.source.isRemote()) {
        // Server to server goes through a local relay folder, which the next stage of the engine adds.
        throw SorvelError::unsupported("transfer between two servers");
    }
    const auto server = upload ? *into.serverID() : *first.source.serverID();
    auto service = transferFor_ ? transferFor_(server) : nullptr;
    if (!service) {
        throw OperationError::noTransfer(uuidText(server));
    }

    std::optional<SetAside> aside;
    if (!upload && first.replacing) {
        aside = removeForReplace(*first.replacing, state);
    }
    std::vector<TransferItem> units;
    std::optional<std::int64_t> bytes = 0;
    std::int64_t count = 0;
    for (const auto& item : items) {
        units.emplace_back(item.source.path(), item.name,
                           item.replacing ? ConflictResolution::replace : ConflictResolution::skip);
        bytes = bytes && item.bytes ? std::optional(*bytes + *item.bytes) : std::nullopt;
        count += item.items.value_or(1);
    }
    reporter.setFile(first.name);
    auto unit = reporter.beginUnit();
    const auto mark = state.reportedCount();
    TransferReport report;
    try {
        auto progress = [&reporter, unit](const TransferProgress& p) { reporter.unitBytes(unit, p.bytesDone); };
        report = upload ? service->upload(units, into.path(), progress) : service->download(units, into.path(), progress);
    } catch (...) {
        if (aside) {
            putBack(*aside, state);
        }
        reporter.endUnit(unit, 0, 0);
        throw;
    }

    std::set<std::string> arrived(report.createdTopLevelPaths.begin(), report.createdTopLevelPaths.end());
    for (const auto& item : items) {
        const auto destination = into.appending(item.name);
        const bool came = arrived.contains(destination.path());
        if (aside && &item == &first) {
            came ? commitReplace(*aside, state) : putBack(*aside, state);
        }
        if (!came) {
            continue;
        }
        bool originalGone = false;
        if (kind == FileOperationKind::move) {
            try {
                provider(item.source)->removeItem(item.source);
                originalGone = true;
            } catch (...) {
                absorb(std::current_exception(), TransferIssue::Stage::removeSource, item.source, destination,
                       static_cast<int>(item.items.value_or(1)));
            }
        }
        if (originalGone) {
            state.moved.push_back({item.source, destination});
        } else {
            state.copied.push_back(destination);
        }
        if (topLevel) {
            state.created.push_back(destination);
        }
    }
    state.notes.insert(state.notes.end(), report.notes.begin(), report.notes.end());
    reporter.endUnit(unit, report.bytes, count);
    state.addCompleted(bytes, count, state.reportedSince(mark));
}

} // namespace sorvel::core
