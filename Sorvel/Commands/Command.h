// The commands of the menu bar and the objects that carry them out. A command names what is to be
// done; which object does it is decided when it is chosen: the focused text field, the active pane,
// the window, then the application (the responder chain, CommandRouter.h). Enabling, check marks and
// changed titles come from the object that would carry the command out.
#pragma once

#include <optional>
#include <string_view>

#include <QString>
#include <QVariant>

#include "SorvelBase/Model/FinderTag.h"

namespace sorvel::app {

enum class Command {
    // Application
    orderFrontStandardAboutPanel,
    checkForUpdates,
    showSettings,
    terminate,
    // File
    newMainWindow,
    newWindowForTab,
    newFolder,
    openSelection,
    openInNewTab,
    openWithOther,
    renameSelection,
    duplicate,
    compress,
    extractArchive,
    copyToOtherPane,
    moveToOtherPane,
    getInfo,
    togglePreviewPanel,
    revealInFinder,
    showOrigin,
    removeQuarantine,
    diagnoseWriteAccess,
    findBlockingProcesses,
    applyTag, // argument: the FinderTag
    removeAllTags,
    moveToTrash,
    deletePermanently,
    performClose,
    // Edit
    undo,
    redo,
    cut,
    copy,
    paste,
    moveItemsHere,
    copyPath,
    selectAll,
    focusFilter,
    // View
    showAsList,
    showAsThumbnails,
    toggleHiddenFiles,
    toggleFilenameExtensions,
    toggleSecondPane,
    toggleSidebar,
    reloadPane,
    toggleFullScreen,
    // Go
    goBack,
    goForward,
    goToEnclosingFolder,
    goComputer,
    goHome,
    goDesktop,
    goDocuments,
    goDownloads,
    goApplications,
    goToFolder,
    connectToServer,
    // Window
    performMiniaturize,
    performZoom,
    selectNextTab,
    selectPreviousTab,
    moveTabToNewWindow,
    mergeAllWindows,
    showMainWindow,
    showDiskUsageGlobal,
    showOperations,
    showTransfers,
    activateWindow, // argument: the index of the window in the window list
    // Help (the last command: the table of names in Command.cpp counts up to it)
    showLogFolder,
};

// The command's action name ("goBack"), for logs and tests.
std::string_view commandName(Command command);

// What a menu item shows for a command at a given moment. Validation starts from enabled, no check mark
// and the item's own title; a responder changes what it decides.
struct CommandState {
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<QString> title;
};

// An object that carries out commands: a pane, a window, the application.
class CommandResponder {
public:
    virtual ~CommandResponder() = default;

    // Whether this object implements the command; the search for a responder stops at the first that
    // does, whatever its validation then says.
    virtual bool respondsTo(Command command) const = 0;
    // Menu validation, only for a command it responds to: may disable the item, set its check mark or
    // change its title.
    virtual void validate(Command command, const QVariant& argument, CommandState& state)
    {
        (void)command;
        (void)argument;
        (void)state;
    }
    // Only after validation left the command enabled.
    virtual void perform(Command command, const QVariant& argument) = 0;
};

} // namespace sorvel::app

Q_DECLARE_METATYPE(sorvel::FinderTag)
