// The copy of one local item onto a network volume: the walk makes every folder first, several workers
// then copy the files at once (a network volume rewards parallel writes), and folders get their modes,
// times and attributes last.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SorvelCore/Local/Copy/LocalCopy.h"

namespace sorvel::core::NetworkParallelCopy {

// How many times one item is tried again after a Retry answer before it is given up.
inline constexpr int maxRetriesPerItem = 3;
// How long after a Cancel the copy still waits for a call into a GVfs mount's daemon, the removal of
// what it made included, before it gives up on it and names what the server may still write.
inline constexpr std::chrono::seconds daemonCancelGrace{3};

// Blocking. `destination` must not exist (the local copy checks). At most `workers` files are copied
// at a time (at least one). Issues are collected when `transfer` goes on after errors; otherwise the
// first failure ends the copy. Files and folders get their sources' permission bits (no set-ID or
// sticky bits, no loss to the creation mask); items sharing an inode share one at the destination;
// holes stay holes; every file is written through the local-write kit, so none is visible under its name
// before it is whole. Returns the outcome with method "network-parallel"; throws SorvelError:
// cancelled on cancellation or an Abort answer, the first failure when issues are not collected. A
// copy that throws removes what it created; onto a GVfs mount, every call through the mount runs on a
// kept thread, a Cancel ends the copy within daemonCancelGrace whatever the daemon does, and what is
// left to the daemon's late answers is named through `transfer` (LateWrites): the working folder itself
// when its removal was not seen through (a daemon that does not answer, the end of main).
LocalCopyOutcome copyTree(const std::string& source, const std::string& destination, int workers,
                          const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer = nullptr,
                          CopyFailureInjector* injector = nullptr, const LocalCopyListener& events = {});

} // namespace sorvel::core::NetworkParallelCopy
