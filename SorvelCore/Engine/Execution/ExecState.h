// The running record of one copy or move: what was set aside, moved, copied and created, what was
// skipped, the notes, the completed counts and every issue reported. It yields the run's result and
// undo record, at the end or at the moment the run fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Providers/LocalCopying.h"
#include "SorvelCore/Engine/Model/UndoRecord.h"
#include "SorvelCore/Operations/OperationResult.h"

namespace sorvel::core {

// Only `reported` is shared with other threads (issue reports arrive from any of them) and is guarded
// by `issueLock`; the other fields are written by the run's own task, one step after another.
class ExecState {
public:
    using Clock = std::chrono::steady_clock;

    std::vector<TrashPair> trashed;
    std::vector<MovePair> moved;
    std::vector<FileLocation> copied;
    std::vector<FileLocation> created;
    std::vector<FileLocation> skipped;
    std::vector<std::string> notes;
    std::int64_t bytes = 0;
    std::int64_t items = 0;
    // The local originals of a move to another provider as they were before they were sent, by path:
    // each goes afterwards only while it is still what was sent.
    std::unordered_map<std::string, CopiedObject> sentOriginals;
    mutable std::mutex issueLock;
    std::vector<TransferIssue> reported;

    std::optional<UndoRecord> undoRecord() const;
    // Adds one finished unit of work less what its problems account for, never going down.
    void addCompleted(std::optional<std::int64_t> bytes, std::int64_t items, const std::vector<TransferIssue>& problems);
    OperationResult result(Clock::time_point since) const;

    // The issue list under the lock: its length, and what came after an earlier length.
    std::size_t reportedCount() const;
    std::vector<TransferIssue> reportedSince(std::size_t mark) const;
    void appendReported(const TransferIssue& issue);
};

} // namespace sorvel::core
