// A batch carried between two providers (upload, download, server to server): the replaced item of a
// download set aside and put back, an upload's replacement written under a hidden name and swapped into
// place, the arrived items recorded, and the originals of a move removed as far as they arrived.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Execution/Replacement.h"
#include "SorvelCore/Engine/Model/BatchItem.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"

namespace sorvel {
class FileProvider;
}

namespace sorvel::core {

class FileOperationEngine;

class RemoteBatchTransfer {
public:
    explicit RemoteBatchTransfer(const FileOperationEngine& engine) : engine_(engine) {}

    void run(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
             ExecState& state, ProgressReporter& reporter, bool topLevel) const;
    // One call of the transfer services for the batch, through a private relay folder between two servers.
    void send(const std::vector<BatchItem>& batch, const FileLocation& into, const ProgressReporter::Unit& unit,
              ProgressReporter& reporter, ExecState& state) const;
    // The source path a problem of a transfer concerns, through its source or its destination path.
    static std::optional<std::string> sourcePath(const TransferIssue& issue, const BatchItem& item,
                                                 const FileLocation& into);

private:
    // One run over a batch: what was sent under which hidden name, what came back as problems, and which
    // items arrived.
    struct Pass {
        const std::vector<BatchItem>& items;
        const FileLocation& into;
        FileOperationKind kind;
        bool topLevel;
        ExecState& state;
        std::shared_ptr<FileProvider> target;
        std::optional<Replacement::SetAside> aside;
        std::vector<std::optional<std::string>> hiddenNames;
        std::vector<TransferIssue> issues;
        std::vector<bool> missing;
        std::vector<const BatchItem*> arrived;
    };

    // The replaced item of a download goes back, once.
    void putBackFirst(Pass& pass) const;
    // The batch as it is sent: on a server every replacing item travels under a hidden name.
    std::vector<BatchItem> hideReplacements(Pass& pass) const;
    // What a hidden copy that is to be dropped holds, and where it may be.
    enum class Copy {
        partial, // its sending was cut
        whole,   // it arrived whole, and its move into place was never sent
        placing, // it arrived whole, and its move into place was sent and not answered: it may stand there
    };
    // Whether a hidden copy that is to be dropped was found gone, was removed, or is left and named.
    enum class Dropped { absent, removed, left };
    // Half-sent hidden copies are removed, outside the task's cancellation and within the server's
    // clean-up bound.
    void dropHidden(const Pass& pass) const;
    // One hidden copy on its way to `destination`; one whose removal is not confirmed is named as what
    // it holds.
    static Dropped dropHidden(FileProvider& target, const FileLocation& hidden,
                              const FileLocation& destination, Copy copy) noexcept;
    // An upload's originals are judged afterwards against what they were when they were sent.
    void snapshotOriginals(const Pass& pass) const;
    // An item with problems of its own arrived only in part.
    bool partial(const Pass& pass, const BatchItem& item) const;
    // Each hidden copy that arrived takes its old item's place; what could not is missing. Stopped, it
    // removes the hidden copies it had not reached.
    void placeHidden(Pass& pass) const;
    void placeOne(Pass& pass, std::size_t i) const;
    // Item i was stopped on its way into place (`movingIn`: its move in was sent): its old item goes back
    // or is kept, its hidden copy is dropped or named, and a move in that happened unanswered is recorded
    // as the copy that now stands.
    void settleStopped(Pass& pass, std::size_t i, const std::optional<Replacement::SetAside>& old,
                       bool movingIn) const noexcept;
    // Every arrived item recorded as moved or copied, with its completed counts.
    void recordArrived(Pass& pass) const;
    // The originals of a move removed as far as they arrived.
    void removeOriginals(Pass& pass) const;
    // The failed source paths of the problems; none when a problem concerns no item of the batch.
    std::optional<std::vector<std::string>> failedPaths(const Pass& pass) const;
    // Arrived items [from, to) whose originals stay whole: recorded as copies instead of moves.
    static void keptWhole(Pass& pass, std::size_t from, std::size_t to);

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
