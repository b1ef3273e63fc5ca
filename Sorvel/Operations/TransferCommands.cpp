// Copies and moves as records: the copy and move command and the retry of failed transfers. The
// engine's planning and execution run on the record's task; conflicts and the data-loss manifest are
// asked on the main thread while the task waits, and everything that touches a record goes back to
// the main thread.
#include "Sorvel/Operations/TransferCommands.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/OperationTask.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"

namespace sorvel::app {

using core::FileOperationKind;
using Kind = OperationRecord::Kind;
namespace CS = CommandSupport;

namespace {

// ---- Planning, on the record's task

struct PlannedBatch {
    core::OperationPlan plan;
    OperationCenter::Resolutions resolutions;
    FileLocation destination;
    // A retried move's sources inside the first run's items, by those items (RetryPlan::Transfer).
    std::unordered_map<FileLocation, FileLocation> emptiedUpTo;
};

// An earlier answer to a conflict that may stand without asking again.
using ReusedAnswer = std::function<std::optional<ConflictResolution>(const core::ConflictInfo&)>;
// Whether what stands in a conflict's way is an item an earlier attempt of the operation left unfinished.
using OwnLeftover = std::function<bool(const core::ConflictInfo&)>;

std::string resolutionsText(const std::vector<core::ConflictInfo>& asked,
                            const OperationCenter::Resolutions& answers)
{
    // In the order of the conflicts, so that the log never shows a hash map's order.
    std::string text;
    for (const auto& conflict : asked) {
        auto found = answers.find(conflict.source.location);
        if (found != answers.end()) {
            text += (text.empty() ? "" : ",") + std::string(rawValue(found->second));
        }
    }
    return text;
}

bool allows(const core::ConflictInfo& conflict, ConflictResolution resolution)
{
    return std::find(conflict.allowed.begin(), conflict.allowed.end(), resolution) != conflict.allowed.end();
}

// Plans the request and settles what must be settled before anything is written: the conflicts not
// answered already, then the data loss those answers cause. A dismissed sheet or a refused manifest
// cancels the operation.
PlannedBatch planBatch(const core::FileOperationEngine& engine, const core::OperationRequest& request,
                       const QPointer<QObject>& window, const ReusedAnswer& reuse, ActionToken& token,
                       const OwnLeftover& ownLeftover = {})
{
    PlannedBatch batch{engine.plan(request), {}, request.destinationDirectory, {}};
    const auto conflicts = batch.plan.conflicts();
    token.note("planned", LogLevel::info,
               {{"entries", std::to_string(batch.plan.entries.size())},
                {"conflicts", std::to_string(conflicts.size())}});
    std::vector<core::ConflictInfo> asked;
    // Replacing what an earlier attempt of this operation left short loses nothing of the user's: it
    // is neither asked about nor counted as data loss.
    std::unordered_set<FileLocation> unguarded;
    for (const auto& conflict : conflicts) {
        if (ownLeftover && allows(conflict, ConflictResolution::replace) && ownLeftover(conflict)) {
            batch.resolutions[conflict.source.location] = ConflictResolution::replace;
            unguarded.insert(conflict.source.location);
            token.note("replacing an unfinished item an earlier attempt left", LogLevel::info,
                       {{"path", conflict.existing.location.path()}});
            continue;
        }
        if (auto answer = reuse ? reuse(conflict) : std::nullopt) {
            batch.resolutions[conflict.source.location] = *answer;
        } else {
            asked.push_back(conflict);
        }
    }
    if (!asked.empty()) {
        auto answers = Questions::awaitConflicts(asked, window);
        if (!answers) {
            throw CancellationError();
        }
        // Only answers to the conflicts asked, each one the conflict allows.
        for (const auto& conflict : asked) {
            auto found = answers->find(conflict.source.location);
            if (found != answers->end() && allows(conflict, found->second)) {
                batch.resolutions[conflict.source.location] = found->second;
            }
        }
        token.note("conflicts resolved", LogLevel::info,
                   {{"resolutions", resolutionsText(asked, batch.resolutions)}});
    }
    auto guarded = batch.resolutions;
    for (const auto& source : unguarded) {
        guarded.erase(source);
    }
    const auto manifest = engine.manifest(batch.plan, guarded);
    if (!manifest.isEmpty()) {
        token.note("data loss manifest", LogLevel::notice,
                   {{"entries", std::to_string(manifest.entries.size())},
                    {"bytes", std::to_string(manifest.totalBytes())},
                    {"items", std::to_string(manifest.totalItems())}});
        if (!Questions::awaitManifest(manifest, window)) {
            throw CancellationError();
        }
    }
    return batch;
}

// The destination first; for a move, then the folder each item left.
std::vector<FileLocation> affectedFolders(FileOperationKind kind, const FileLocation& destination,
                                          const std::vector<FileItem>& sources)
{
    std::vector<FileLocation> folders{destination};
    if (kind == FileOperationKind::move) {
        auto parents = CS::parentsOf(sources);
        folders.insert(folders.end(), parents.begin(), parents.end());
    }
    return folders;
}

std::optional<QUuid> transferServer(const FileLocation& destination, const std::vector<FileLocation>& sources)
{
    if (auto server = destination.serverID()) {
        return server;
    }
    for (const auto& source : sources) {
        if (auto server = source.serverID()) {
            return server;
        }
    }
    return std::nullopt;
}

TransferWindowHooks* transferWindow()
{
    return operationServices().transferWindow;
}

// The issue an error that ends a transfer of `request` becomes; none for a cancellation, which shows
// none. Finding the source an error concerns walks every source, so a task makes it before its outcome
// goes to the main thread.
std::optional<TransferIssue> failureIssueOf(const std::exception_ptr& error,
                                            const core::OperationRequest& request)
{
    auto underlying = error;
    try {
        std::rethrow_exception(error);
    } catch (const core::OperationFailure& failure) {
        underlying = failure.underlying();
    } catch (...) {
    }
    if (isCancellation(underlying)) {
        return std::nullopt;
    }
    return core::FileOperationEngine::failureIssue(underlying, request);
}

// Runs `body`; an error it throws leaves its issue in `failure` on its way out.
template <typename Body>
auto notingFailure(std::optional<TransferIssue>& failure, const core::OperationRequest& request, Body body)
{
    try {
        return body();
    } catch (...) {
        failure = failureIssueOf(std::current_exception(), request);
        throw;
    }
}

} // namespace

// ---- Copy and move

// What the record's task settles before it plans: the request, the folders it changes and the logged
// action, read by the ending on the main thread (after the task, through the queued hop).
struct TransferCommands::TransferStart {
    core::OperationRequest request;
    std::vector<FileLocation> affected;
    std::shared_ptr<ActionToken> token;
    // What the destination selects once the transfer ends: made on the record's task, where the
    // hashing of a large copy's items holds nothing up.
    SelectedLocations created;
    // The issue of the error that ended the transfer, made on the record's task.
    std::optional<TransferIssue> failure;
};

void TransferCommands::transfer(FileOperationKind kind, std::vector<FileItem> items,
                                const FileLocation& destination, QObject* window, UndoChain* undoChain,
                                TransferOrigin origin,
                                std::unordered_map<FileLocation, std::string> destinationNames,
                                std::function<void(bool)> completion)
{
    const auto sources = FileLocation::outermost(items, &FileItem::location);
    if (sources.empty()) {
        if (completion) {
            completion(false);
        }
        return;
    }
    const bool move = kind == FileOperationKind::move;
    auto* record = new OperationRecord(OperationCenter::transferTitle(kind, sources, destination),
                                       move ? Kind::move : Kind::copy);
    record->setServerID(transferServer(destination, CS::locationsOf(sources)));
    record->setRetryOrigin(retryOriginOf(kind, sources, destination, destinationNames));
    auto start = std::make_shared<TransferStart>();
    start->token = beginTransfer(kind, sources, destination, origin);
    start->request = core::OperationRequest{kind, sources, destination, std::move(destinationNames)};
    start->affected = affectedFolders(kind, destination, sources);
    runTransfer(*record, start, origin, window, undoChain, nullptr, std::move(completion));
}

void TransferCommands::transfer(FileOperationKind kind, PendingItems items, const FileLocation& destination,
                                QObject* window, UndoChain* undoChain)
{
    if (items.count == 0 || !items.gather) {
        return;
    }
    const bool move = kind == FileOperationKind::move;
    auto* record = new OperationRecord(
        OperationCenter::transferTitle(kind, items.count,
                                       items.single ? std::optional(items.single->name) : std::nullopt,
                                       items.folder, destination),
        move ? Kind::move : Kind::copy);
    record->setServerID(destination.serverID() ? destination.serverID() : items.server);
    // Everything that walks the items (the outermost of them, the retry origin, the log line) runs on
    // the record's task, before its planning.
    auto start = std::make_shared<TransferStart>();
    auto prepare = [start, kind, destination, gather = std::move(items.gather),
                    guard = QPointer<OperationRecord>(record)] {
        const auto sources = FileLocation::outermost(gather(), &FileItem::location);
        start->token = beginTransfer(kind, sources, destination, TransferOrigin::app);
        start->request = core::OperationRequest{kind, sources, destination, {}};
        start->affected = affectedFolders(kind, destination, sources);
        postToMain([guard, origin = retryOriginOf(kind, sources, destination, {})]() mutable {
            if (guard) {
                guard->setRetryOrigin(std::move(origin));
            }
        });
        if (sources.empty()) {
            throw CancellationError();
        }
    };
    runTransfer(*record, start, TransferOrigin::app, window, undoChain, std::move(prepare), {});
}

core::RetryOrigin
TransferCommands::retryOriginOf(FileOperationKind kind, const std::vector<FileItem>& sources,
                                const FileLocation& destination,
                                const std::unordered_map<FileLocation, std::string>& destinationNames)
{
    return core::RetryOrigin{kind == FileOperationKind::move ? core::RetryOrigin::Kind::move
                                                              : core::RetryOrigin::Kind::copy,
                             sources,
                             destination,
                             destinationNames,
                             {},
                             {},
                             true};
}

std::shared_ptr<ActionToken> TransferCommands::beginTransfer(FileOperationKind kind,
                                                             const std::vector<FileItem>& sources,
                                                             const FileLocation& destination,
                                                             TransferOrigin origin)
{
    return SorvelLogger::shared().begin(kind == FileOperationKind::move ? "move" : "copy", LogCategory::fileOps,
                                        {{"count", std::to_string(sources.size())},
                                         {"destination", destination.path()},
                                         {"origin", origin == TransferOrigin::dragOut ? "dragOut" : "app"},
                                         {"sources", CS::joinedPaths(sources)}});
}

void TransferCommands::runTransfer(OperationRecord& record, const std::shared_ptr<TransferStart>& start,
                                   TransferOrigin origin, QObject* window, UndoChain* undoChain,
                                   std::function<void()> prepare, std::function<void(bool)> completion)
{
    const bool move = record.kind() == Kind::move;
    center_.insert(&record);
    if (auto* hooks = transferWindow()) {
        hooks->operationStarted(record, origin == TransferOrigin::dragOut);
    }
    auto context = center_.transferContext(record);
    auto progress = center_.progressHandler(record);
    const QString undoName = move ? L("Move") : L("Copy");
    auto engine = operationServices().engine;
    record.setProgressPhase(TransferPhase::planning);
    record.setTask(OperationTask::start<core::OperationResult>(
        &record,
        [engine, start, prepare = std::move(prepare), context, progress, sheets = QPointer<QObject>(window)] {
            return notingFailure(start->failure, start->request, [&] {
                if (prepare) {
                    prepare();
                }
                auto batch = planBatch(*engine, start->request, sheets, {}, *start->token);
                auto result = engine->execute(batch.plan, batch.resolutions, context, progress);
                start->created = std::make_shared<const std::unordered_set<FileLocation>>(
                    result.createdLocations.begin(), result.createdLocations.end());
                return result;
            });
        },
        [this, record = &record, start, undoName, move, chain = QPointer<UndoChain>(undoChain),
         completion = std::move(completion)](Outcome<core::OperationResult> outcome) mutable {
            const auto& request = start->request;
            if (!start->token) {
                start->token = beginTransfer(move ? FileOperationKind::move : FileOperationKind::copy, {},
                                             request.destinationDirectory, TransferOrigin::app);
            }
            if (outcome.error()) {
                center_.finish(
                    *record, outcome.error(), *start->token, move ? L("Move failed") : L("Copy failed"),
                    request.sources.empty() ? request.destinationDirectory.path()
                                            : request.sources.front().location.path(),
                    move ? TransferIssue::Operation::move : TransferIssue::Operation::copy, undoName,
                    chain.data(), [start](const std::exception_ptr& error) {
                        return start->failure
                                   ? *start->failure
                                   : core::FileOperationEngine::failureIssue(error, start->request);
                    });
                center_.notifyChanged(start->affected, {});
                if (completion) {
                    completion(false);
                }
                // The request and a cancelled transfer's partial result hold every item: freed off the
                // UI thread too.
                releaseOffMainThread(std::move(outcome), std::move(start));
                return;
            }
            auto& result = outcome.value();
            for (const auto& issue : result.issues) {
                record->add(issue);
            }
            const auto createdCount = static_cast<std::int64_t>(result.createdLocations.size());
            record->changeRetryOrigin([&](core::RetryOrigin& origin) {
                origin.created = std::move(result.createdLocations);
                origin.skipped = result.skipped;
            });
            const bool succeeded = center_.endRun(
                *record, std::max(result.items, createdCount),
                CS::itemsSummary(result.items, result.bytes), result.notes, *start->token,
                {{"items", std::to_string(result.items)},
                 {"bytes", std::to_string(result.bytes)},
                 {"skipped", std::to_string(result.skipped.size())},
                 {"issues", std::to_string(record->issues().size())}});
            if (result.undo) {
                center_.registerUndo(*result.undo, undoName, chain.data());
            }
            center_.notifyChangedSelecting(start->affected, std::move(start->created));
            if (auto* hooks = transferWindow()) {
                hooks->operationFinished(*record);
            }
            if (completion) {
                completion(succeeded);
            }
            // A large transfer's request and result hold every item: they are freed off the UI thread.
            releaseOffMainThread(std::move(outcome), std::move(start));
        }));
}

void TransferCommands::transferWhole(core::FileOperationKind kind, std::vector<FileItem> items,
                                     const FileLocation& destination, QObject* window, UndoChain* undoChain,
                                     TransferOrigin origin,
                                     std::unordered_map<FileLocation, std::string> destinationNames,
                                     std::function<void(bool)> completion)
{
    // The record is made before transfer returns; its ending comes later, queued.
    const auto before = center_.records().size();
    auto record = std::make_shared<QPointer<OperationRecord>>();
    transfer(kind, std::move(items), destination, window, undoChain, origin, std::move(destinationNames),
             [record, completion = std::move(completion)](bool succeeded) {
                 if (completion) {
                     completion(succeeded && !record->isNull() && (*record)->issues().empty());
                 }
             });
    if (center_.records().size() > before) {
        *record = center_.records().front();
    }
}

// ---- Retry of failed transfers

namespace {

// What the retry's task leaves for its ending on the main thread. The task writes it before it returns;
// the ending reads it after, on the main thread.
struct RetryRun {
    std::optional<core::OperationRequest> lastRequest;
    // The issue of the error that ended the retry, made on its task from the last request.
    std::optional<TransferIssue> failure;
    std::size_t batches = 0;
    std::int64_t itemsDone = 0;
    std::int64_t bytesDone = 0;
    std::vector<FileLocation> created;
};

// The progress of one batch as a part of the whole retry: it starts where the earlier batches' planned
// counts ended, and its totals never fall below what is done.
core::FileOperationEngine::ProgressHandler offsetProgress(core::FileOperationEngine::ProgressHandler whole,
                                                          std::int64_t bytesBefore, std::int64_t totalBytes,
                                                          std::int64_t itemsBefore, std::int64_t totalItems)
{
    return [=](const TransferProgress& batch) {
        auto p = batch;
        p.bytesDone = bytesBefore + batch.bytesDone;
        p.bytesTotal = std::max(totalBytes, p.bytesDone);
        p.itemsDone = itemsBefore + batch.itemsDone;
        p.itemsTotal = std::max(totalItems, p.itemsDone);
        whole(p);
    };
}


// The retry's work on its record's task: the sources read again, server by server, planned in batches
// by destination and run one after the other as one progress. What touches the record or the centre
// goes to the main thread.
struct RetryWork {
    std::vector<core::RetryPlan::Transfer> transfers;
    std::vector<TransferCommands::LeftShort> leftShort;
    bool move = false;
    std::shared_ptr<RetryRun> run;
    std::shared_ptr<const core::FileOperationEngine> engine;
    ProviderResolver resolveProvider;
    QPointer<OperationCenter> center;
    QPointer<OperationRecord> target;
    QPointer<UndoChain> chain;
    QString undoName;
    QPointer<QObject> sheets;
    std::shared_ptr<ActionToken> token;
    std::shared_ptr<TransferContext> context;
    core::FileOperationEngine::ProgressHandler progress;

