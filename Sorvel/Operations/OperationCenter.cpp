/*
 * Keeps the list of operation records, hands the commands to the service objects that run them,
 * and gives those services what they share: callbacks for the engine's workers, titles, endings,
 * undo and notices of changed folders. Issues and questions from a worker reach a record by way of
 * the main thread. An operation ends through succeed, endRun or finish, which settle its record.
 * Undo is a chain of steps: a reversal pushes its own inverse before it runs and resolves it
 * afterwards, so the same code serves undo and redo.
 */
#include "Sorvel/Operations/OperationCenter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/ArchiveCommands.h"
#include "Sorvel/Operations/AttributeCommands.h"
#include "Sorvel/Operations/DeletionCommands.h"
#include "Sorvel/Operations/NamingCommands.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/ProgressCoalescer.h"
#include "Sorvel/Operations/RetryCommands.h"
#include "Sorvel/Operations/TransferCommands.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::app {

using core::UndoRecord;

// Built at the first call and never deleted, so no destructor runs at exit while other static
// objects may still use the centre.
OperationCenter& OperationCenter::shared()
{
    static auto* center = new OperationCenter();
    return *center;
}

// The services receive a reference to a centre that is still being built, so their constructors
// may store it but must not call through it.
OperationCenter::OperationCenter(QObject* parent)
    : QObject(parent), transfers_(std::make_unique<TransferCommands>(*this)),
      retries_(std::make_unique<RetryCommands>(*this)), deletions_(std::make_unique<DeletionCommands>(*this)),
      naming_(std::make_unique<NamingCommands>(*this)), archives_(std::make_unique<ArchiveCommands>(*this)),
      attributes_(std::make_unique<AttributeCommands>(*this))
{
}

// Defaulted here, where the command classes are complete types, as destroying them through their
// owning pointers requires.
OperationCenter::~OperationCenter() = default;

// Takes ownership as the Qt parent and puts the record first, so the list runs from the newest to
// the oldest. A record deleted elsewhere leaves the list through its destroyed signal, so that
// records_ keeps no dangling pointer.
void OperationCenter::insert(OperationRecord* record)
{
    record->setParent(this);
    // The signal comes from QObject's destructor, when the OperationRecord part is already gone:
    // the handler may compare the pointer but must not call through it.
    connect(record, &QObject::destroyed, this, [this, record] {
        std::erase(records_, record);
        emit recordsChanged();
    });
    records_.insert(records_.begin(), record);
    emit recordsChanged();
}

// ---- The channel between the engine's workers and a record

std::shared_ptr<TransferContext> OperationCenter::transferContext(OperationRecord& record)
{
    // The callbacks are called on worker threads, while the record belongs to the main thread.
    // They therefore carry a QPointer and test it only once postToMain has brought them there. An
    // issue for a record deleted meanwhile is dropped.
    QPointer<OperationRecord> weak(&record);
    auto onIssue = [weak](const TransferIssue& issue) {
        postToMain([weak, issue] {
            if (weak) {
                weak->add(issue);
            }
        });
    };
    // Blocks the calling worker until the question is answered. On the main thread it would wait
    // for a lambda that this same thread has to run, a deadlock, so there it returns abort at
    // once.
    auto onFatal = [weak](const TransferIssue& issue) {
        if (isMainThread()) {
            Log::warning(LogCategory::transfer, "Blocking question asked on the main thread",
                         LogParams{{"source", issue.sourcePath}});
            return FatalDecision::abort;
        }
        Promise<FatalDecision> answer;
        auto decision = answer.future();
        // Both paths must lead to an answer, since the worker is waiting for it: a record that is
        // gone gives abort immediately, a living one passes the decision on through askFatal's
        // callback.
        postToMain([weak, issue, answer]() mutable {
            if (!weak) {
                answer.setValue(FatalDecision::abort);
                return;
            }
            weak->askFatal(issue, [answer](FatalDecision d) mutable { answer.setValue(d); });
        });
        // A worker whose task is cancelled stops waiting; its context answers abort.
        return decision.get();
    };
    return TransferContext::make(record.control(), true, std::move(onIssue), std::move(onFatal));
}

