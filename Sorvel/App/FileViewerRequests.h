// Requests of other programs and of the command line to show items: the active pane of a window goes to
// their folder and selects them, or enters a single folder that is to be opened; then the window comes
// forward. Requests name items by "file:" URIs or absolute paths.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QStringList>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::app {

class MainWindowController;

namespace FileViewerRequests {

// The local items a request names, in order: "file:" URIs (standardised) and absolute paths. Anything
// else is left out and logged as a warning "Unknown URL ignored" with its scheme.
std::vector<FileLocation> locations(const QStringList& uris);

// The arguments of a launch as a request's URIs: URIs ("file:…", "scheme://…") stay as they are, paths
// become "file:" URIs (relative ones against `workingDirectory`), with every byte of the path kept.
QStringList urisFromArguments(const std::vector<std::string>& arguments, const std::string& workingDirectory);

// The folder a request shows. With `openFolders`, a request of exactly one folder enters it; otherwise
// the first item's folder is shown with every item of that folder selected (items in other folders are
// dropped). None for a request of no items.
struct Shown {
    FileLocation folder;
    std::unordered_set<FileLocation> selecting;
};
std::optional<Shown> shownFolder(const std::vector<FileLocation>& items, bool openFolders);

// Shows the items in the window's active pane (enter), then brings the window forward (present).
void show(const std::vector<FileLocation>& items, bool openFolders, MainWindowController& window);
// The two halves of show: a launch enters the folder before its first window appears, and brings the
// window forward once the saved windows are restored around it.
void enter(const std::vector<FileLocation>& items, bool openFolders, MainWindowController& window);
void present(MainWindowController& window);

} // namespace FileViewerRequests

} // namespace sorvel::app
