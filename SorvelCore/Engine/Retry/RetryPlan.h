// What a finished copy, move, deletion or move to the Trash keeps so that its failed items can be done
// again, and the plan of that retry: transfers per folder, originals to remove, items to delete or trash.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QUuid>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"

namespace sorvel::core {

struct RetryOrigin {
    enum class Kind { copy, move, delete_, trash };

    Kind kind = Kind::copy;
    // The operation's top-level items in the user's order, all on one provider.
    std::vector<FileItem> sources;
    std::optional<FileLocation> destination;
    // Keyed by the source's location; a source without an entry kept its own name.
    std::unordered_map<FileLocation, std::string> destinationNames;
    std::vector<FileLocation> created;
    std::vector<FileLocation> skipped;
    bool completed = true;
};

struct RetryPlan {
    struct Transfer {
        FileOperationKind kind = FileOperationKind::copy;
        std::vector<FileLocation> sources;
        FileLocation destination;
        std::unordered_map<FileLocation, std::string> names;
        std::unordered_set<FileLocation> replacing;
        std::unordered_set<FileLocation> merging;
        // For a move: a source that lies inside a top-level item of the first run, by that item. The
        // folders between them that the retry empties go, the item itself included.
        std::unordered_map<FileLocation, FileLocation> emptiedUpTo;
        bool operator==(const Transfer&) const = default;
    };

    // What a retry checks again before an original of originalsToDelete goes: where its copy lies and
    // the original's state as it was copied (as the removal's issue recorded it).
    struct OriginalCheck {
        std::optional<FileLocation> copy;
        std::optional<std::string> copiedState;
        bool operator==(const OriginalCheck&) const = default;
    };

    std::vector<Transfer> transfers;
    std::vector<FileLocation> originalsToDelete;
    std::unordered_map<FileLocation, OriginalCheck> originalChecks;
    std::vector<FileLocation> toDelete;
    std::vector<FileLocation> toTrash;
    std::vector<FileLocation> noTrash;
    std::vector<QUuid> notRetried;
    std::vector<QUuid> retried;

    // Only the issue lists filled: nothing to do.
    bool isEmpty() const
    {
        return transfers.empty() && originalsToDelete.empty() && toDelete.empty() && toTrash.empty() &&
               noTrash.empty();
    }
    std::size_t itemCount() const
    {
        std::size_t count = originalsToDelete.size() + toDelete.size() + toTrash.size() + noTrash.size();
        for (const auto& transfer : transfers) {
            count += transfer.sources.size();
        }
        return count;
    }
    bool operator==(const RetryPlan&) const = default;
};

} // namespace sorvel::core
