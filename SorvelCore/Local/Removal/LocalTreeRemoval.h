// Permanent removal of a local item, counted first: the TreeRemoving side of the local provider.
// Entries that cannot be removed stay with every folder above them when the operation goes on after
// errors; a fatal failure asks the user to retry, skip or abort.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/RemovalPlan.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"

namespace sorvel {
class TransferContext;
}

namespace sorvel::core {

namespace LocalTreeRemoval {

// Counts the entries of the tree, the item itself included; `found` hears the running count after
// every batch of entries and once at the end. Links are not followed, other mounts count as one entry.
std::int64_t countEntries(const std::string& path, const CancelFlag& cancel,
                          const TreeRemoving::FoundHandler& found);

// Logged as "local.prepareRemoval"; blocking work runs through offload.
RemovalPlan prepareRemoval(const FileLocation& location, const TreeRemoving::FoundHandler& found);
// Logged as "local.removeTree"; uses TransferContext::current().
RemovalOutcome remove(const RemovalPlan& plan, const TreeRemoving::DeletedHandler& deleted);

RemovalOutcome removeSync(const std::string& path, std::int64_t entryCount, const CancelFlag& cancel,
                          const std::shared_ptr<TransferContext>& transfer,
                          const TreeRemoving::DeletedHandler& deleted,
                          const RemovalWalk::FaultInjector& injector = {});

} // namespace LocalTreeRemoval

} // namespace sorvel::core
