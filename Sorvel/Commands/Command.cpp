/*
 * Maps each command to its action name through a table indexed by the enumeration's value. A
 * compile-time check ties the table to the enumeration, so the lookup at run time is a plain index
 * with a bounds test instead of a search. Adding, removing or moving a command in the header
 * therefore means making the same change at the same place in the table, or the build stops.
 */
#include "Sorvel/Commands/Command.h"

#include <cstddef>
#include <iterator>
#include <utility>

namespace sorvel::app {

namespace {

// Each command with its action name, in the order of the enumeration.
constexpr std::pair<Command, std::string_view> commandNames[] = {
    {Command::orderFrontStandardAboutPanel, "orderFrontStandardAboutPanel"},
    {Command::checkForUpdates, "checkForUpdates"},
    {Command::showSettings, "showSettings"},
    {Command::terminate, "terminate"},
    {Command::newMainWindow, "newMainWindow"},
    {Command::newWindowForTab, "newWindowForTab"},
    {Command::newFolder, "newFolder"},
    {Command::openSelection, "openSelection"},
    {Command::openInNewTab, "openInNewTab"},
    {Command::openWithOther, "openWithOther"},
    {Command::renameSelection, "renameSelection"},
    {Command::duplicate, "duplicate"},
    {Command::compress, "compress"},
    {Command::extractArchive, "extractArchive"},
    {Command::copyToOtherPane, "copyToOtherPane"},
    {Command::moveToOtherPane, "moveToOtherPane"},
    {Command::getInfo, "getInfo"},
    {Command::togglePreviewPanel, "togglePreviewPanel"},
    {Command::revealInFinder, "revealInFinder"},
    {Command::showOrigin, "showOrigin"},
    {Command::removeQuarantine, "removeQuarantine"},
    {Command::diagnoseWriteAccess, "diagnoseWriteAccess"},
    {Command::findBlockingProcesses, "findBlockingProcesses"},
    {Command::applyTag, "applyTag"},
    {Command::removeAllTags, "removeAllTags"},
    {Command::moveToTrash, "moveToTrash"},
    {Command::deletePermanently, "deletePermanently"},
    {Command::performClose, "performClose"},
    {Command::undo, "undo"},
    {Command::redo, "redo"},
    {Command::cut, "cut"},
    {Command::copy, "copy"},
    {Command::paste, "paste"},
    {Command::moveItemsHere, "moveItemsHere"},
    {Command::copyPath, "copyPath"},
    {Command::selectAll, "selectAll"},
    {Command::focusFilter, "focusFilter"},
    {Command::showAsList, "showAsList"},
    {Command::showAsThumbnails, "showAsThumbnails"},
    {Command::toggleHiddenFiles, "toggleHiddenFiles"},
    {Command::toggleFilenameExtensions, "toggleFilenameExtensions"},
    {Command::toggleSecondPane, "toggleSecondPane"},
    {Command::toggleSidebar, "toggleSidebar"},
    {Command::reloadPane, "reloadPane"},
    {Command::toggleFullScreen, "toggleFullScreen"},
    {Command::goBack, "goBack"},
    {Command::goForward, "goForward"},
    {Command::goToEnclosingFolder, "goToEnclosingFolder"},
    {Command::goComputer, "goComputer"},
    {Command::goHome, "goHome"},
    {Command::goDesktop, "goDesktop"},
    {Command::goDocuments, "goDocuments"},
    {Command::goDownloads, "goDownloads"},
    {Command::goApplications, "goApplications"},
    {Command::goToFolder, "goToFolder"},
    {Command::connectToServer, "connectToServer"},
    {Command::performMiniaturize, "performMiniaturize"},
    {Command::performZoom, "performZoom"},
    {Command::selectNextTab, "selectNextTab"},
    {Command::selectPreviousTab, "selectPreviousTab"},
    {Command::moveTabToNewWindow, "moveTabToNewWindow"},
    {Command::mergeAllWindows, "mergeAllWindows"},
    {Command::showMainWindow, "showMainWindow"},
    {Command::showDiskUsageGlobal, "showDiskUsageGlobal"},
    {Command::showOperations, "showOperations"},
    {Command::showTransfers, "showTransfers"},
    {Command::activateWindow, "activateWindow"},
    {Command::showLogFolder, "showLogFolder"},
};

// The table holds every command once, at the place of its value.
constexpr bool inOrder()
{
    // Catches swapped, doubled and skipped entries: with newFolder (6) listed before
    // newWindowForTab (5), index 5 would hold the value 6 and the check would fail.
    for (std::size_t index = 0; index < std::size(commandNames); ++index) {
        if (static_cast<std::size_t>(commandNames[index].first) != index) {
            return false;
        }
    }
    // The loop alone would accept a table that ends too early, since the entries it has would
    // still match. Comparing the last command's value plus one with the table's size closes that
    // gap. This holds only while showLogFolder stays the last enumerator, so new commands go
    // before it.
    return static_cast<std::size_t>(Command::showLogFolder) + 1 == std::size(commandNames);
}
static_assert(inOrder(), "commandNames must list every command in the order of the enumeration");

} // namespace

// The view refers to a string literal, so it stays valid for the whole run and callers may keep
// it.
std::string_view commandName(Command command)
{
    // The conversion to an unsigned type lets one comparison cover both ends: a negative value
    // cast to Command becomes a huge index and yields "unknown", as does one past the table.
    auto index = static_cast<std::size_t>(command);
    return index < std::size(commandNames) ? commandNames[index].second : std::string_view("unknown");
}

} // namespace sorvel::app