core::FileOperationEngine::ProgressHandler OperationCenter::progressHandler(OperationRecord& record)
{
    auto* target = &record;
    // The handler holds the coalescer in its capture, so the coalescer lives as long as the engine
    // keeps the handler.
    auto coalescer =
        ProgressCoalescer::make(target, [target](const TransferProgress& p) { target->update(p); });
    return [coalescer](const TransferProgress& progress) { coalescer->post(progress); };
}

// ---- Titles

// ---- The record list

std::optional<double> OperationCenter::aggregateFraction() const
{
    // One fraction for all running records, weighted by bytes when a total is known. A record of
    // 100 bytes with 50 done and one of 300 with 30 done give 80 / 400 = 0.2, where the mean of
    // their own fractions would be 0.3.
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::vector<double> fractions;
    bool running = false;
    for (const auto* record : records_) {
        if (record->state() != OperationRecord::State::running) {
            continue;
        }
        running = true;
        total += record->progress().bytesTotal;
        done += record->progress().bytesDone;
        if (auto fraction = record->progress().fraction()) {
            fractions.push_back(*fraction);
        }
    }
    if (!running) {
        return std::nullopt;
    }
    if (total > 0) {
        return static_cast<double>(done) / static_cast<double>(total);
    }
    // The byte totals add up to zero, so the fractions the records report count alike: 0.2 and 0.6
    // give 0.4. A record without a fraction stays out of the mean. When none has one the result is
    // empty, the same as when nothing runs.
    if (fractions.empty()) {
        return std::nullopt;
    }
    double sum = 0;
    for (double fraction : fractions) {
        sum += fraction;
    }
    return sum / static_cast<double>(fractions.size());
}

void OperationCenter::clearFinished()
{
    std::vector<OperationRecord*> finished;
    // The predicate also collects what it removes, so the finished records are still at hand for
    // deletion once records_ no longer holds them.
    std::erase_if(records_, [&](OperationRecord* record) {
        if (record->state() == OperationRecord::State::running) {
            return false;
        }
        finished.push_back(record);
        return true;
    });
    if (finished.empty()) {
        return;
    }
    for (auto* record : finished) {
        // Gone from the list already: its destruction must not announce a second change.
        disconnect(record, &QObject::destroyed, this, nullptr);
        // Deferred to the event loop, so code further up the call stack that still holds the
        // record can finish with it.
        record->deleteLater();
    }
    emit recordsChanged();
}

void OperationCenter::cancelAllTransfers()
{
    // A copy is walked, so that a record inserted or removed in response to a cancel cannot
    // invalidate the loop.
    const auto all = records_;
    for (auto* record : all) {
        // Records of kind delete_ or trash pass this test too and are cancelled with the others; a
        // record without a kind is left running.
        if (record->kind() && record->state() == OperationRecord::State::running) {
            record->cancel();
        }
    }
}

int OperationCenter::runningTransfers() const
{
    // The same test as in cancelAllTransfers, so the number returned is the number of records that
    // call would cancel.
    const auto running = [](const OperationRecord* record) {
        return record->kind() && record->state() == OperationRecord::State::running;
    };
    return static_cast<int>(std::count_if(records_.begin(), records_.end(), running));
}

// ---- The commands, each run by its service

void OperationCenter::transfer(core::FileOperationKind kind, std::vector<FileItem> items,
                               const FileLocation& destination, QObject* window, UndoChain* undoChain,
                               TransferOrigin origin,
                               std::unordered_map<FileLocation, std::string> destinationNames,
                               std::function<void(bool)> completion)
{
    transfers_->transfer(kind, std::move(items), destination, window, undoChain, origin,
                         std::move(destinationNames), std::move(completion));
}

void OperationCenter::transfer(core::FileOperationKind kind, PendingItems items,
                               const FileLocation& destination, QObject* window, UndoChain* undoChain)
{
    transfers_->transfer(kind, std::move(items), destination, window, undoChain);
}

