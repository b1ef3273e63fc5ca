// The interfaces behind which the local disks and each connected server are listed, examined and
// changed. Every operation blocks and may throw: SorvelError or another IssueDescribing error for a
// failure, the cancellation error when the calling task is cancelled. The running operation's
// TransferContext reaches implementations as the task-local TransferContext::current, not as a parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Providers/ProviderCapabilities.h"
#include "SorvelBase/Providers/RemovalPlan.h"
#include "SorvelBase/Providers/SpaceInfo.h"

namespace sorvel {

class LocalCopying;

// Shared objects that live as long as their source and may serve several operations at once. The
// handlers passed in run on the implementation's threads: they must be cheap and thread-safe.
class FileProvider {
public:
    // The running total of bytes copied by one call; it never decreases.
    using CopyProgress = std::function<void(std::int64_t bytesCopied)>;

    virtual ~FileProvider() = default;

    // "local" for the local disks; the server's identifier in upper-case UUID text for a server.
    virtual std::string providerID() const = 0;
    // Constant for the provider's lifetime.
    virtual ProviderCapabilities capabilities() const = 0;
    // The entries of a folder without "." and "..", in no particular order.
    virtual std::vector<FileItem> list(const FileLocation& folder, bool includeHidden) = 0;
    // The item itself; a symbolic link is not followed.
    virtual FileItem stat(const FileLocation& location) = 0;
    // True when an entry is there (a dangling link included); any failure to find out is false.
    virtual bool exists(const FileLocation& location) noexcept = 0;
    // One folder; its parent must exist and nothing may have its name.
    virtual void createDirectory(const FileLocation& location) = 0;
    virtual void move(const FileLocation& source, const FileLocation& destination) = 0;
    // A folder is copied with everything below it. `progress` may be empty.
    virtual void copy(const FileLocation& source, const FileLocation& destination,
                      const CopyProgress& progress) = 0;
    virtual void removeItem(const FileLocation& location) = 0;
    // The item's new location in the Trash; a provider without a Trash returns none and changes nothing.
    virtual std::optional<FileLocation> moveToTrash(const FileLocation& location) = 0;
    // The same for an item set aside beside its place: the Trash records it as coming from `original`
    // (in the same folder), so it lists it and puts it back under that name. A provider that records no
    // origin trashes it as it is.
    virtual std::optional<FileLocation> moveToTrashAs(const FileLocation& location,
                                                      const FileLocation& original)
    {
        (void)original;
        return moveToTrash(location);
    }
    // None when the source cannot tell.
    virtual std::optional<SpaceInfo> spaceInfo(const FileLocation& location) = 0;
    // Runs `body`, a clean-up after a failed or cancelled step (an item put back, what the step left
    // removed, a look at what a step whose answer never came did), outside the calling task's
    // cancellation. A provider whose peer can stop answering gives every wait in it a bound, ending it
    // with the provider's failure, so that the clean-up ends whatever the peer does.
    virtual void cleaningUp(const std::function<void()>& body) { withoutCancellation(body); }
    // The local disks' own copy, with its events and outcome, where this provider has it; none
    // elsewhere. Callers ask for it here rather than guess at the provider's type.
    virtual LocalCopying* localCopying() noexcept { return nullptr; }
};

// Recursive deletion in two steps: count, then remove.
class TreeRemoving : public FileProvider {
public:
    using FoundHandler = std::function<void(std::int64_t entriesSoFar)>;
    using DeletedHandler = std::function<void(const std::string& path)>;

    // Walks the tree and counts it without changing anything, reporting the running count.
    virtual RemovalPlan prepareRemoval(const FileLocation& location, const FoundHandler& found) = 0;
    // Deletes the planned tree and reports every removed entry. Entries that cannot be removed are
    // counted as kept and reported to the running operation's transfer context; it throws only when the
    // removal as a whole cannot go on.
    virtual RemovalOutcome remove(const RemovalPlan& plan, const DeletedHandler& deleted) = 0;
};

} // namespace sorvel
