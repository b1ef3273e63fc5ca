// Which pane commands a menu offers at a given moment: one table from what is selected, where the pane
// is and what the clipboard holds to enabled items, check marks and the Rename item's title. The pane
// gathers the facts when a menu asks (those of the selection once per selection), so the table itself
// needs neither widgets nor a clipboard.
#pragma once

#include <cstddef>
#include <vector>

#include "Sorvel/Commands/Command.h"
#include "Sorvel/Panes/ItemList.h"
#include "Sorvel/State/AppState.h"
#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

class PaneModel;

struct PaneMenuFacts {
    std::size_t count = 0;
    // No selected item is on a server (true also with nothing selected).
    bool allLocal = true;
    // Two or more selected items that share one parent folder.
    bool canRenameAsBatch = false;
    // Exactly one item is selected and it is a folder, or a link to one.
    bool singleNavigable = false;
    // Exactly one item is selected and it has an origin record.
    bool singleWithOrigin = false;
    // A selected local item is an archive that can be unpacked.
    bool anyExtractable = false;
    bool anyQuarantined = false;
    bool hasOtherPane = false;
    bool clipboardHasFiles = false;
    bool locationIsRemote = false;
    bool canGoBack = false;
    bool canGoForward = false;
    bool canGoUp = false;
    bool showHidden = false;
    ViewMode viewMode = ViewMode::list;

    // The facts of the model's location; the caller adds the other pane and the clipboard.
    static PaneMenuFacts of(const PaneModel& model);
    // Sets the facts of the items selected in a pane that shows `shown` (count to anyQuarantined), from
    // the marks of the entries and the listings they lie in: no entry but the first is read.
    void takeSelection(const ItemView& selected, const FileLocation& shown);
};

namespace PaneMenuValidation {

// Whether two or more items selected in a pane that shows `shown` lie in one folder, so that one batch
// rename can name them.
bool canRenameAsBatch(const ItemView& items, const FileLocation& shown);
// Sets what the menu item of `command` shows: enabled, checked and, for Rename, the title.
void validate(Command command, const PaneMenuFacts& facts, CommandState& state);

} // namespace PaneMenuValidation

} // namespace sorvel::app