    bool operator()()
    {
        try {
            return retry();
        } catch (...) {
            if (run->lastRequest) {
                run->failure = failureIssueOf(std::current_exception(), *run->lastRequest);
            }
            throw;
        }
    }

    bool retry()
    {
        std::vector<FileItem> allSources;
        std::vector<PlannedBatch> batches;
        // A server that did not answer is not asked again during this retry: its other sources fail
        // with the same error at once instead of each waiting for a connection of its own.
        std::unordered_map<QUuid, std::exception_ptr> unreachable;
        for (const auto& transfer : transfers) {
            checkCancellation();
            // A server destination is connected first, as a pane connects it: a retry after a lost
            // connection starts by connecting again, and fails with the connection's own error.
            if (transfer.destination.serverID() && resolveProvider) {
                resolveProvider(transfer.destination);
            }
            auto items = readAgain(transfer, unreachable);
            if (items.empty()) {
                continue;
            }
            allSources.insert(allSources.end(), items.begin(), items.end());
            core::OperationRequest request{transfer.kind, items, transfer.destination, transfer.names};
            run->lastRequest = request;
            auto reuse =
                [&transfer](const core::ConflictInfo& conflict) -> std::optional<ConflictResolution> {
                const auto& key = conflict.source.location;
                if (transfer.replacing.contains(key) && allows(conflict, ConflictResolution::replace)) {
                    return ConflictResolution::replace;
                }
                if (transfer.merging.contains(key) && allows(conflict, ConflictResolution::merge)) {
                    return ConflictResolution::merge;
                }
                return std::nullopt;
            };
            auto ownLeftover = [this](const core::ConflictInfo& conflict) {
                const auto& existing = conflict.existing;
                // Only while it is still what the attempt left: a regular file short of its source that
                // can be the one the attempt wrote, not another put there since.
                return existing.kind == FileKind::regular &&
                       std::any_of(
                           leftShort.begin(), leftShort.end(), [&](const TransferCommands::LeftShort& left) {
                               return left.location == existing.location && existing.size &&
                                      *existing.size < left.fullSize && canBeLeftBy(left, *existing.size);
                           });
            };
            batches.push_back(planBatch(*engine, request, sheets, reuse, *token, ownLeftover));
            batches.back().emptiedUpTo = transfer.emptiedUpTo;
        }

        core::RetryOrigin origin{move ? core::RetryOrigin::Kind::move : core::RetryOrigin::Kind::copy,
                                 allSources,
                                 transfers.front().destination,
                                 {},
                                 {},
                                 {},
                                 true};
        postToMain([target = target, origin] {
            if (target) {
                target->setRetryOrigin(origin);
            }
        });
        run->batches = batches.size();
        if (!batches.empty()) {
            execute(batches);
        }
        return true;
    }

