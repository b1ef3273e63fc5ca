// The logged actions behind the local provider's copy, move and rename, new folder, removal, Trash and
// free space: each turns its locations into paths, runs its blocking work off the calling thread where
// it is long, and ends its action exactly once.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Providers/SpaceInfo.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"

namespace sorvel::core::LocalProviderActions {

// "local.copy": the copy under the operation's TransferContext::current(), cancelled with the task.
LocalCopyOutcome copy(const FileLocation& source, const FileLocation& destination, bool allowClone,
                      CopyFailureInjector* injector = nullptr, const LocalCopyListener& events = {},
                      const CopiedSoFar& before = {});

// A batch of local items bound for one folder of an SMB share, uploaded over SMB2 directly
// ("local.copySMBBatch", under TransferContext::current(), cancelled with the task). None means
// nothing of the batch was copied here: it does not qualify, or the upload declined it before
// writing anything (logged with "fallback" = "true"); its items then go one by one. With `before`
// (what an earlier run of the batch left, PartlyCopiedError) the batch is taken up again, whatever
// its size, and never declined (SMBFastCopy::copyEntries).
std::optional<LocalCopyOutcome> copySMBBatch(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                             const FileLocation& folder, CopyFailureInjector* injector = nullptr,
                                             const LocalCopyListener& events = {}, const CopiedSoFar& before = {});

void createDirectory(const FileLocation& location);       // "local.mkdir"
void move(const FileLocation& source, const FileLocation& destination); // "local.move", never replaces
void removeItem(const FileLocation& location);            // "local.remove"
// "local.trash": the item's place in the Trash; `recordedAs` is where the Trash records it as coming from.
FileLocation moveToTrash(const FileLocation& location,
                         const std::optional<FileLocation>& recordedAs = std::nullopt);
std::optional<SpaceInfo> spaceInfo(const FileLocation& location); // "local.spaceInfo"

} // namespace sorvel::core::LocalProviderActions
