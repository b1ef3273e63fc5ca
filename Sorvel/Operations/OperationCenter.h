// The one object through which the user's file commands become work: it holds the operation records,
// newest first, and takes every file command of the panes to the command service that runs it:
// - transfer (TransferCommands): a copy or move from the request through planning, the conflict and
//   data-loss questions and execution to its result, undo step and directories-changed notification;
// - retryFailed (RetryCommands): the failed items of an ended record done again, as new records;
// - trash, deletePermanently, performDelete (DeletionCommands): removals, after the alerts they need;
// - createFolder, rename, renameMany (NamingCommands): naming in a folder, without a record, failures
//   as banners;
// - compress, extract (ArchiveCommands): archives, as records without a kind;
// - applyTag, removeAllTags, removeQuarantine (AttributeCommands): attribute changes, written off the
//   main thread.
// And the services every command shares:
// - transferContext / progressHandler: how the engine's workers reach a record (issues, blocking
//   questions, progress coalesced to at most 30 reports a second), from any thread;
// - succeed / finish: the one way an operation ends, as succeeded, or after an error as cancelled or
//   failed, absorbing what a partial result did;
// - registerUndo: the inverse of a finished step on the window's UndoChain, whose Undo and Redo then
//   run through the engine and register their own inverses (registerInverse);
// - notifyChanged / affectedDirectories: the directories-changed notification to the panes;
// - transferTitle, deletionTitle, existing: titles, and the items still found at locations.
// Main thread only, except where a member says otherwise. `window` arguments are the command's window
// (a QWidget as its QObject), on which questions are asked; null asks without one.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationQuestions.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Operations/UndoChain.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Model/FinderTag.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::app {

class ArchiveCommands;
class AttributeCommands;
class DeletionCommands;
class NamingCommands;
class PaneModel;
class RetryCommands;
class TransferCommands;

class OperationCenter : public QObject {
    Q_OBJECT

public:
    using FailureIssue = std::function<TransferIssue(const std::exception_ptr&)>;
    using Resolutions = core::FileOperationEngine::Resolutions;
    // Where a copy or move was started: anywhere in the program, or by dragging items out of it onto
    // another application (the transfers window then opens at once).
    enum class TransferOrigin { app, dragOut };

    // Made at first use; lives for the whole run.
    static OperationCenter& shared();
    explicit OperationCenter(QObject* parent = nullptr);
    ~OperationCenter() override;

    // Newest first. The centre owns them.
    const std::vector<OperationRecord*>& records() const { return records_; }
    // Takes the record over and puts it at the front.
    void insert(OperationRecord* record);

    // The overall done fraction of the running records: bytes when any of them counts bytes, else the
    // mean of their own fractions; none without a running record or a fraction.
    std::optional<double> aggregateFraction() const;
    // Removes every record that is not running.
    void clearFinished();
    // Cancels every running copy, move, deletion and move to the Trash; archives run on.
    void cancelAllTransfers();
    // How many copies, moves, deletions and moves to the Trash run; archives do not count.
    int runningTransfers() const;

    // ---- Copy and move
    // Starts a copy or move of the outermost items into `destination`, under the names given by source
    // location. `completion` gets true only on success; false at once, with no record, when no item is
    // left.
    void transfer(core::FileOperationKind kind, std::vector<FileItem> items, const FileLocation& destination,
                  QObject* window, UndoChain* undoChain, TransferOrigin origin = TransferOrigin::app,
                  std::unordered_map<FileLocation, std::string> destinationNames = {},
                  std::function<void(bool)> completion = {});
    // Items a pane gathers where the work runs, so that a selection of a whole large folder is neither
    // copied nor walked on the UI thread: what the record's title and a question need at once, and the
    // gathering, which runs on the record's task before its planning (or off the UI thread before a
    // question that needs the items themselves).
    struct PendingItems {
        std::size_t count = 0;
        // The item, when there is just one.
        std::optional<FileItem> single;
        // The one folder that holds them all, when there is one.
        std::optional<FileLocation> folder;
        // The server they lie on, if any.
        std::optional<QUuid> server;
        std::function<std::vector<FileItem>()> gather;
    };
    // A copy or move of such items, from the app; its record is listed ("Preparing…") before the items
    // are gathered.
    void transfer(core::FileOperationKind kind, PendingItems items, const FileLocation& destination,
                  QObject* window, UndoChain* undoChain);
    // The same, for a caller that must know whether everything arrived (another program waiting for a
    // file, an upload of an edited copy): `completion` gets true only when the copy or move succeeded
    // without a problem of any single item.
    void transferWhole(core::FileOperationKind kind, std::vector<FileItem> items, const FileLocation& destination,
                       QObject* window, UndoChain* undoChain, TransferOrigin origin,
                       std::unordered_map<FileLocation, std::string> destinationNames,
                       std::function<void(bool)> completion);
    // Does the record's failed items again: transfers as one new record, then the originals that moves
    // left behind, the deletions and the moves to the Trash, each as records of their own. Nothing
    // without a retry plan.
    void retryFailed(OperationRecord& record, QObject* window, UndoChain* undoChain);