void OperationCenter::transferWhole(core::FileOperationKind kind, std::vector<FileItem> items,
                                    const FileLocation& destination, QObject* window, UndoChain* undoChain,
                                    TransferOrigin origin,
                                    std::unordered_map<FileLocation, std::string> destinationNames,
                                    std::function<void(bool)> completion)
{
    transfers_->transferWhole(kind, std::move(items), destination, window, undoChain, origin,
                              std::move(destinationNames), std::move(completion));
}

void OperationCenter::retryFailed(OperationRecord& record, QObject* window, UndoChain* undoChain)
{
    retries_->retryFailed(record, window, undoChain);
}

void OperationCenter::trash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain)
{
    deletions_->trash(std::move(items), window, undoChain);
}

void OperationCenter::deletePermanently(std::vector<FileItem> items, QObject* window)
{
    deletions_->deletePermanently(std::move(items), window);
}

void OperationCenter::trash(PendingItems items, QObject* window, UndoChain* undoChain)
{
    deletions_->trash(std::move(items), window, undoChain);
}

void OperationCenter::deletePermanently(PendingItems items, QObject* window)
{
    deletions_->deletePermanently(std::move(items), window);
}

void OperationCenter::performDelete(std::vector<FileItem> items)
{
    deletions_->performDelete(std::move(items));
}

void OperationCenter::createFolder(const FileLocation& folder, PaneModel* pane, UndoChain* undoChain,
                                   std::function<void(const FileLocation&)> then)
{
    naming_->createFolder(folder, pane, undoChain, std::move(then));
}

void OperationCenter::rename(const FileItem& item, const std::string& newName, UndoChain* undoChain)
{
    naming_->rename(item, newName, undoChain);
}

void OperationCenter::renameMany(std::vector<FileItem> items, std::vector<std::string> names,
                                 UndoChain* undoChain)
{
    naming_->renameMany(std::move(items), std::move(names), undoChain);
}

void OperationCenter::recoverInterruptedRenames(std::function<void()> then)
{
    naming_->recoverInterruptedRenames(std::move(then));
}

void OperationCenter::compress(std::vector<FileItem> items, UndoChain* undoChain)
{
    archives_->compress(std::move(items), undoChain);
}

void OperationCenter::extract(const FileItem& archive, UndoChain* undoChain)
{
    archives_->extract(archive, undoChain);
}

void OperationCenter::applyTag(std::vector<FileItem> items, const FinderTag& tag, UndoChain* undoChain)
{
    attributes_->applyTag(std::move(items), tag, undoChain);
}

void OperationCenter::removeAllTags(std::vector<FileItem> items, UndoChain* undoChain)
{
    attributes_->removeAllTags(std::move(items), undoChain);
}

void OperationCenter::removeQuarantine(std::vector<FileItem> items, UndoChain* undoChain)
{
    attributes_->removeQuarantine(std::move(items), undoChain);
}

QString OperationCenter::transferTitle(core::FileOperationKind kind, const std::vector<FileItem>& items,
                                       const FileLocation& destination)
{
    // The source folder is named only when the items' parents come to one distinct folder; an item
    // without a parent adds none. Two files from /a give a title with "a" as the source, while one
    // from /a and one from /b give a title without a source.
    std::unordered_set<FileLocation> folders;
    for (const auto& item : items) {
        if (auto parent = item.location.parent()) {
            folders.insert(*parent);
        }
    }
    return transferTitle(kind, items.size(), items.size() == 1 ? std::optional(items.front().name) : std::nullopt,
                         folders.size() == 1 ? std::optional(*folders.begin()) : std::nullopt, destination);
}

