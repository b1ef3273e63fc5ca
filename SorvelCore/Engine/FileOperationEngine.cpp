// The engine's frame: construction, provider lookup, the log text of a location, the small rules every
// part shares (log texts of undo records and resolutions, case sensitivity, which item is newer, whether
// a move must copy), and the entry points, each handed to the part that does the work.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <algorithm>
#include <vector>
#include <sys/stat.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Transfer/TransferControl.h"
#include "SorvelCore/Engine/Deletion/PermanentDeletion.h"
#include "SorvelCore/Engine/Deletion/TrashOperation.h"
#include "SorvelCore/Engine/Execution/FolderRecreation.h"
#include "SorvelCore/Engine/Execution/IssueAbsorption.h"
#include "SorvelCore/Engine/Execution/OperationExecutor.h"
#include "SorvelCore/Engine/Execution/OriginalRemoval.h"
#include "SorvelCore/Engine/Execution/RemoteBatchTransfer.h"
#include "SorvelCore/Engine/Execution/Replacement.h"
#include "SorvelCore/Engine/Execution/SMBBatch.h"
#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Engine/Naming/FolderCreation.h"
#include "SorvelCore/Engine/Naming/RenameOperation.h"
#include "SorvelCore/Engine/Planning/OperationPlanner.h"
#include "SorvelCore/Engine/Retry/RetryPlanner.h"
#include "SorvelCore/Engine/Undo/UndoOperation.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

// Either lookup may be empty: provider() and transferService() test theirs before they call it.
// The flag is only kept here for whoever asks forceCopyDeleteMoves(); movesByCopy() is static and
// answers without it.
FileOperationEngine::FileOperationEngine(ProviderLookup providerFor, TransferLookup transferFor,
                                         bool forceCopyDeleteMoves)
    : providerFor_(std::move(providerFor)), transferFor_(std::move(transferFor)),
      forceCopyDeleteMoves_(forceCopyDeleteMoves)
{
}

std::string FileOperationEngine::defaultFolderName() { return L("untitled folder"); }

// Any location but the applications view comes back unchanged, so a call too many does no harm.
// Paths that are compared as text, such as a batch's sources with what arrived, must go through
// here first, or an item could miss its own entry.
FileLocation FileOperationEngine::resolved(const FileLocation& location)
{
    return location.isApplications() ? FileLocation::local("/Applications") : location;
}

// Null when no lookup was given as well as when the lookup finds nothing. Unlike provider() this
// does not throw, so each caller has to test the result.
std::shared_ptr<RemoteTransferring> FileOperationEngine::transferService(const QUuid& serverID) const
{
    return transferFor_ ? transferFor_(serverID) : nullptr;
}

std::shared_ptr<FileProvider> FileOperationEngine::provider(const FileLocation& location) const
{
    // The lookup sees the resolved location, while the error below names the path as the caller
    // gave it.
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
    // Reached only by a kind that is not listed above. With no default in the switch, a compiler
    // warning can point out a kind added later.
    return location.path();
}

void FileOperationEngine::checkpoint()
{
    // Cancellation comes before the pause, so that an operation already cancelled does not first
    // wait to be resumed. Without a current context, or with one that has no control, there is
    // nothing to wait on and only the cancellation counts.
    checkCancellation();
    if (auto context = TransferContext::current(); context && context->control()) {
        context->control()->waitIfPaused();
    }
}

// ---- Helpers

std::string FileOperationEngine::describe(const UndoRecord& record)
{
    // Two shapes of text: a kind that covers many items shows how many, as in "copied(3)", and a
    // kind about one item shows its name, as in "createdFolder(Docs)". Names come without their
    // folders, so the text does not identify an item.
    auto counted = [](const char* name, std::size_t n) { return std::string(name) + "(" + std::to_string(n) + ")"; };
    auto named = [](const char* name, const std::string& what) { return std::string(name) + "(" + what + ")"; };
    switch (record.kind) {
    case UndoRecord::Kind::copied:
        return counted("copied", record.created.size());
    case UndoRecord::Kind::moved:
        return counted("moved", record.movePairs.size());
    case UndoRecord::Kind::trashed:
        return counted("trashed", record.trashPairs.size());
    case UndoRecord::Kind::tagsChanged:
        return counted("tagsChanged", record.previousTags.size());
    case UndoRecord::Kind::quarantineRemoved:
        return counted("quarantineRemoved", record.previousQuarantine.size());
    case UndoRecord::Kind::renamed:
        return named("renamed", record.from.name() + "\u2192" + record.to.name());
    case UndoRecord::Kind::createdFolder:
        return named("createdFolder", record.to.name());
    case UndoRecord::Kind::archived:
        return named("archived", record.to.name());
    // The parts are described by the same function, so composites may nest. Two copied items and a
    // new folder give "composite[copied(2),createdFolder(Docs)]"; no parts give "composite[]".
    case UndoRecord::Kind::composite: {
        std::string text = "composite[";
        for (std::size_t i = 0; i < record.parts.size(); ++i) {
            text += (i == 0 ? "" : ",") + describe(record.parts[i]);
        }
        return text + "]";
    }
    }
    return {};
}