    // Whether the file of `size` bytes at a left-over's place can be what the attempt left there. One
    // that cannot be told (its server not reached, a note without the cut) is not taken for it.
    bool canBeLeftBy(const TransferCommands::LeftShort& left, std::int64_t size) const
    {
        if (!left.cut || !resolveProvider) {
            return false;
        }
        try {
            auto server = std::dynamic_pointer_cast<sftp::SFTPFileProvider>(resolveProvider(left.location));
            return server && server->canBeLeftBy(*left.cut, left.location, size);
        } catch (...) {
            return false;
        }
    }

    // The transfer's sources as they are now; each one that cannot be read is an issue of the record.
    std::vector<FileItem> readAgain(const core::RetryPlan::Transfer& transfer,
                                    std::unordered_map<QUuid, std::exception_ptr>& unreachable) const
    {
        std::vector<FileItem> items;
        for (const auto& source : transfer.sources) {
            const auto server = source.serverID();
            try {
                if (server && unreachable.contains(*server)) {
                    std::rethrow_exception(unreachable.at(*server));
                }
                std::shared_ptr<FileProvider> provider;
                try {
                    provider = resolveProvider(source);
                } catch (...) {
                    if (server) {
                        unreachable.emplace(*server, std::current_exception());
                    }
                    throw;
                }
                items.push_back(provider->stat(source));
            } catch (...) {
                const auto error = std::current_exception();
                auto named = transfer.names.find(source);
                auto issue = TransferIssue::from(
                    error, TransferIssue::Stage::scanSource, source.path(),
                    transfer.destination.appending(named != transfer.names.end() ? named->second : source.name())
                        .path(),
                    source.isRemote(), transfer.destination.isRemote(), 1);
                if (server && issue.isConnectionLoss()) {
                    unreachable.emplace(*server, error);
                }
                postToMain([target = target, issue] {
                    if (target) {
                        target->add(issue);
                    }
                });
            }
        }
        return items;
    }

