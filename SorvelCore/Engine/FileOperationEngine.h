// The one object through which copies and moves reach the file providers: provider lookup and the
// rules every part shares. The work itself is done by its parts, each in the file named after it:
// OperationPlanner (plans, data-loss manifests, tree counts), OperationExecutor (the run of a plan),
// BatchTransfer, ItemTransfer, SMBBatch, FolderMerge and RemoteBatchTransfer (the steps of a run),
// OriginalRemoval (the originals of moves), Replacement and FolderRecreation (set-aside items, places
// made again), IssueAbsorption (failed steps as issues), RetryPlanner, TrashOperation and
// PermanentDeletion, FolderCreation and RenameOperation, UndoOperation. Immutable after construction,
// so any number of operations may use it at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QUuid>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/TransferProgress.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Model/BatchItem.h"
#include "SorvelCore/Engine/Model/DataLossManifest.h"
#include "SorvelCore/Engine/Model/OperationPlan.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"
#include "SorvelCore/Engine/Model/UndoRecord.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelCore/Engine/Retry/RetryPlan.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelCore/Operations/OperationResult.h"
#include "SorvelCore/Undo/PartialUndo.h"

namespace sorvel {
class FileProvider;
class RemoteTransferring;
class TransferContext;
} // namespace sorvel

namespace sorvel::core {

class FileOperationEngine final {
public:
    using ProviderLookup = std::function<std::shared_ptr<FileProvider>(const FileLocation&)>;
    using TransferLookup = std::function<std::shared_ptr<RemoteTransferring>(const QUuid&)>;
    using Resolutions = std::unordered_map<FileLocation, ConflictResolution>;
    using ProgressHandler = std::function<void(const TransferProgress&)>;
    using ExecState = core::ExecState;
    using BatchItem = core::BatchItem;

    struct TreeStats {
        std::int64_t items = 1;
        std::int64_t bytes = 0;
        bool operator==(const TreeStats&) const = default;
    };

    // A remote tree of more items than this (the root included) is not counted.
    static constexpr std::int64_t remoteCountLimit = 20000;

    // Both lookups must be callable from any thread.
    FileOperationEngine(ProviderLookup providerFor, TransferLookup transferFor,
                        bool forceCopyDeleteMoves = false);

    bool forceCopyDeleteMoves() const { return forceCopyDeleteMoves_; }

    // ---- Frame
    static std::string defaultFolderName();
    // Throws OperationError::noProvider with the location's path when nothing serves it.
    std::shared_ptr<FileProvider> provider(const FileLocation& location) const;
    // The transfer service of a connected server; null while it is not connected.
    std::shared_ptr<RemoteTransferring> transferService(const QUuid& serverID) const;
    // None when the tree could not be counted (a remote tree too large, or one that cannot be listed).
    std::optional<TreeStats> treeStats(const FileItem& item) const;
    static std::string logPath(const FileLocation& location);
    // The applications view stands for the local folder "/Applications" wherever a provider is asked.
    static FileLocation resolved(const FileLocation& location);

    // ---- Helpers
    static std::string describe(const UndoRecord& record);
    static std::string describe(const Resolutions& resolutions);
    static bool isCaseInsensitive(const FileLocation& location);
    static bool isNewer(const FileItem& item, const FileItem& other);
    // Blocking: every entry below the path counts as an item, regular files add their sizes.
    static TreeStats localTreeStats(const std::string& path);
    // Both local, and the source's device differs from that of the destination's parent folder.
    static bool movesByCopy(const FileLocation& source, const FileLocation& destination);

    // ---- Planning (OperationPlanner)
    OperationPlan plan(const OperationRequest& request) const;
    DataLossManifest manifest(const OperationPlan& plan, const Resolutions& resolutions) const;

    // ---- Execution (OperationExecutor)
    // Throws only OperationFailure, carrying what was done; a cancellation inside it is
    // SorvelError::cancelled.
    OperationResult execute(const OperationPlan& plan, const Resolutions& resolutions,
                            std::shared_ptr<TransferContext> context, const ProgressHandler& progress) const;

    // ---- Deletion, new folder, rename and undo (TrashOperation, PermanentDeletion, FolderCreation,
    // RenameOperation, UndoOperation)
    OperationResult trash(const std::vector<FileItem>& items, std::shared_ptr<TransferContext> context,
                          const ProgressHandler& progress) const;
    OperationResult deletePermanently(const std::vector<FileItem>& items, std::shared_ptr<TransferContext> context,
                                      const ProgressHandler& progress) const;
    OperationResult createFolder(const FileLocation& in, const std::string& name) const;
    OperationResult rename(const FileItem& item, const std::string& newName) const;
    // Returns the record of the redo. Undoing a creation where there is no Trash would delete the items
    // for good: that is refused with UndoNeedsDeletion unless `deleteWhereNoTrash` confirms it. When
    // it throws, `partial` (if given) says what had been reverted before the failure.
    UndoRecord undo(const UndoRecord& record, bool deleteWhereNoTrash = false, PartialUndo* partial = nullptr) const;