std::string FileOperationEngine::describe(const Resolutions& resolutions)
{
    std::vector<std::string> pieces;
    for (const auto& [location, resolution] : resolutions) {
        pieces.push_back(location.name() + "=" + std::string(rawValue(resolution)));
    }
    // The map has no fixed order, so the pieces are sorted to give equal resolutions the same text
    // each time. Only names are shown: two items called "a" in different folders give two pieces
    // that both start with "a=". An empty map gives an empty text.
    std::sort(pieces.begin(), pieces.end());
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        text += (i == 0 ? "" : ",") + pieces[i];
    }
    return text;
}

bool FileOperationEngine::isCaseInsensitive(const FileLocation& location)
{
    // A remote location counts as case sensitive without its server being asked, so there "A" and
    // "a" are two names.
    if (location.isRemote()) {
        return false;
    }
    // Resolved first, so that for the applications view the question is about the volume that
    // holds the real folder.
    return VolumeCaseSensitivity::isCaseInsensitive(resolved(location).path());
}

// A missing date counts as older than any date, and the comparison is strict. Dated against
// undated is newer, undated against dated is not; with equal dates, or with none on both sides,
// neither item is newer than the other.
bool FileOperationEngine::isNewer(const FileItem& item, const FileItem& other)
{
    if (!item.modified) {
        return false;
    }
    return !other.modified || *item.modified > *other.modified;
}

bool FileOperationEngine::movesByCopy(const FileLocation& source, const FileLocation& destination)
{
    if (!source.isLocal() || !destination.isLocal()) {
        return false;
    }
    // The destination itself may not exist yet, so its parent folder stands for the volume the
    // item would land on. A location without a parent gives false.
    auto parent = destination.parent();
    if (!parent) {
        return false;
    }
    struct stat from {};
    struct stat to {};
    // lstat for the source, because moving a symbolic link moves the link and not what it points
    // to; stat for the parent, because an item put into a linked folder lands where the link
    // leads. If either call fails the answer is false, which then means "not known to cross
    // devices" and not "same device".
    if (::lstat(source.path().c_str(), &from) != 0 || ::stat(parent->path().c_str(), &to) != 0) {
        return false;
    }
    // A rename cannot cross devices (it fails with EXDEV), so different device numbers mean
    // copying and then deleting. A source on device 5 and a parent on device 7 give true.
    return from.st_dev != to.st_dev;
}

// ---- Planning

std::optional<FileOperationEngine::TreeStats> FileOperationEngine::treeStats(const FileItem& item) const
{
    // Here and in the other non-static entry points below, the part is a temporary built on this
    // engine for the one call. What a run has to remember travels in its arguments, such as the
    // state and the context, and nothing is written back to the engine.
    return OperationPlanner(*this).treeStats(item);
}

FileOperationEngine::TreeStats FileOperationEngine::localTreeStats(const std::string& path)
{
    // Static, so it works from the path alone and reaches neither of the engine's lookups.
    return OperationPlanner::localTreeStats(path);
}

OperationPlan FileOperationEngine::plan(const OperationRequest& request) const
{
    return OperationPlanner(*this).plan(request);
}

DataLossManifest FileOperationEngine::manifest(const OperationPlan& plan, const Resolutions& resolutions) const
{
    // The resolutions should be the ones execute() will get with this plan; a manifest made with
    // others describes a different run.
    return OperationPlanner(*this).manifest(plan, resolutions);
}

// ---- Execution

OperationResult FileOperationEngine::execute(const OperationPlan& plan, const Resolutions& resolutions,
                                             std::shared_ptr<TransferContext> context,
                                             const ProgressHandler& progress) const
{
    // The context is taken by value and moved on, so the caller's own pointer stays valid. The
    // progress handler is passed by reference and has to live until the call returns.
    return OperationExecutor(*this).execute(plan, resolutions, std::move(context), progress);
}

// ---- Deletion, new folder, rename and undo

OperationResult FileOperationEngine::trash(const std::vector<FileItem>& items, std::shared_ptr<TransferContext> context,
                                           const ProgressHandler& progress) const
{
    return TrashOperation(*this).run(items, std::move(context), progress);
}

OperationResult FileOperationEngine::deletePermanently(const std::vector<FileItem>& items,
                                                       std::shared_ptr<TransferContext> context,
                                                       const ProgressHandler& progress) const
{
    return PermanentDeletion(*this).run(items, std::move(context), progress);
}

OperationResult FileOperationEngine::createFolder(const FileLocation& in, const std::string& name) const
{
    return FolderCreation(*this).run(in, name);
}

OperationResult FileOperationEngine::rename(const FileItem& item, const std::string& newName) const
{
    return RenameOperation(*this).run(item, newName);
}

UndoRecord FileOperationEngine::undo(const UndoRecord& record, bool deleteWhereNoTrash, PartialUndo* partial) const
{
    return UndoOperation(*this).run(record, deleteWhereNoTrash, partial);
}

