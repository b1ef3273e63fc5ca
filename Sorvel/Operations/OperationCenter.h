// The one object through which the user's file commands become tracked operations: it holds the
// operation records, newest first, and the services every command shares:
// - transferContext / progressHandler: how the engine's workers reach a record (issues, blocking
//   questions, progress coalesced to at most 30 reports a second), from any thread;
// - succeed / finish: the one way an operation ends, as succeeded, or after an error as cancelled or
//   failed, absorbing what a partial result did;
// - registerUndo: the inverse of a finished step on the window's UndoChain, whose Undo and Redo then
//   run through the engine and register their own inverses (registerInverse);
// - notifyChanged / affectedDirectories: the directories-changed notification to the panes;
// - transferTitle, existing: titles of copies and moves, and the items still found at locations.
// Main thread only, except where a member says otherwise.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Operations/UndoChain.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::app {

class OperationCenter : public QObject {
    Q_OBJECT

public:
    using FailureIssue = std::function<TransferIssue(const std::exception_ptr&)>;

    // Made at first use; lives for the whole run.
    static OperationCenter& shared();
    explicit OperationCenter(QObject* parent = nullptr);

    // Newest first. The centre owns them.
    const std::vector<OperationRecord*>& records() const { return records_; }
    // Takes the record over and puts it at the front.
    void insert(OperationRecord* record);

    // The record's channel for the engine: its control, continue-on-error, issues added to the record
    // and blocking questions asked through it, both on the main thread. Workers call it from any thread
    // but the main one; a question asked on the main thread, which could never be answered there, is
    // answered abort.
    std::shared_ptr<TransferContext> transferContext(OperationRecord& record);
    // The engine's progress callback for the record; any thread.
    core::FileOperationEngine::ProgressHandler progressHandler(OperationRecord& record);

    // The title of a copy or move record: one item by its name, several from one folder with that
    // folder's name, else by their count alone.
    static QString transferTitle(core::FileOperationKind kind, const std::vector<FileItem>& items,
                                 const FileLocation& destination);

    // Ends the record as succeeded: its notes, phase done, state, finish date, end of sampling, summary.
    // The caller then registers undo, announces the changed folders and tells the transfers window.
    void succeed(OperationRecord& record, const QString& summary, std::vector<std::string> notes);

    // Ends the record after `error`: a cancellation leaves it cancelled, anything else failed with one
    // failure issue. A partial result (core::OperationFailure) is absorbed first: created and skipped
    // items into the retry origin, its issues, the kept items, its notes and, with an undo name, its
    // undo step. `context` titles the banner of a record without a kind; `path` is what the failure
    // concerns; `failureIssue` builds the issue from the underlying error (TransferIssue::from without
    // it). The caller then announces the changed folders and calls its own completion.
    void finish(OperationRecord& record, const std::exception_ptr& error, ActionToken& token,
                const QString& context, const std::optional<std::string>& path,
                std::optional<TransferIssue::Operation> operation, const std::optional<QString>& undoName,
                UndoChain* undoChain, const FailureIssue& failureIssue = {});

    // Puts the inverse of a finished step on the chain under a localised action name; nothing without
    // a chain.
    void registerUndo(const core::UndoRecord& record, const QString& name, UndoChain* undoChain);
    // Registers the step whose value the next Undo or Redo of the chain reverts.
    void registerInverse(std::shared_ptr<UndoStep> step, const QString& name, UndoChain& undoChain);

    // Posts sorvelDirectoriesChanged with the folders and, when there are any, the items to select.
    void notifyChanged(const std::vector<FileLocation>& folders,
                       const std::unordered_set<FileLocation>& select);
    // The folders whose listings a step changed, in the record's order, repeats kept.
    static std::vector<FileLocation> affectedDirectories(const core::UndoRecord& record);
    // The stage a failed reversal of the record is reported with.
    static TransferIssue::Stage undoStage(const core::UndoRecord& record);

    // The items still found at the locations, in their order; a location whose provider cannot be had
    // or that cannot be examined is left out. `done` runs on the main thread while `receiver` exists
    // (the centre when none is given); at once for an empty list.
    void existing(std::vector<FileLocation> locations, QObject* receiver,
                  std::function<void(std::vector<FileItem>)> done);
    // The same, blocking: off the main thread.
    static std::vector<FileItem> existingItems(const std::vector<FileLocation>& locations,
                                               const ProviderResolver& resolveProvider);

signals:
    void recordsChanged();

private:
    std::shared_ptr<UndoStep> reverse(std::shared_ptr<UndoStep> previous, const QString& name,
                                      QPointer<UndoChain> undoChain);
    void runReversal(const UndoStep::Value& value, const std::shared_ptr<UndoStep>& next, const QString& name,
                     bool undoing);
    void reversalFailed(const std::exception_ptr& error, const core::PartialUndo& partial, ActionToken& token,
                        const std::shared_ptr<UndoStep>& next, const QString& name, bool undoing);

    std::vector<OperationRecord*> records_;
};

} // namespace sorvel::app