    // ---- Removal
    // Moves the outermost local items to the Trash (asking first about those on volumes without one);
    // items on a server, which has no Trash, are offered for permanent deletion in an alert of their own.
    void trash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain);
    // Asks, then deletes the outermost items for good.
    void deletePermanently(std::vector<FileItem> items, QObject* window);
    // The same two for a pane's selection, which is walked off the UI thread: the question comes at
    // once when one folder holds the items, else once their outermost are known.
    void trash(PendingItems items, QObject* window, UndoChain* undoChain);
    void deletePermanently(PendingItems items, QObject* window);
    // Deletes exactly these items for good, without asking, as a record of kind delete.
    void performDelete(std::vector<FileItem> items);

    // ---- Naming
    // Makes an "untitled folder" (made unique) in the folder, selects it in the pane (when one is given
    // and still there), announces it and hands it to `then`.
    void createFolder(const FileLocation& folder, PaneModel* pane, UndoChain* undoChain,
                      std::function<void(const FileLocation&)> then = {});
    // Nothing for an empty name or the item's own name.
    void rename(const FileItem& item, const std::string& newName, UndoChain* undoChain);
    // Renames items[i] to names[i] as one undo step; names that pass between items go through hidden
    // temporary names. A journal records the batch until it is over, and a batch that fails goes back
    // to the old names by it.
    void renameMany(std::vector<FileItem> items, std::vector<std::string> names, UndoChain* undoChain);
    // At start-up: brings every folder a batch rename was changing when the program ended to one whole
    // state (all old names, or all new ones when every item had its hidden name), and tells what it could
    // not put right; `then` runs afterwards, on the main thread.
    void recoverInterruptedRenames(std::function<void()> then = {});

    // ---- Archives (records without a kind)
    // A zip archive of the outermost local items, in the folder of the first.
    void compress(std::vector<FileItem> items, UndoChain* undoChain);
    // Unpacks a local archive beside itself.
    void extract(const FileItem& archive, UndoChain* undoChain);

    // ---- Tags and quarantine (local items only; the attributes are written off the main thread)
    // Adds the tag, or removes it when every local item already carries a tag of that name.
    void applyTag(std::vector<FileItem> items, const FinderTag& tag, UndoChain* undoChain);
    void removeAllTags(std::vector<FileItem> items, UndoChain* undoChain);
    // From the items that carry a quarantine record.
    void removeQuarantine(std::vector<FileItem> items, UndoChain* undoChain);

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
    // The same from what is known of the items: how many, the one item's name, the one folder of all.
    static QString transferTitle(core::FileOperationKind kind, std::size_t count,
                                 const std::optional<std::string>& singleName,
                                 const std::optional<FileLocation>& folder, const FileLocation& destination);

    // Ends the record as succeeded: its notes, phase done, state, finish date, end of sampling, summary.
    // The caller then registers undo, announces the changed folders and tells the transfers window.
    void succeed(OperationRecord& record, const QString& summary, std::vector<std::string> notes);
    // The ending of a run that returned a result: succeeded with `summary`, unless not one item was
    // done (`done` is 0) while its problems are in the record. Then every item failed, and the record
    // fails with the first problem, so that no failure reads as a success; the action fails alike.
    // True when the record succeeded. The caller then registers undo, announces the changed folders,
    // tells the transfers window and its own completion.
    bool endRun(OperationRecord& record, std::int64_t done, const QString& summary, std::vector<std::string> notes,
                ActionToken& token, const LogParams& params);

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
    // The same with a set made elsewhere (off the UI thread), passed on without a copy.
    void notifyChangedSelecting(const std::vector<FileLocation>& folders, SelectedLocations select);
    // The folders whose listings a step changed, in the record's order, repeats kept.
    static std::vector<FileLocation> affectedDirectories(const core::UndoRecord& record);
    // The stage a failed reversal of the record is reported with.
    static TransferIssue::Stage undoStage(const core::UndoRecord& record);

    // The items still found at the locations, in their order. Only an item that is really gone is left
    // out: one that cannot be examined (its server does not answer, its folder cannot be read) stays in,
    // named by its location, so that the operation meets the problem and reports it. `done` runs on the main
    // thread while `receiver` exists (the centre when none is given); at once for an empty list.
    void existing(std::vector<FileLocation> locations, QObject* receiver,
                  std::function<void(std::vector<FileItem>)> done);
    // The same, blocking: off the main thread.
    static std::vector<FileItem> existingItems(const std::vector<FileLocation>& locations,
                                               const ProviderResolver& resolveProvider);

    // The command services the commands above go to; they reach one another through the centre.
    TransferCommands& transferCommands() { return *transfers_; }
    DeletionCommands& deletionCommands() { return *deletions_; }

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
    std::unique_ptr<TransferCommands> transfers_;
    std::unique_ptr<RetryCommands> retries_;
    std::unique_ptr<DeletionCommands> deletions_;
    std::unique_ptr<NamingCommands> naming_;
    std::unique_ptr<ArchiveCommands> archives_;
    std::unique_ptr<AttributeCommands> attributes_;
};

} // namespace sorvel::app
