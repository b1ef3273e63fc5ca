// The commands of a pane that need nothing but its model: history, the fixed places of the Go menu,
// Go to Folder, reloading, hidden files, selecting everything and copying paths. Any pane view hands
// these to here and carries out the rest itself.
#pragma once

#include <optional>
#include <string>

#include "Sorvel/Commands/Command.h"
#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::app {

class PaneModel;

namespace PaneCommands {

bool respondsTo(Command command);
void validate(const PaneModel& model, Command command, CommandState& state);
// Go to Folder asks its text first: its view gives it to goToTyped.
void perform(PaneModel& model, Command command);

// Where Go to Folder leads from the pane's location with the text the user typed (trimmed of blanks at
// both ends): a folder to show, with the item to select when the text named a file. A local text may
// start with "~" for the home folder; a text without a leading "/" is relative to the shown folder.
// None for an empty text, and for a local path where nothing exists. Server paths are taken as typed,
// without looking.
struct FolderTarget {
    FileLocation folder;
    std::optional<FileLocation> select;
};
std::optional<FolderTarget> goToFolderTarget(const FileLocation& from, const std::string& typed);

// Shows where Go to Folder leads with the typed text; the path it found nothing at, for the notice.
std::optional<std::string> goToTyped(PaneModel& model, const std::string& typed);

// The texts "Copy Path" puts on the clipboard: the selected items' paths, or the folder's, one a line.
std::string pathsText(const PaneModel& model);

} // namespace PaneCommands

} // namespace sorvel::app
