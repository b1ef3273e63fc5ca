// The removal of the originals of moves: of a local copy's original exactly what arrived unchanged, of
// a transfer between providers what arrived intact and holds no failed path, of a retry what its copy
// still proves, and the folders a retried move left empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Retry/RetryPlan.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"

namespace sorvel {
class FileProvider;
}

namespace sorvel::core {

class FileOperationEngine;

class OriginalRemoval {
public:
    explicit OriginalRemoval(const FileOperationEngine& engine) : engine_(engine) {}

    // Removes the source of an item moved by copying: of a local copy's original exactly what arrived
    // unchanged (removeArrived), elsewhere the whole source once its copy is verified. True when the
    // item counts as moved.
    bool removeMoved(const FileLocation& source, const FileLocation& copiedTo,
                     const std::optional<LocalCopyOutcome>& outcome, FileProvider& provider,
                     ExecState& state) const;
    // The one rule for local originals (ArrivedOriginals): every original that arrived at `copy` and is
    // still the object that was copied goes; each one kept because it changed, and each removal that
    // failed, becomes an issue at stage removeSource (without going on after errors, the first ends the
    // step). True when the original is gone, or when only what failed to arrive (`partial`) stays.
    bool removeArrived(const FileLocation& original, const FileLocation& copy,
                       const std::vector<CopiedObject>& arrived, const ArrivedOriginals::CopyCheck& check,
                       bool partial, ExecState& state) const;
    // See FileOperationEngine::removeTransferredOriginals, removeRetriedOriginal and removeEmptiedFolders.
    bool removeTransferred(const FileLocation& original, const FileLocation& arrivedAt,
                           const std::vector<std::string>& failed, ExecState& state) const;
    void removeRetried(const FileLocation& original, const RetryPlan::OriginalCheck& check) const;
    void removeEmptiedFolders(const FileLocation& moved, const FileLocation& upTo) const noexcept;
    // Whether the copy at `copy` matches `original` closely enough for the original to be removed: the
    // same kind, the same size for a file, the same entries (recursively) for a folder.
    bool copyArrived(const FileLocation& original, const FileLocation& copy) const;

private:
    // Removes an original after verifying its copy; a copy that does not match fails the step.
    void removeVerified(FileProvider& owner, const FileLocation& original, const FileLocation& copy) const;
    // Walks an original that holds failed paths beside its copy, removing what arrived.
    bool removeAround(const FileLocation& original, const FileLocation& arrivedAt,
                      const std::vector<std::string>& failed, FileProvider& source, FileProvider& destination,
                      ExecState& state) const;
    // Tells each original kept because it changed, and each removal that failed.
    static void reportStaying(const ArrivedOriginals::Result& removal, const std::vector<CopiedObject>& arrived,
                              const std::string& root, const std::string& copyRoot);
    static SorvelError copyMismatch(const FileLocation& original);
    // The local originals below `root` as they were sent (ExecState::sentOriginals).
    static std::vector<CopiedObject> sentOriginals(const ExecState& state, const std::string& root);

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
