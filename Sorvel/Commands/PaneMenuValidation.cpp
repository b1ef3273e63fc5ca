// The enabling table of a pane's commands.
#include "Sorvel/Commands/PaneMenuValidation.h"

#include <algorithm>
#include <string_view>

#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

// The selection facts keep their defaults here, which describe an empty selection, until
// takeSelection fills them in.
PaneMenuFacts PaneMenuFacts::of(const PaneModel& model)
{
    PaneMenuFacts facts;
    facts.locationIsRemote = model.location().isRemote();
    facts.canGoBack = !model.backStack().empty();
    facts.canGoForward = !model.forwardStack().empty();
    facts.canGoUp = model.canGoUp();
    facts.showHidden = model.showHidden();
    facts.viewMode = model.viewMode();
    return facts;
}

void PaneMenuFacts::takeSelection(const ItemView& selected, const FileLocation& shown)
{
    // Set before the single-item facts below, which read it.
    count = selected.size();
    allLocal = !selected.anyMarked(ItemView::onServer);
    anyExtractable = selected.anyMarked(ItemView::archive);
    anyQuarantined = selected.anyMarked(ItemView::quarantined);
    canRenameAsBatch = PaneMenuValidation::canRenameAsBatch(selected, shown);
    // The count test comes first because an empty selection has no entry 0 and no front to read.
    singleNavigable = count == 1 && selected.isNavigable(0);
    singleWithOrigin = count == 1 && selected.front().origin.has_value();
}

namespace PaneMenuValidation {

namespace {

// Whether `item` lies right inside `folder`, told from the path's text without making its parent.
bool liesIn(const FileLocation& item, const FileLocation& folder)
{
    const std::string_view path = item.path();
    const auto slash = path.rfind('/');
    // Covers a bare "name", which has no slash, and "/a/b/", where the last slash ends the text
    // and the parent can't be cut off there.
    if (slash == std::string_view::npos || slash + 1 == path.size()) {
        return item.parent() == folder; // no name after the last "/": the general rule
    }
    // For "/home/a.txt" the last slash is at 5 and the folder is "/home". For "/etc" it is at 0,
    // where the cut would give an empty text, so the root is named outright.
    const auto part = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    // Equal path text is not enough: the same path on another server is a different folder.
    return item.kind() == folder.kind() && item.serverID() == folder.serverID() && part == folder.path();
}

} // namespace

bool canRenameAsBatch(const ItemView& items, const FileLocation& shown)
{
    // Also keeps an empty selection away from the front() call further down.
    if (items.size() < 2) {
        return false;
    }
    // A pane's items come from listings of one folder each (its own, and those of its unfolded
    // folders), but for the applications view's, which gathers several folders: items of one listing
    // lie in one folder, and items of two lie in two.
    if (!shown.isApplications()) {
        return items.inOneListing();
    }
    // The first item's parent is made once and the others are compared with it as text, so a large
    // selection doesn't build a parent location per item.
    auto parent = items.front().location.parent();
    // Without a parent there is no folder to compare with; the items then match only if none of
    // them has one.
    if (!parent) {
        return std::all_of(items.begin(), items.end(), [](const FileItem& item) { return !item.location.parent(); });
    }
    return std::all_of(items.begin(), items.end(), [&](const FileItem& item) { return liesIn(item.location, *parent); });
}

void validate(Command command, const PaneMenuFacts& facts, CommandState& state)
{
    bool any = facts.count >= 1;
    switch (command) {
    case Command::goBack:
        state.enabled = facts.canGoBack;
        break;
    case Command::goForward:
        state.enabled = facts.canGoForward;
        break;
    case Command::goToEnclosingFolder:
        state.enabled = facts.canGoUp;
        break;
    case Command::openSelection:
    case Command::copy:
    case Command::duplicate:
    case Command::moveToTrash:
    case Command::deletePermanently:
    case Command::togglePreviewPanel:
        state.enabled = any;
        break;
    case Command::renameSelection:
        // Counts 0 and 1 both give the plain title; 3 gives "Rename 3 Items…", even when the items
        // lie in different folders and the entry ends up disabled.
        state.title = facts.count < 2 ? L("Rename") : L("Rename %d Items\u2026", Count{static_cast<std::int64_t>(facts.count)});
        state.enabled = facts.count == 1 || facts.canRenameAsBatch;
        break;
    case Command::openInNewTab:
        state.enabled = facts.singleNavigable;
        break;
    case Command::paste:
    case Command::moveItemsHere:
        state.enabled = facts.clipboardHasFiles;
        break;
    case Command::copyToOtherPane:
    case Command::moveToOtherPane:
        state.enabled = any && facts.hasOtherPane;
        break;
    case Command::compress:
    case Command::applyTag:
    case Command::removeAllTags:
        // allLocal is true for an empty selection, so the count has to be tested as well.
        state.enabled = any && facts.allLocal;
        break;
    case Command::extractArchive:
        state.enabled = facts.anyExtractable;
        break;
    case Command::removeQuarantine:
        state.enabled = facts.anyQuarantined;
        break;
    case Command::showOrigin:
        state.enabled = facts.singleWithOrigin;
        break;
    case Command::revealInFinder:
    case Command::diagnoseWriteAccess:
    case Command::findBlockingProcesses:
        // Depends on where the pane is, not on the selection, so these stay enabled with nothing
        // selected.
        state.enabled = !facts.locationIsRemote;
        break;
    case Command::toggleHiddenFiles:
        // This case and the two view modes set only the check mark; enabled stays as the caller
        // passed it.
        state.checked = facts.showHidden;
        break;
    case Command::showAsList:
        state.checked = facts.viewMode == ViewMode::list;
        break;
    case Command::showAsThumbnails:
        state.checked = facts.viewMode == ViewMode::thumbnails;
        break;
    // A command outside the table leaves the caller's state untouched.
    default:
        break;
    }
}

} // namespace PaneMenuValidation

} // namespace sorvel::app
