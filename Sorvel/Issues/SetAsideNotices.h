// Items that a copy or a replacement set aside and never finished with (partial files and folders,
// replaced items kept beside their place), and files an upload left short under their own names on a
// server, are never forgotten: when a pane shows a folder that holds some, a warning banner names them.
// Set-aside items get Restore (each comes back under a visible name, a replaced item under the one it
// had where that is free, never replacing anything) and Remove (asked first, then to the Trash like any
// other removal, or deleted on a server); a file left short under its own name, named with what it holds
// so far, gets Delete (asked first) and Keep. Each listing of the folder looks again, and a banner that
// no longer says what the folder holds is replaced or goes; every action looks at each item once more
// right before it acts, and leaves alone one that is no longer what was offered.
#pragma once

#include <string>
#include <vector>

#include <QString>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"

namespace sorvel::app {

class ErrorCenter;

namespace SetAsideNotices {

// Main thread. Lists the folder off the main thread and shows a banner for each kind of item it finds,
// keeping one on screen that offers the same items and replacing one that offers others. A folder of a
// server that is not connected, and an unreadable folder, show nothing.
void folderShown(const FileLocation& folder, ErrorCenter& center);

// The remedy of a problem naming a file that an upload, cut as `cut`, left short under its own name at
// `location` on a connected server: the file there is offered for deletion (asked first, as the
// folder's banner asks) only while it is still what that upload left, and checked again right before
// it goes (sftp::SFTPFileProvider::removeLeftover); a file that is not is left alone, and a banner says
// so. Main thread.
void deleteLeftShort(const FileLocation& location, sftp::UnfinishedUploads::Cut cut, ErrorCenter& center);

// The visible name an entry comes back under in its folder, the first of these free there: the name a
// replaced item had, where the replacement that kept it noted one (core::SetAsideNames), then "proj
// (restored)", "proj (restored 2)"…, a file keeping its extension ("repl (restored).bin"); otherwise
// "Restored item" for a replaced item, "Partial copy" for a partial file or folder, then " 2", " 3"….
std::string restoredName(const std::string& folder, const core::StaleSetAsides::Entry& entry);

// Gives the entries back under visible names, off the main thread; failures are reported as banners
// of `center`, and the folders are announced as changed.
void restore(std::vector<core::StaleSetAsides::Entry> entries, ErrorCenter& center);

} // namespace SetAsideNotices

} // namespace sorvel::app