QString OperationCenter::transferTitle(core::FileOperationKind kind, std::size_t count,
                                       const std::optional<std::string>& singleName,
                                       const std::optional<FileLocation>& folder, const FileLocation& destination)
{
    const bool move = kind == core::FileOperationKind::move;
    const auto target = destination.name();
    // The name serves a single item only. A count of 1 without a name goes on to the counted
    // titles below.
    if (count == 1 && singleName) {
        return move ? L("Moving \u201c%@\u201d to \u201c%@\u201d", *singleName, target)
                    : L("Copying \u201c%@\u201d to \u201c%@\u201d", *singleName, target);
    }
    const Count counted{static_cast<std::int64_t>(count)};
    if (folder) {
        const auto source = folder->name();
        return move ? L("Moving %@ items from \u201c%@\u201d to \u201c%@\u201d", counted, source, target)
                    : L("Copying %@ items from \u201c%@\u201d to \u201c%@\u201d", counted, source, target);
    }
    return move ? L("Moving %@ items to \u201c%@\u201d", counted, target)
                : L("Copying %@ items to \u201c%@\u201d", counted, target);
}

// ---- Endings

void OperationCenter::succeed(OperationRecord& record, const QString& summary, std::vector<std::string> notes)
{
    // Notes and phase are set before the state, so code that reacts to the state change already
    // finds them. The action token is not touched here; a caller that has one ends it, as endRun
    // does.
    record.setNotes(std::move(notes));
    record.setProgressPhase(TransferPhase::done);
    record.setState(OperationRecord::State::succeeded);
    record.setFinishedAt(std::chrono::system_clock::now());
    record.stopSampling();
    record.setSummary(summary);
}

bool OperationCenter::endRun(OperationRecord& record, std::int64_t done, const QString& summary,
                             std::vector<std::string> notes, ActionToken& token, const LogParams& params)
{
    // Anything done makes the run a success, even beside issues: 3 done with 2 issues returns
    // true, 0 done with 1 issue returns false. A run with nothing done and no issue is a success
    // as well.
    if (done > 0 || record.issues().empty()) {
        succeed(record, summary, std::move(notes));
        token.succeed(params);
        return true;
    }
    record.setNotes(std::move(notes));
    record.setFinishedAt(std::chrono::system_clock::now());
    record.stopSampling();
    // The list cannot be empty here, because the test above has returned in that case. The first
    // issue stands for the whole run, in the log as well as in the record.
    const auto& first = record.issues().front().issue;
    token.fail(std::make_exception_ptr(SorvelError::system(
                   ErrorIdentity{first.domain, first.code, first.message, first.sourcePath, first.facts})),
               params);
    record.fail(first);
    return false;
}