    // ---- Issues (IssueAbsorption)
    static std::shared_ptr<TransferContext> innerContext(const std::shared_ptr<TransferContext>& outer,
                                                         TransferIssue::Operation operation,
                                                         std::shared_ptr<ExecState> state);
    // True: try the step again; false: the issue is recorded and the worker goes on without the item.
    // Throws what must end the operation.
    bool absorb(const std::exception_ptr& error, TransferIssue::Stage stage, const FileLocation& source,
                const std::optional<FileLocation>& destination, int affected) const;
    static TransferIssue failureIssue(const std::exception_ptr& error, const OperationRequest& request);
    static TransferIssue failureIssue(const std::exception_ptr& error, const std::vector<FileItem>& deleting,
                                      bool trash);

    // ---- Steps that other operations share
    // True when the run was handled and recorded; false leaves nothing recorded and the progress where
    // it stood, and the caller goes item by item (SMBBatch).
    bool transferLocalSMBBatch(const std::vector<BatchItem>& items, const FileLocation& into,
                               FileOperationKind kind, FileProvider& local, ExecState& state,
                               ProgressReporter& reporter, bool topLevel) const;
    // One call of the transfer services for the batch, through a private relay folder between two servers
    // (RemoteBatchTransfer).
    void remoteTransfer(const std::vector<BatchItem>& batch, const FileLocation& into,
                        const ProgressReporter::Unit& unit, ProgressReporter& reporter,
                        ExecState& state) const;
    // Removes from the original what arrived intact and holds no failed path; true when all of it went
    // (OriginalRemoval).
    bool removeTransferredOriginals(const FileLocation& original, const FileLocation& arrivedAt,
                                    const std::vector<std::string>& failed, ExecState& state) const;
    // Moves an item to a location on any provider, re-creating the missing folders above it; an existing
    // folder there receives its contents only when merging. Throws SorvelError::unsupported("relocate to /")
    // for the root and OperationError::originalLocationOccupied for a taken place. The folders it had to
    // make are added to `made`, outermost first (FolderRecreation).
    void relocate(const FileLocation& from, const FileLocation& to, bool mergingIntoFolder,
                  std::vector<FileLocation>* made = nullptr) const;
    // Moves a trashed item back to its original place, re-creating the folders above it; an entry of the
    // freedesktop Trash goes back through the Trash, so that its ".trashinfo" goes too. Throws
    // OperationError::originalLocationOccupied when something stands there.
    void restoreFromTrash(const FileLocation& inTrash, const FileLocation& original) const;
    // (Replacement)
    static std::string replacedPermanentlyNote(const std::string& name);
    // The pair of an item the provider moved to the Trash; for an entry of the desktop Trash it carries
    // the entry's deletion date, device and inode, read right after the move.
    static TrashPair trashPair(const FileLocation& original, const FileLocation& inTrash);
    // Whether the Trash entry at the pair's place is another item than the one the pair recorded: one
    // trashed later under the same name (after ours left the Trash), or from another place.
    static bool trashHoldsAnotherItem(const TrashPair& pair);
    // The error of a volume that keeps no Trash (ENOTSUP, EOPNOTSUPP).
    static bool isNoTrash(const std::exception_ptr& error);

    // ---- Retry (RetryPlanner, OriginalRemoval)
    static RetryPlan planRetry(const RetryOrigin& origin, const std::vector<TransferIssue>& issues);
    // A retry's removal of one of `plan.originalsToDelete`, with `plan.originalChecks` of it: the copy is
    // checked again by the first run's rule (a local original must still be the object that was copied,
    // SorvelErrors::originalChanged when it changed, and its copy there whole; a server's original by its copy's arrival), then
    // the original is removed through its provider. Nothing is removed when a check fails.
    void removeRetriedOriginal(const FileLocation& original, const RetryPlan::OriginalCheck& check) const;
    // After a retried move of `moved`, which lies inside the first run's item `upTo`: the folders from
    // its parent up to `upTo` that the move left empty go, each only while it is empty. Nothing when
    // `moved` is still there. Never throws; a folder that cannot go ends the walk.
    void removeEmptiedFolders(const FileLocation& moved, const FileLocation& upTo) const noexcept;

    // The pause and cancellation point before each unit of work.
    static void checkpoint();
    // Whether an issue reported since `mark` is fatal: it was put to the user already, so the error
    // that goes with it ends the step unchanged.
    static bool fatalSince(const ExecState& state, std::size_t mark);

    // The retry loop of every step of a run: true once the step succeeded, false when its failure was
    // recorded and the step is passed over; a fatal outcome or a refusal to go on is thrown.
    template <typename Step>
    bool attempt(const ExecState& state, TransferIssue::Stage stage, const FileLocation& source,
                 const std::optional<FileLocation>& destination, std::int64_t affected, Step&& step) const
    {
        for (;;) {
            const auto mark = state.reportedCount();
            try {
                step();
                return true;
            } catch (...) {
                auto error = std::current_exception();
                if (fatalSince(state, mark)) {
                    std::rethrow_exception(error);
                }
                if (!absorb(error, stage, source, destination, static_cast<int>(affected))) {
                    return false;
                }
                checkpoint();
            }
        }
    }

private:
    ProviderLookup providerFor_;
    TransferLookup transferFor_;
    bool forceCopyDeleteMoves_;
};

} // namespace sorvel::core