bool FileOperationEngine::transferLocalSMBBatch(const std::vector<BatchItem>& items, const FileLocation& into,
                                                FileOperationKind kind, FileProvider& local, ExecState& state,
                                                ProgressReporter& reporter, bool topLevel) const
{
    // False comes back for an empty list, for a provider without local copying, for a batch the
    // provider declines, and for one that failed before anything arrived. True does not mean that
    // everything arrived: if one of three items failed, the other two are recorded as copied or
    // moved and the third is passed over.
    return SMBBatch(*this).run(items, into, kind, local, state, reporter, topLevel);
}

void FileOperationEngine::remoteTransfer(const std::vector<BatchItem>& batch, const FileLocation& into,
                                         const ProgressReporter::Unit& unit, ProgressReporter& reporter,
                                         ExecState& state) const
{
    // There is no result to test: what was done shows in `state` and in the progress of `unit`,
    // and a failure that ends the step can only come as an exception.
    RemoteBatchTransfer(*this).send(batch, into, unit, reporter, state);
}

bool FileOperationEngine::removeTransferredOriginals(const FileLocation& original, const FileLocation& arrivedAt,
                                                     const std::vector<std::string>& failed, ExecState& state) const
{
    return OriginalRemoval(*this).removeTransferred(original, arrivedAt, failed, state);
}

void FileOperationEngine::relocate(const FileLocation& from, const FileLocation& to, bool mergingIntoFolder,
                                   std::vector<FileLocation>* made) const
{
    FolderRecreation(*this).relocate(from, to, mergingIntoFolder, made);
}

void FileOperationEngine::restoreFromTrash(const FileLocation& inTrash, const FileLocation& original) const
{
    FolderRecreation(*this).restoreFromTrash(inTrash, original);
}

std::string FileOperationEngine::replacedPermanentlyNote(const std::string& name)
{
    return Replacement::replacedPermanentlyNote(name);
}

TrashPair FileOperationEngine::trashPair(const FileLocation& original, const FileLocation& inTrash)
{
    return Replacement::trashPair(original, inTrash);
}

bool FileOperationEngine::trashHoldsAnotherItem(const TrashPair& pair)
{
    return Replacement::trashHoldsAnotherItem(pair);
}

bool FileOperationEngine::isNoTrash(const std::exception_ptr& error)
{
    return Replacement::isNoTrash(error);
}

// ---- Issues

std::shared_ptr<TransferContext> FileOperationEngine::innerContext(const std::shared_ptr<TransferContext>& outer,
                                                                   TransferIssue::Operation operation,
                                                                   std::shared_ptr<ExecState> state)
{
    return IssueAbsorption::innerContext(outer, operation, std::move(state));
}

bool FileOperationEngine::absorb(const std::exception_ptr& error, TransferIssue::Stage stage,
                                 const FileLocation& source, const std::optional<FileLocation>& destination,
                                 int affected) const
{
    // attempt() calls this from inside its catch block, so an exception thrown here leaves the
    // retry loop and is not caught by it again. It gets here only when fatalSince() found nothing,
    // which keeps an issue already put to the user from being put a second time.
    return IssueAbsorption(*this).absorb(error, stage, source, destination, affected);
}

TransferIssue FileOperationEngine::failureIssue(const std::exception_ptr& error, const OperationRequest& request)
{
    return IssueAbsorption::failureIssue(error, request);
}

TransferIssue FileOperationEngine::failureIssue(const std::exception_ptr& error,
                                                const std::vector<FileItem>& deleting, bool trash)
{
    return IssueAbsorption::failureIssue(error, deleting, trash);
}

bool FileOperationEngine::fatalSince(const ExecState& state, std::size_t mark)
{
    // `mark` is the state's reportedCount() from before the step. attempt() takes a new one for
    // each try: with a mark of 4, only the fifth issue and later ones count, so what earlier steps
    // or tries reported does not end this one.
    return IssueAbsorption::fatalSince(state, mark);
}

// ---- Retry

RetryPlan FileOperationEngine::planRetry(const RetryOrigin& origin, const std::vector<TransferIssue>& issues)
{
    // Planning needs only the first run's origin and its issues, so it is static; carrying out the
    // removals it names goes through a provider and needs an engine.
    return RetryPlanner::plan(origin, issues);
}

void FileOperationEngine::removeRetriedOriginal(const FileLocation& original,
                                                const RetryPlan::OriginalCheck& check) const
{
    OriginalRemoval(*this).removeRetried(original, check);
}

void FileOperationEngine::removeEmptiedFolders(const FileLocation& moved, const FileLocation& upTo) const noexcept
{
    // Since this is noexcept, an exception that got out of the walk would end the program, so
    // failures have to be dealt with inside it. The order is from the inside out: after a move of
    // "/a/b/c/x", "/a/b/c" has to go before "/a/b" can be empty.
    OriginalRemoval(*this).removeEmptiedFolders(moved, upTo);
}

} // namespace sorvel::core
