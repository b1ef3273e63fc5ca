// The commands of one pane: which it carries out, their menu state, and what each hands to the operation
// centre, the clipboard or the pane's view. The menus, the toolbar, the keys and the context menus all
// call these; the commands do no file work themselves: they hand the selected items, the destination
// and the window's undo chain to the operation centre.
//
// What needs a widget goes to the pane's view: the questions (an application, the batch rename's new
// names, a path to go to) through PaneCommandHost, which answers through a callback; the windows and
// notices that only show something by signal.
//
//     PaneFileCommands commands(model, host); // host: the pane's view
//     commands.perform(Command::copyToOtherPane, {});
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

#include "Sorvel/Commands/Command.h"
#include "Sorvel/Commands/PaneMenuValidation.h"
#include "Sorvel/Panes/ItemList.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppState.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Rename/BatchRename.h"

class QMimeData;

namespace sorvel::app {

class UndoChain;

// What an "Always Open With" item records: the type and the application (none: choose one).
struct OpenWithChoice {
    std::string type;
    std::optional<std::string> app;
};

// What the pane's commands need of the pane's view and its window. Main thread.
class PaneCommandHost {
public:
    virtual ~PaneCommandHost() = default;

    // The object whose end is the end of the host: nothing is asked of a host that is gone.
    virtual QObject* hostObject() = 0;
    // Where the commands register their undo steps.
    virtual UndoChain& undoChain() = 0;
    // The window the commands' sheets and alerts belong to (a QWidget, as its QObject).
    virtual QObject* questionWindow() = 0;
    // The folder copying and moving to the other pane go to; none while only one pane is shown.
    virtual std::optional<FileLocation> otherPaneFolder() = 0;
    virtual bool hasOtherPane() = 0;
    // Opens a new window tab on a folder beside this one; false when none could be opened.
    virtual bool openInNewTab(const FileLocation& location) = 0;
    virtual void setViewMode(ViewMode mode) = 0;
    virtual void toggleQuickLook() = 0;
    // Starts renaming the item in place; an item the pane does not show is ignored.
    virtual void beginRename(const FileLocation& location) = 0;

    // The questions. Each answer comes once, on the main thread; none when the user cancelled.
    virtual void chooseApplication(const QString& title, std::function<void(std::optional<std::string>)> answer) = 0;
    // The new names of items in one folder; `existing` holds every name there, hidden ones included.
    virtual void askBatchRename(std::vector<FileItem> items, std::set<std::string> existing,
                                core::BatchRename::NameRules rules,
                                std::function<void(std::optional<std::vector<std::string>>)> answer) = 0;
    // The text of Go to Folder, starting from the pane's location.
    virtual void askFolderPath(const FileLocation& from, std::function<void(QString typed)> answer) = 0;
};

class PaneFileCommands : public QObject, public CommandResponder {
    Q_OBJECT

public:
    // Get Info opens at most this many windows at once.
    static constexpr std::size_t infoWindowLimit = 10;
    // How long a new folder is waited for in the listing before its name is opened for editing.
    static constexpr int newFolderAttempts = 20;
    static constexpr int newFolderAttemptMilliseconds = 100;

    // The model and the host outlive the commands.
    PaneFileCommands(PaneModel& model, PaneCommandHost& host, QObject* parent = nullptr);

    bool respondsTo(Command command) const override;
    void validate(Command command, const QVariant& argument, CommandState& state) override;
    void perform(Command command, const QVariant& argument) override;

    // The facts the menu table decides on, as they are now.
    PaneMenuFacts menuFacts(Command command) const;

    // Opening: a single folder in the pane, else the items with their applications (a desktop-file ID
    // given: with that one); a double click with Ctrl opens a folder in a new tab.
    void open(const std::vector<FileItem>& items);
    void openFromDoubleClick(const FileItem& item, bool inNewTab);
    // Open With: the selected items with an application; with one the user chooses; recording the
    // type's application first; forgetting the type's recorded application.
    void openWith(const std::string& desktopID);
    void openWithOther();
    void alwaysOpenWith(const OpenWithChoice& choice);
    void resetOpenWith(const std::string& type);
    // Whether this program is the application folders open with.
    static bool opensFoldersItself();

    void renameSelection();
    void commitRename(const FileItem& item, const std::string& newName);
    // The clipboard's contents as Paste would take them, into the pane's folder; `copy` false moves.
    void paste(const QMimeData* data, bool copy);
    void handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination, bool copy);

    // Where new items of this pane go: the shown folder; for the applications view, the user's own
    // applications folder.
    FileLocation currentDirectory() const;

signals:
    // A new folder was created and its name opened for editing (or would have been: a folder the list
    // does not show has nothing to edit).
    void newFolderEditing(const sorvel::FileLocation& folder);
    // Get Info: the information windows of the items, or of the pane's folder when none is selected.
    void infoRequested(const std::vector<sorvel::FileItem>& items);
    void folderInfoRequested(const sorvel::FileLocation& folder);
    // Show Origin on the one selected item, which has an origin record.
    void originRequested(const sorvel::FileItem& item);
    // A notice for the user (a path Go to Folder found nothing at).
    void noticeRequested(const QString& title, const QString& message);

private:
    void openWithApplication(const std::vector<FileItem>& items, const std::optional<std::string>& desktopID);
    // Server files through the remote cache, then their local copies.
    void openRemote(const std::vector<FileItem>& items, const std::optional<std::string>& desktopID);
    void openPaths(const std::vector<std::string>& paths, const std::optional<std::string>& desktopID,
                   const FileLocation& first, const QString& failureTitle);
    void performPaneCommand(Command command);
    void newFolder();
    void waitForNewFolder(const FileLocation& folder, int attemptsLeft);
    void copyToClipboard();
    void duplicate();
    void transferToOtherPane(bool move);
    void extractArchives();
    void applyTag(const QVariant& argument);
    void getInfo();
    void showOrigin();
    void revealInFileManager();
    void goToFolder();
    void diagnose(bool focusProcesses);
    std::string firstSelectedOrCurrentPath() const;
    std::vector<FileItem> selectedLocalItems() const;

    PaneModel& model_;
    PaneCommandHost& host_;
    // The facts of the selection the menus were last validated for, and that selection.
    mutable PaneMenuFacts selectionFacts_;
    mutable ItemList selectionFactsOf_;
};

} // namespace sorvel::app
