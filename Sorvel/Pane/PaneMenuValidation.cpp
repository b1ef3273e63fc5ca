// The enabling table of a pane's commands.
#include "Sorvel/Pane/PaneMenuValidation.h"

#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "SorvelCore/Archives/ArchiveService.h"

namespace sorvel::app {

// Turns a pane's state into the look of its menu commands, in two steps. First the model and the
// selection are boiled down to plain facts in one pass; then a table maps a command and those
// facts to enabled, checked or title. The second step reads nothing but the facts, so it needs
// neither a model nor real files. The facts about the clipboard and the other pane are not
// gathered here: a caller sets them between the two steps, or paste and the other-pane commands
// are judged by their defaults.
PaneMenuFacts PaneMenuFacts::of(const PaneModel& model, const std::vector<FileItem>& selected)
{
    PaneMenuFacts facts;
    facts.count = selected.size();
    for (const auto& item : selected) {
        // One remote item settles this fact for the whole selection, since nothing sets it back.
        // Remote items also skip the archive test, which needs a local path.
        if (item.location.isRemote()) {
            facts.allLocal = false;
        } else if (!facts.anyExtractable) {
            auto path = CommandSupport::localFilePath(item.location);
            // A location without a local path counts as not extractable. Once one archive is
            // found, the branch above stops asking about the rest.
            facts.anyExtractable = path && core::ArchiveService::canExtract(*path);
        }
        if (item.origin && item.origin->isQuarantined()) {
            facts.anyQuarantined = true;
        }
    }
    facts.canRenameAsBatch = PaneMenuValidation::canRenameAsBatch(selected);
    // The size test comes first because front() must not be called on an empty selection.
    facts.singleNavigable = selected.size() == 1 && selected.front().isNavigable();
    facts.singleWithOrigin = selected.size() == 1 && selected.front().origin.has_value();
    facts.locationIsRemote = model.location().isRemote();
    facts.canGoBack = !model.backStack().empty();
    facts.canGoForward = !model.forwardStack().empty();
    facts.canGoUp = model.canGoUp();
    facts.showHidden = model.showHidden();
    facts.viewMode = model.viewMode();
    return facts;
}

namespace PaneMenuValidation {

bool canRenameAsBatch(const std::vector<FileItem>& items)
{
    if (items.size() < 2) {
        return false;
    }
    // The first item sets the folder the others must share: /a/x and /a/y pass, /a/x and /b/y fail
    // at the second.
    auto parent = items.front().location.parent();
    for (const auto& item : items) {
        if (item.location.parent() != parent) {
            return false;
        }
    }
    return true;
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
        // Title and enabling are decided apart: three items from two folders read "Rename 3
        // Items…" but stay disabled.
        state.title = facts.count < 2 ? L("Rename") : L("Rename %d Items\u2026", static_cast<int>(facts.count));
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
        // With nothing selected no item has cleared allLocal, so the count has to be tested as
        // well.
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
        // This depends on the folder shown, not on the selection, so it holds with nothing
        // selected too.
        state.enabled = !facts.locationIsRemote;
        break;
    case Command::toggleHiddenFiles:
        // The display commands set just the check mark; enabled keeps the value the caller passed
        // in.
        state.checked = facts.showHidden;
        break;
    case Command::showAsList:
        state.checked = facts.viewMode == ViewMode::list;
        break;
    case Command::showAsThumbnails:
        state.checked = facts.viewMode == ViewMode::thumbnails;
        break;
    default:
        break;
    }
}

} // namespace PaneMenuValidation

} // namespace sorvel::app
