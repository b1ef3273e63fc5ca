// Items that a copy or a replacement set aside and never finished with (partial files, replaced items
// kept beside their place) are never forgotten: when a pane shows a local folder that holds some, or a
// folder of a connected server that holds what a cut-short upload left, a warning banner names them,
// with Restore (each comes back under a visible name, never replacing anything) and Remove (asked
// first, then to the Trash like any other removal, or deleted on a server).
#pragma once

#include <string>
#include <vector>

#include <QString>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Local/StaleSetAsides.h"

namespace sorvel::app {

class ErrorCenter;

namespace SetAsideNotices {

// Main thread. Lists the folder off the main thread and shows one banner for what it finds, unless the
// banner for that folder is still on screen. A folder of a server that is not connected, and an
// unreadable folder, show nothing.
void folderShown(const FileLocation& folder, ErrorCenter& center);

// The visible name an entry comes back under in its folder: "Restored item" for a replaced item,
// "Partial copy" for a partial file, with " 2", " 3"… until the name is free there.
std::string restoredName(const std::string& folder, core::StaleSetAsides::Entry::Kind kind);

// Gives the entries back under visible names, off the main thread; failures are reported as banners
// of `center`, and the folders are announced as changed.
void restore(std::vector<core::StaleSetAsides::Entry> entries, ErrorCenter& center);

} // namespace SetAsideNotices

} // namespace sorvel::app