namespace {

// What an OperationFailure carries: the error that stopped the operation and the result of the part done.
struct Failure {
    std::exception_ptr underlying;
    // Null when the failure brought no result, so it is tested before use.
    std::shared_ptr<const core::OperationResult> partialResult;
};

std::optional<Failure> operationFailure(const std::exception_ptr& error)
{
    // An exception_ptr shows its type only when it is thrown again, hence the rethrow into a
    // catch. The pointer must not be null, as rethrow_exception requires. For another type the
    // result is empty, and finish takes the error itself as the cause.
    try {
        std::rethrow_exception(error);
    } catch (const core::OperationFailure& failure) {
        return Failure{failure.underlying(), failure.partialResult()};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

void OperationCenter::finish(OperationRecord& record, const std::exception_ptr& error, ActionToken& token,
                             const QString& context, const std::optional<std::string>& path,
                             std::optional<TransferIssue::Operation> operation,
                             const std::optional<QString>& undoName, UndoChain* undoChain,
                             const FailureIssue& failureIssue)
{
    // Ends a run that an exception stopped. The part already done is recorded first, then the
    // error is settled as a cancellation or a failure, and the transfer window hears of it last.
    record.setFinishedAt(std::chrono::system_clock::now());
    record.stopSampling();
    const auto failure = operationFailure(error);
    record.changeRetryOrigin([](core::RetryOrigin& origin) { origin.completed = false; });

    // Applies to a cancellation as much as to a failure: what was finished before the stop stays
    // in the record for a retry and, where possible, can be undone.
    if (failure && failure->partialResult) {
        const auto& partial = *failure->partialResult;
        record.changeRetryOrigin([&](core::RetryOrigin& origin) {
            origin.created = partial.createdLocations;
            origin.skipped = partial.skipped;
        });
        // These must be in the record before the search for a fatal issue further down, which
        // looks through the record's list.
        for (const auto& issue : partial.issues) {
            record.add(issue);
        }
        const auto kind = record.kind();
        // A deletion or a trashing counts the items of the partial result, other kinds the
        // locations created: a copy of 10 files stopped after creating 4 keeps 4.
        const bool countsItems =
            kind == OperationRecord::Kind::delete_ || kind == OperationRecord::Kind::trash;
        record.setKeptItems(countsItems ? partial.items
                                        : static_cast<std::int64_t>(partial.createdLocations.size()));
        record.setNotes(partial.notes);
        // Without a name from the caller no undo is offered, even if the engine returned a record
        // for the part done.
        if (partial.undo && undoName) {
            registerUndo(*partial.undo, *undoName, undoChain);
        }
    }

    // The wrapper comes off first, so that the cancellation test, the log and the banner work on
    // the cause and not on the OperationFailure around it.
    const auto underlying = failure ? failure->underlying : error;
    // Every cancellation counts, however it is spelled: a cancelled operation shows no failure.
    if (isCancellation(underlying)) {
        record.setState(OperationRecord::State::cancelled);
        token.cancel();
        // A cancel gives up on a server that stopped answering its clean-up; the check drops such a
        // connection, so that the sidebar says so and the next use connects again.
        const auto& markLost = operationServices().markConnectionLost;
        if (record.serverID() && markLost) {
            markLost(*record.serverID());
        }
    } else {
        token.fail(underlying);
        TransferIssue issue;
        if (failureIssue) {
            issue = failureIssue(underlying);
        } else {
            // The stage used when the caller supplies no failureIssue: an extraction is taken to
            // have failed while reading the archive, other operations while writing the
            // destination.
            const auto stage = operation == TransferIssue::Operation::extract
                                   ? TransferIssue::Stage::readSource
                                   : TransferIssue::Stage::writeDestination;
            issue = TransferIssue::from(underlying, stage, path.value_or(""), std::nullopt, false, false, 1);
        }
        // An operation the issue already names wins; the caller's only fills a gap.
        if (!issue.operation) {
            issue.operation = operation;
        }
        // The transfer window is told below only of records with a kind, so the failure of one
        // without a kind goes to a banner.
        if (!record.kind()) {
            record.fail(issue);
            if (auto* banners = operationServices().banners) {
                banners->report(underlying, context, operation.value_or(TransferIssue::Operation::copy),
                                path ? std::optional(FileLocation::local(*path)) : std::nullopt, std::nullopt,
                                issue.stage, std::nullopt);
            }
        } else {
            // Searched from the back for the latest fatal issue. If there is one, the list already
            // explains the stop, and adding the new issue would show the failure twice. If the
            // list holds only lesser issues, the new one is added and becomes the reason.
            const auto& issues = record.issues();
            auto fatal =
                std::find_if(issues.rbegin(), issues.rend(), [](const auto& e) { return e.issue.isFatal; });
            if (fatal != issues.rend()) {
                record.fail(fatal->issue);
            } else {
                record.add(issue);
                record.fail(issue);
            }
        }
    }

    // Comes last, so that the window reads a record whose state, issues and kept items are
    // settled.
    if (record.kind()) {
        if (auto* window = operationServices().transferWindow) {
            window->operationFinished(record);
        }
    }
}

// ---- Undo and redo

void OperationCenter::registerUndo(const UndoRecord& record, const QString& name, UndoChain* undoChain)
{
    // A null chain means that the operation offers no undo, and the record is dropped.
    if (!undoChain) {
        return;
    }
    Log::info(LogCategory::fileOps, "Undo registered", LogParams{{"action", name.toStdString()}});
    // The operation has already run and its record is known, so the step starts out finished,
    // unlike the pending steps that reverse makes.
    registerInverse(UndoStep::finished(record), name, *undoChain);
}

void OperationCenter::registerInverse(std::shared_ptr<UndoStep> step, const QString& name,
                                      UndoChain& undoChain)
{
    // The chain calls this closure to carry out the step and gets back the step for the inverse.
    // The centre and the chain are held through QPointer, so a call after either is gone returns
    // null without touching it.
    undoChain.push(name,
                   [this, guard = QPointer<OperationCenter>(this), step = std::move(step), name,
                    chain = QPointer<UndoChain>(&undoChain)]() -> std::shared_ptr<UndoStep> {
                       if (!guard || !chain) {
                           return nullptr;
                       }
                       return reverse(step, name, chain);
                   });
}

std::shared_ptr<UndoStep> OperationCenter::reverse(std::shared_ptr<UndoStep> previous, const QString& name,
                                                   QPointer<UndoChain> undoChain)
{
    // Read now, because previous may finish later, when the chain is no longer in the middle of
    // this undo or redo. The chain must exist here; the closure in registerInverse has checked it.
    const bool undoing = undoChain->isUndoing();
    // The inverse's record is not known yet, so its place on the chain is taken by a pending step.
    // If the user undoes a copy and asks for the redo while the undo still runs, the redo waits in
    // whenFinished until that step has its record.
    auto next = UndoStep::pending();
    // Before the reversal runs: while undoing this lands on the redo stack, while redoing on the undo stack.
    registerInverse(next, name, *undoChain);
    previous->whenFinished(
        [guard = QPointer<OperationCenter>(this), next, name, undoing](const UndoStep::Value& value) {
            if (!guard) {
                next->resolve(std::nullopt);
                return;
            }
            guard->runReversal(value, next, name, undoing);
        });
    return next;
}

void OperationCenter::runReversal(const UndoStep::Value& value, const std::shared_ptr<UndoStep>& next,
                                  const QString& name, bool undoing)
{
    // No record means that the previous step failed with nothing reverted, so there is nothing to
    // invert. The next step is resolved without a record too, and a reversal of it ends in this
    // same notice.
    if (!value) {
        const auto title = undoing ? L("Nothing to undo for \u201c%@\u201d", name)
                                   : L("Nothing to redo for \u201c%@\u201d", name);
        Log::info(LogCategory::ui, "Notice shown to user", LogParams{{"title", title.toStdString()}});
        if (auto* banners = operationServices().banners) {
            Banner banner;
            banner.kind = Banner::Kind::warning;
            banner.title = title;
            banner.message = L("The previous step failed, so there is nothing to revert. Its problem was "
                               "explained when it happened.");
            banners->push(banner);
        }
        Log::info(LogCategory::fileOps, "Undo step skipped after a failure",
                  LogParams{{"action", name.toStdString()}, {"undo", undoing ? "true" : "false"}});
        next->resolve(std::nullopt);
        return;
    }
    auto token = SorvelLogger::shared().begin(undoing ? "undo" : "redo", LogCategory::fileOps,
                                              {{"action", name.toStdString()}});
    auto engine = operationServices().engine;
    // The value is only borrowed for this call, while the worker and its callback use the record
    // later, so they get a copy.
    const UndoRecord record = *value;
    // What was reverted before a failure comes back beside the error.
    auto partial = std::make_shared<core::PartialUndo>();
    // The step is resolved even when the centre is gone meanwhile: the chain waits for it.
    runOffMainThread(
        std::stop_token{}, [engine, record, partial] { return engine->undo(record, false, partial.get()); },
        [guard = QPointer<OperationCenter>(this), record, token, next, name, undoing,
         partial](Outcome<UndoRecord> inverse) {
            if (!guard) {
                next->resolve(std::nullopt);
                return;
            }
            // The worker writes to partial and this callback reads it only after undo has ended,
            // so the two need no lock.
            if (!inverse.succeeded()) {
                guard->reversalFailed(inverse.error(), *partial, *token, next, name, undoing);
                return;
            }
            token->succeed();
            // The folders of the reverted record are also those its reversal changed: undoing a
            // move from /a to /b alters both again. They are announced before the step resolves
            // and lets a waiting reversal go on.
            guard->notifyChanged(affectedDirectories(record), {});
            next->resolve(std::move(inverse.value()));
        });
}

void OperationCenter::reversalFailed(const std::exception_ptr& error, const core::PartialUndo& partial,
                                     ActionToken& token, const std::shared_ptr<UndoStep>& next,
                                     const QString& name, bool undoing)
{
    // Closes the action in the log, tells the user, and then hands on whatever was reverted. The
    // banner's stage comes from the part that failed, not from the whole record.
    token.fail(error);
    if (auto* banners = operationServices().banners) {
        banners->report(
            error, undoing ? L("Cannot undo \u201c%@\u201d", name) : L("Cannot redo \u201c%@\u201d", name),
            undoing ? TransferIssue::Operation::undo : TransferIssue::Operation::redo, std::nullopt,
            std::nullopt, undoStage(partial.failedPart), std::nullopt);
    }
    // What was reverted before the failure changed its folders, and its redo stays on the chain.
    if (partial.reverted) {
        notifyChanged(affectedDirectories(*partial.reverted), {});
    }
    // The part that did go back becomes the next step's record, so a composite that failed halfway
    // can be reversed again for just that half. With nothing reverted the step has no record, and
    // its reversal ends in the notice of runReversal.
    next->resolve(partial.reverted);
}

// ---- Changed folders

void OperationCenter::notifyChanged(const std::vector<FileLocation>& folders,
                                    const std::unordered_set<FileLocation>& select)
{
    // Copies the set into shared ownership, which suits a small selection; a large one is better
    // handed to notifyChangedSelecting already shared. An empty set becomes null.
    notifyChangedSelecting(folders, select.empty() ? nullptr
                                                   : std::make_shared<const std::unordered_set<FileLocation>>(select));
}

void OperationCenter::notifyChangedSelecting(const std::vector<FileLocation>& folders, SelectedLocations select)
{
    QVariantMap information;
    // Null and empty are treated alike: the key is left out, and DirectoriesChange::from gives the
    // observer an empty set.
    if (select && !select->empty()) {
        information.insert(directoriesChangedSelectKey, QVariant::fromValue(std::move(select)));
    }
    NotificationCenter::shared().post(sorvelDirectoriesChanged, QVariant::fromValue(folders), information);
}

std::vector<FileLocation> OperationCenter::affectedDirectories(const UndoRecord& record)
{
    // Collects the folders whose contents the recorded operation, or its reversal, changes.
    // Repeats are kept: two files copied into /a give /a twice. A location without a parent adds
    // nothing.
    std::vector<FileLocation> folders;
    auto addParent = [&](const FileLocation& location) {
        if (auto parent = location.parent()) {
            folders.push_back(*parent);
        }
    };
    auto addPathKeys = [&](const auto& previous) {
        for (const auto& [path, value] : previous) {
            // The keys are plain path strings, so the parent is cut from the string and then made
            // into a local location.
            folders.push_back(FileLocation::local(RemotePath::parent(path)));
        }
    };
    using Kind = UndoRecord::Kind;
    switch (record.kind) {
    case Kind::copied:
        std::for_each(record.created.begin(), record.created.end(), addParent);
        break;
    case Kind::moved:
        for (const auto& pair : record.movePairs) {
            addParent(pair.from);
            addParent(pair.to);
        }
        break;
    case Kind::renamed:
        addParent(record.from);
        addParent(record.to);
        break;
    case Kind::trashed:
        // Just the folder the item came from is listed, not its place in the Trash.
        for (const auto& pair : record.trashPairs) {
            addParent(pair.original);
        }
        break;
    case Kind::createdFolder:
    case Kind::archived:
        addParent(record.to);
        break;
    case Kind::tagsChanged:
        addPathKeys(record.previousTags);
        break;
    case Kind::quarantineRemoved:
        addPathKeys(record.previousQuarantine);
        break;
    case Kind::composite:
        // A part may itself be a composite, hence the recursion. The folders follow the order of
        // the parts.
        for (const auto& part : record.parts) {
            auto more = affectedDirectories(part);
            folders.insert(folders.end(), more.begin(), more.end());
        }
        break;
    }
    return folders;
}

TransferIssue::Stage OperationCenter::undoStage(const UndoRecord& record)
{
    using Kind = UndoRecord::Kind;
    using Stage = TransferIssue::Stage;
    // The stage describes what the reversal does, not what the operation did, so that a failed
    // undo is explained by the step that really failed.
    switch (record.kind) {
    case Kind::copied:
    case Kind::createdFolder:
    case Kind::archived:
        return Stage::trash; // undoing a creation moves it to the Trash
    case Kind::moved:
    case Kind::renamed:
        return Stage::rename;
    case Kind::trashed:
        return Stage::writeDestination; // the item goes back to its place
    case Kind::tagsChanged:
    case Kind::quarantineRemoved:
        return Stage::setAttributes;
    // For a copy followed by a rename the stage is rename; with the copy last it is trash. A
    // composite without parts falls back to rename.
    case Kind::composite:
        // The parts are reverted from the last: a failure before any part was reverted is the last one's.
        return record.parts.empty() ? Stage::rename : undoStage(record.parts.back());
    }
    return Stage::rename;
}

// ---- Existing items

void OperationCenter::existing(std::vector<FileLocation> locations, QObject* receiver,
                               std::function<void(std::vector<FileItem>)> done)
{
    // An empty list is answered before this call returns, without a worker, so a caller must be
    // ready for done to run at once.
    if (locations.empty()) {
        done({});
        return;
    }
    // The resolver is copied on the calling thread, so the worker need not reach into
    // operationServices(). Without a receiver the centre takes its place.
    runOffMainThread(
        receiver ? receiver : this, std::stop_token{},
        [locations = std::move(locations), resolve = operationServices().resolveProvider] {
            return existingItems(locations, resolve);
        },
        [done = std::move(done)](Outcome<std::vector<FileItem>> items) {
            // Provider errors do not arrive here, since existingItems turns them into unexamined
            // or omitted items; an unreachable server still leads to done.
            if (items.succeeded()) {
                done(items.value());
            }
        });
}

namespace {

// The item is not there: the provider said so, not a failure to ask it.
bool isGone(const std::exception_ptr& error)
{
    // Looks at the error's own kind first and then at a POSIX code beneath it; a SorvelError of
    // another kind goes on to the second test as well. ENOTDIR counts as gone, because a parent
    // that is now a file can hold no item. EACCES does not, because the item may still be there.
    try {
        std::rethrow_exception(error);
    } catch (const SorvelError& e) {
        if (e.kind() == SorvelError::Kind::notFound || e.kind() == SorvelError::Kind::notADirectory) {
            return true;
        }
    } catch (...) {
    }
    const auto code = TransferIssue::underlyingPOSIX(error);
    return code == ENOENT || code == ENOTDIR;
}

FileItem unexamined(const FileLocation& location)
{
    // Only the location is filled in. The other fields keep their initial values and say nothing
    // about the real item.
    FileItem::Init init;
    init.location = location;
    return FileItem(std::move(init));
}

} // namespace

std::vector<FileItem> OperationCenter::existingItems(const std::vector<FileLocation>& locations,
                                                     const ProviderResolver& resolveProvider)
{
    // The result keeps the order of the locations but may be shorter, and in doubt an item stays.
    // If the first is found, the second is gone and the third cannot be queried, the result holds
    // the examined first item and an unexamined third.
    std::vector<FileItem> items;
    for (const auto& location : locations) {
        std::shared_ptr<FileProvider> provider;
        try {
            // An empty resolver, one that returns null and one that throws all leave the provider
            // null, and the test below treats them alike.
            provider = resolveProvider ? resolveProvider(location) : nullptr;
        } catch (...) {
            // The server cannot be reached now; the operation will meet that and report it.
        }
        if (!provider) {
            items.push_back(unexamined(location));
            continue;
        }
        try {
            items.push_back(provider->stat(location));
        } catch (...) {
            // Only a definite absence drops the item. Dropping it on any error would let a passing
            // fault silently take it out of the operation.
            if (!isGone(std::current_exception())) {
                items.push_back(unexamined(location));
            }
        }
    }
    return items;
}

} // namespace sorvel::app
