/*
 * Carries out pane commands through a PaneModel alone and keeps no state of its own. A caller asks
 * respondsTo first, lets validate adjust the menu state, and calls perform to act; perform and
 * validate pass silently over a command they have no case for. Typed paths take another way:
 * goToTyped has goToFolderTarget turn the text into a folder and perhaps an item to select, then
 * navigates there. The copied paths come from pathsText and reach the clipboard through
 * FilePasteboard.
 */
#include "Sorvel/Commands/PaneCommands.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppState.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string relativeTo(const std::string& folder, const std::string& path)
{
    // An absolute path ignores the folder. Otherwise exactly one slash joins the two: "/srv" and
    // "a" give "/srv/a", while "/" and "etc" give "/etc" and not "//etc".
    if (path.starts_with('/')) {
        return path;
    }
    return folder.ends_with('/') ? folder + path : folder + "/" + path;
}

// "." and ".." resolved and trailing slashes gone, as a file URL standardises a path.
FileLocation standardised(const std::string& path)
{
    // The path goes to a file URL and back, since that conversion does the cleaning. If either way
    // fails, the path is used as it came.
    auto url = FileLocation::local(path).fileURL();
    auto location = url ? FileLocation::fromFileURL(*url) : std::nullopt;
    return location ? *location : FileLocation::local(path);
}

void navigate(PaneModel& model, const FileLocation& to)
{
    model.navigate(to, true, std::nullopt, {});
}

} // namespace

namespace PaneCommands {

bool respondsTo(Command command)
{
    switch (command) {
    case Command::goBack:
    case Command::goForward:
    case Command::goToEnclosingFolder:
    case Command::goComputer:
    case Command::goHome:
    case Command::goDesktop:
    case Command::goDocuments:
    case Command::goDownloads:
    case Command::goApplications:
    case Command::goToFolder:
    case Command::reloadPane:
    case Command::toggleHiddenFiles:
    case Command::selectAll:
    case Command::copyPath:
    case Command::showAsList:
        return true;
    default:
        return false;
    }
}

// Sets only the field a command has a condition for; whatever the caller put in the rest of the
// state stays. The two toggles set their check mark and leave enabled alone.
void validate(const PaneModel& model, Command command, CommandState& state)
{
    switch (command) {
    case Command::goBack:
        state.enabled = !model.backStack().empty();
        break;
    case Command::goForward:
        state.enabled = !model.forwardStack().empty();
        break;
    case Command::goToEnclosingFolder:
        state.enabled = model.canGoUp();
        break;
    case Command::toggleHiddenFiles:
        state.checked = model.showHidden();
        break;
    case Command::showAsList:
        state.checked = model.viewMode() == ViewMode::list;
        break;
    case Command::selectAll:
        state.enabled = !model.items().empty();
        break;
    default:
        break;
    }
}

void perform(PaneModel& model, Command command)
{
    switch (command) {
    case Command::goBack:
        model.goBack();
        break;
    case Command::goForward:
        model.goForward();
        break;
    case Command::goToEnclosingFolder:
        model.goUp();
        break;
    case Command::goComputer:
        navigate(model, FileLocation::local("/"));
        break;
    case Command::goHome:
        navigate(model, FileLocation::home());
        break;
    case Command::goDesktop:
        navigate(model, standardised(userFolderPath(UserFolder::desktop)));
        break;
    case Command::goDocuments:
        navigate(model, standardised(userFolderPath(UserFolder::documents)));
        break;
    case Command::goDownloads:
        navigate(model, standardised(userFolderPath(UserFolder::downloads)));
        break;
    case Command::goApplications:
        navigate(model, FileLocation::applications());
        break;
    case Command::reloadPane:
        model.reload(true);
        break;
    case Command::toggleHiddenFiles:
        model.setShowHidden(!model.showHidden());
        break;
    case Command::selectAll:
        model.selectAll();
        break;
    case Command::copyPath: {
        auto* data = new QMimeData;
        FilePasteboard::writePaths(pathsText(model), *data);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        break;
    }
    case Command::showAsList:
        model.setViewMode(ViewMode::list);
        break;
    default:
        break;
    }
}

std::optional<FolderTarget> goToFolderTarget(const FileLocation& from, const std::string& typed)
{
    auto text = trimmed(typed);
    if (text.empty()) {
        return std::nullopt;
    }
    // This comes before the "~" expansion and the stat, which concern this machine only. On a
    // server "~/x" typed in "/srv" is therefore the literal path "/srv/~/x".
    if (from.isRemote()) {
        return FolderTarget{from.withPath(relativeTo(from.path(), text)), std::nullopt};
    }
    // "~" must be expanded before the joining, or "~/x" would be looked for below the shown
    // folder.
    auto path = relativeTo(from.path(), RealHome::expandingTilde(text, RealHome::path()));
    struct stat st {};
    // stat follows symbolic links: a link to a folder opens as a folder, and a link whose target
    // is gone counts as nothing there.
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        return FolderTarget{FileLocation::local(path), std::nullopt};
    }
    // Standardised before its parent is taken, so that the folder is the one that really lists the
    // item: "/srv/a/../b.txt" gives the item "/srv/b.txt" in "/srv".
    auto item = standardised(path);
    auto parent = item.parent();
    return FolderTarget{parent ? *parent : FileLocation::local("/"), item};
}

std::optional<std::string> goToTyped(PaneModel& model, const std::string& typed)
{
    auto destination = goToFolderTarget(model.location(), typed);
    if (destination) {
        model.navigate(destination->folder, true, destination->select, {});
        return std::nullopt;
    }
    // Blank text and success both return nothing, so the caller shows no notice for either.
    if (trimmed(typed).empty()) {
        return std::nullopt;
    }
    // Only a local path gets this far, since non-blank text on a server always has a target. It is
    // built by the same steps as in goToFolderTarget, so the notice names the path that was looked
    // at.
    return relativeTo(model.location().path(), RealHome::expandingTilde(trimmed(typed), RealHome::path()));
}

std::string pathsText(const PaneModel& model)
{
    std::string text;
    // Going through the visible items gives the paths in the pane's order rather than the
    // selection's, and leaves out a selected item that is not visible.
    for (const auto& item : model.visibleItems()) {
        if (model.selection().contains(item.location)) {
            text += (text.empty() ? "" : "\n") + item.location.path();
        }
    }
    return text.empty() ? model.location().path() : text;
}

} // namespace PaneCommands

} // namespace sorvel::app