    void execute(const std::vector<PlannedBatch>& batches) const
    {
        std::int64_t totalBytes = 0;
        std::int64_t totalItems = 0;
        for (const auto& batch : batches) {
            totalBytes += batch.plan.totalBytes.value_or(0);
            totalItems +=
                batch.plan.totalItems.value_or(static_cast<std::int64_t>(batch.plan.entries.size()));
        }
        std::int64_t bytesBefore = 0;
        std::int64_t itemsBefore = 0;
        for (const auto& batch : batches) {
            auto result =
                engine->execute(batch.plan, batch.resolutions, context,
                                offsetProgress(progress, bytesBefore, totalBytes, itemsBefore, totalItems));
            auto folders =
                affectedFolders(batch.plan.request.kind, batch.destination, batch.plan.request.sources);
            if (batch.plan.request.kind == FileOperationKind::move) {
                for (const auto& [source, top] : batch.emptiedUpTo) {
                    engine->removeEmptiedFolders(source, top);
                    if (auto above = top.parent()) {
                        folders.push_back(*above);
                    }
                }
            }
            postToMain([center = center, target = target, chain = chain, undoName = undoName, result, folders] {
                if (!center || !target) {
                    return;
                }
                for (const auto& issue : result.issues) {
                    target->add(issue);
                }
                if (result.undo) {
                    center->registerUndo(*result.undo, undoName, chain.data());
                }
                center->notifyChanged(folders,
                                      {result.createdLocations.begin(), result.createdLocations.end()});
            });
            bytesBefore += batch.plan.totalBytes.value_or(result.bytes);
            itemsBefore +=
                batch.plan.totalItems.value_or(static_cast<std::int64_t>(batch.plan.entries.size()));
            run->itemsDone += result.items;
            run->bytesDone += result.bytes;
            run->created.insert(run->created.end(), result.createdLocations.begin(),
                                result.createdLocations.end());
        }
    }
};

} // namespace

OperationRecord* TransferCommands::retryTransfers(const std::vector<core::RetryPlan::Transfer>& transfers,
                                                  QObject* window, UndoChain* undoChain,
                                                  std::vector<LeftShort> leftShort)
{
    std::int64_t count = 0;
    for (const auto& transfer : transfers) {
        count += static_cast<std::int64_t>(transfer.sources.size());
    }
    const bool move = transfers.front().kind == FileOperationKind::move;
    auto* record = new OperationRecord(move ? L("Moving %@ items again", Count{count})
                                            : L("Copying %@ items again", Count{count}),
                                       move ? Kind::move : Kind::copy);
    for (const auto& transfer : transfers) {
        if (auto server = transferServer(transfer.destination,
                                         transfer.sources.empty()
                                             ? std::vector<FileLocation>{}
                                             : std::vector<FileLocation>{transfer.sources.front()})) {
            record->setServerID(server);
            break;
        }
    }
    center_.insert(record);
    if (auto* hooks = transferWindow()) {
        hooks->operationStarted(*record, false);
    }
    auto token = SorvelLogger::shared().begin("retry", LogCategory::fileOps,
                                              {{"kind", move ? "move" : "copy"},
                                               {"items", std::to_string(count)},
                                               {"folders", std::to_string(transfers.size())}});
    const QString undoName = move ? L("Move") : L("Copy");
    const auto firstPath = transfers.front().sources.empty()
                               ? std::nullopt
                               : std::optional(transfers.front().sources.front().path());
    std::vector<FileLocation> destinations;
    for (const auto& transfer : transfers) {
        destinations.push_back(transfer.destination);
    }
    auto run = std::make_shared<RetryRun>();
    QPointer<UndoChain> chain(undoChain);
    RetryWork work{.transfers = transfers,
                   .leftShort = std::move(leftShort),
                   .move = move,
                   .run = run,
                   .engine = operationServices().engine,
                   .resolveProvider = operationServices().resolveProvider,
                   .center = &center_,
                   .target = record,
                   .chain = chain,
                   .undoName = undoName,
                   .sheets = window,
                   .token = token,
                   .context = center_.transferContext(*record),
                   .progress = center_.progressHandler(*record)};
    record->setProgressPhase(TransferPhase::planning);
    auto done = [this, record, token, run, undoName, move, firstPath, destinations,
                 chain](Outcome<bool> outcome) mutable {
        if (outcome.error()) {
            OperationCenter::FailureIssue failureIssue;
            if (run->failure) {
                failureIssue = [issue = *run->failure](const std::exception_ptr&) { return issue; };
            }
            center_.finish(*record, outcome.error(), *token, move ? L("Move failed") : L("Copy failed"),
                           firstPath, std::nullopt, undoName, chain.data(), failureIssue);
            center_.notifyChanged(destinations, {});
            // The last request and a partial result hold every item: freed off the UI thread.
            releaseOffMainThread(std::move(outcome), std::move(run));
            return;
        }
        if (run->batches == 0) {
            // Nothing could be read again: whatever it failed on, the retry can start over from it.
            record->changeRetryOrigin([](core::RetryOrigin& origin) { origin.completed = false; });
        } else {
            record->changeRetryOrigin([&](core::RetryOrigin& origin) { origin.created = run->created; });
        }
        center_.endRun(*record, std::max(run->itemsDone, static_cast<std::int64_t>(run->created.size())),
                       CS::itemsSummary(run->itemsDone, run->bytesDone), {}, *token,
                       {{"items", std::to_string(run->itemsDone)},
                        {"bytes", std::to_string(run->bytesDone)},
                        {"issues", std::to_string(record->issues().size())}});
        if (auto* hooks = transferWindow()) {
            hooks->operationFinished(*record);
        }
        releaseOffMainThread(std::move(run));
    };
    record->setTask(OperationTask::start<bool>(record, std::move(work), std::move(done)));
    return record;
}

} // namespace sorvel::app
