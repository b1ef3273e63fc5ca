// The window's own commands: new tabs and the primary role, the commands that pick a pane for a
// location or a server, and the menu commands the window carries out itself.
#include <memory>

#include <QApplication>
#include <QTimer>

#include "Sorvel/Commands/BrowserWindowCommands.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainToolbar.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/WindowSet.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// The first check runs at once and the other 29 follow 100 ms apart, so the wait ends after about
// 2.9 s. whenListed() also recognises its first round by this number, so callers must start with
// exactly this count.
constexpr int renameChecks = 30;
constexpr int renameCheckIntervalMs = 100;

void bringForward(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Walks the whole list on each check, comparing full locations.
bool lists(const PaneModel& model, const FileLocation& location)
{
    for (const auto& item : model.items()) {
        if (item.location == location) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Tabs and the primary role

TabSnapshot MainWindowController::tab(const FileLocation& location)
{
    // The first saved pane serves as the pattern for the new tab; with nothing saved, a default
    // snapshot does.
    const auto& saved = AppStateStore::shared().state().panes;
    PaneSnapshot model = saved.empty() ? PaneSnapshot{} : saved.front();
    // The first pane inherits everything from the pattern except its location and view mode. The
    // second starts from defaults at the home folder and takes over only the sort order and the
    // hidden-files setting.
    PaneSnapshot first = model;
    first.location = location;
    first.viewMode = newPaneViewMode();
    PaneSnapshot second;
    second.location = FileLocation::home();
    second.sort = model.sort;
    second.viewMode = first.viewMode;
    second.showHidden = model.showHidden;
    TabSnapshot tab;
    tab.panes = {first, second};
    return tab;
}

ViewMode MainWindowController::newPaneViewMode()
{
    // A missing setting is read as empty text, and any text viewModeFromRaw() has no mode for ends
    // as the list view.
    const auto stored = SettingsStore::standard().string(SettingsKey::defaultViewMode);
    return viewModeFromRaw(stored.value_or("")).value_or(ViewMode::list);
}

void MainWindowController::newWindowForTab()
{
    openInNewTabController(activePane().model().location());
}

// Returns null when this controller has no window, when there is no window set, or when no new
// window could be made; the caller's tabs are then unchanged. On success the returned controller
// is already selected and saved.
MainWindowController* MainWindowController::openInNewTabController(const FileLocation& location)
{
    WindowSet* set = WindowSet::current();
    if (!window_ || set == nullptr) {
        return nullptr;
    }
    MainWindowController* created = set->makeMainWindow(tab(location), store_.state().windowFrame);
    if (created == nullptr || created->window() == nullptr) {
        return nullptr;
    }
    // The controller is created with a window of its own and then moved in directly after this
    // tab: from index 1 it lands at index 2. It can be selected only once it is among this
    // window's tabs.
    created->moveToWindow(*window_, window_->indexOf(*this) + 1);
    window_->selectTab(*created);
    bringForward(window_);
    created->focusActivePane();
    Log::info(LogCategory::ui, "New tab",
              LogParams{{"path", location.path()}, {"remote", location.isRemote() ? "true" : "false"}});
    // Saved last, so that the stored set of windows includes the new tab.
    set->saveWindows();
    return created;
}

void MainWindowController::becomePrimary()
{
    // Makes a repeated call harmless: the store is written only on the change to primary.
    if (persistsState_) {
        return;
    }
    persistsState_ = true;
    for (auto& model : models_) {
        model->setPersists(true);
    }
    // Snapshots, second-pane visibility and active index are all read before the first store
    // update, so the three writes describe the same moment.
    std::vector<PaneSnapshot> panes;
    for (const auto& model : models_) {
        panes.push_back(model->snapshot());
    }
    bool second = secondPaneVisible();
    int active = activeIndex_;
    store_.update([&](AppState& state) { state.panes = panes; });
    store_.update([&](AppState& state) { state.secondPaneVisible = second; });
    store_.update([&](AppState& state) { state.activePaneIndex = active; });
    saveWindowSet();
    Log::info(LogCategory::ui, "Window becomes the saved one");
}

// ---- Commands that pick a pane

void MainWindowController::beginRename(const FileLocation& location)
{
    // The location is captured by value because the callback runs from a timer, after this call
    // has returned.
    enterSelecting(location, [location](WindowPane& pane) { pane.beginRename(location); });
}

void MainWindowController::reveal(const FileLocation& location)
{
    // Ignores the pane it is handed and asks the window for its active pane when the item turns
    // up.
    enterSelecting(location, [self = QPointer<MainWindowController>(this)](WindowPane&) {
        if (self) {
            self->focusActivePane();
        }
    });
}

void MainWindowController::openWithOther(const FileLocation& location)
{
    // The pane's own Open With › Other… on the item alone, as the user would choose it there.
    enterSelecting(location, [location](WindowPane& pane) {
        // The callback also runs when the checks ran out without the item being listed. Comparing
        // the selection keeps the command from acting on anything but this one item.
        if (pane.model().selection() == LocationSet{location}) {
            pane.perform(Command::openWithOther, {});
        }
    });
}

// Shared path of rename, reveal and Open With: go to the item's parent folder, wait for the item
// to be listed, select it, then run `then`. A location without a parent does nothing, and `then`
// is never called.
void MainWindowController::enterSelecting(const FileLocation& location, std::function<void(WindowPane&)> then)
{
    auto parent = location.parent();
    if (!parent) {
        return;
    }
    // The pane is fixed here, so switching panes during the wait does not redirect the selection
    // or the callback.
    WindowPane* pane = &activePane();
    pane->model().navigate(*parent, true, location, {});
    bringForward(window_);

    whenListed(this, pane, location, renameChecks, std::move(then));
}

// Each round arms one single-shot timer and hands `then` on to the next. The window is the timer's
// context, so its destruction cancels the wait, and the pane pointer is touched only after the
// window has been found alive.
void MainWindowController::whenListed(QPointer<MainWindowController> window, WindowPane* pane,
                                      const FileLocation& location, int checksLeft,
                                      std::function<void(WindowPane&)> then)
{
    // Checks now, then every 0.1 s, until the item is listed or the checks are spent; never blocks.
    QTimer::singleShot(checksLeft == renameChecks ? 0 : renameCheckIntervalMs, window,
                       [window, pane, location, checksLeft, then = std::move(then)]() mutable {
                           if (!window) {
                               return;
                           }
                           // With one check left this falls through even if the item is missing,
                           // so `then` runs once in either case and must cope with an unlisted
                           // item.
                           if (!lists(pane->model(), location) && checksLeft > 1) {
                               whenListed(window, pane, location, checksLeft - 1, std::move(then));
                               return;
                           }
                           pane->model().setSelection(LocationSet{location});
                           then(*pane);
                       });
}

namespace {

// Connects the server and shows its start folder in `pane`, or lists again the folder of that server
// whose loss the pane shows; `reportFirst` orders the banner before the sidebar's refresh on failure, as the
// other-pane command does.
void openServerIn(QPointer<MainWindowController> window, WindowPane* pane, const ServerConfig& server,
                  bool reportFirst)
{
    auto& connect = windowServices().connect;
    if (!connect) {
        // Without the connection manager the pane's own listing connects the server (or explains why not).
        pane->model().navigate(FileLocation::remote(server.id, server.initialPath.value_or("/")), true,
                               std::nullopt, {});
        return;
    }
    // True only when the pane is on this server and its listing failed because the connection was
    // lost; another server or another kind of problem gives false. The id is copied because the
    // test runs again when the connection result arrives.
    auto showsLoss = [pane, id = server.id] {
        const auto& model = pane->model();
        const auto& problem = model.loadProblem();
        return model.location().serverID() == id && problem && problem->issue.isConnectionLoss();
    };
    // Asked while the pane shows the server's loss, the pane goes back where it was; it may be listing
    // there already when the connection is handed over, as a pane lists again once its server connects.
    const bool backWhereItWas = showsLoss();
    // The callback may come after this function has returned, so it holds copies and checks the
    // window before using the pane.
    connect(server,
            [window, pane, server, reportFirst, backWhereItWas, showsLoss](std::optional<std::string> home,
                                                                           std::exception_ptr error) {
                if (!window) {
                    return;
                }
                auto reloadServers = [&] {
                    if (window->sidebar() != nullptr) {
                        window->sidebar()->reloadServers();
                    }
                };
                if (error) {
                    // The two tests are opposites, so the sidebar is refreshed exactly once on
                    // failure, before or after the report.
                    if (!reportFirst) {
                        reloadServers();
                    }
                    reportConnectionFailure(
                        error, server, FileLocation::remote(server.id, server.initialPath.value_or("/")));
                    if (reportFirst) {
                        reloadServers();
                    }
                    return;
                }
                auto& model = pane->model();
                // Three outcomes: a pane still showing the loss lists its folder again; one that
                // showed it at the start but no longer does has recovered by itself and is left
                // alone; any other pane goes to the server's start folder.
                if (showsLoss()) {
                    model.reload(true);
                } else if (!backWhereItWas) {
                    // The configured start path wins over the home folder the connection reported,
                    // and "/" is used when neither is there. With no configured path and a home of
                    // "/srv/data", the pane opens "/srv/data".
                    std::string path = server.initialPath ? *server.initialPath : home.value_or("/");
                    model.navigate(FileLocation::remote(server.id, path), true, std::nullopt, {});
                }
                reloadServers();
            });
}

} // namespace

void MainWindowController::openServer(const ServerConfig& server)
{
    openServerIn(this, &activePane(), server, false);
}

void MainWindowController::openServerInOtherPane(const ServerConfig& server)
{
    // The second pane is shown before inactivePane() is asked for, so the server opens in a pane
    // the user can see.
    if (!secondPaneVisible()) {
        setSecondPane(true, true);
    }
    openServerIn(this, &inactivePane(), server, true);
}

void MainWindowController::openInOtherPane(const FileLocation& location)
{
    if (!secondPaneVisible()) {
        setSecondPane(true, true);
    }
    inactivePane().model().navigate(location, true, std::nullopt, {});
}

void MainWindowController::connectToServer()
{
    // Tests the same service as respondsTo(), so the command is not offered where it would do
    // nothing. The sheet answers later, hence the guarded pointer in the callback.
    auto& present = windowServices().presentConnectSheet;
    if (!present) {
        return;
    }
    QPointer<MainWindowController> self(this);
    present(window_, [self](const ServerConfig& server) {
        if (self) {
            self->openServer(server);
        }
    });
}

void MainWindowController::showDiskUsage()
{
    const FileLocation& location = activePane().model().location();
    // Only a local folder names a disk to select; for a remote pane it stays empty.
    std::optional<std::string> disk;
    if (location.isLocal()) {
        disk = location.path();
    }
    showDiskUsage(std::nullopt, disk);
}

void MainWindowController::showDiskUsage(const std::optional<std::string>& initialPath,
                                         const std::optional<std::string>& selectingDiskOf)
{
    auto& show = windowServices().showDiskUsage;
    if (!show) {
        return;
    }
    QPointer<MainWindowController> self(this);
    // The chosen folder opens in whichever pane is active at that moment, not the one active when
    // the view was opened.
    show(initialPath, selectingDiskOf, [self](const std::string& folder) {
        if (!self) {
            return;
        }
        self->activePane().model().navigate(FileLocation::local(folder), true, std::nullopt, {});
        bringForward(self->window());
    });
}

void MainWindowController::setTagFilter(const std::optional<std::string>& tag)
{
    PaneModel& model = activePane().model();
    // Choosing the tag already in force clears it: with "Red" set, "Red" again gives no filter,
    // while "Blue" replaces it.
    std::optional<std::string> next = tag == model.tagFilter() ? std::nullopt : tag;
    model.setTagFilter(next);
    Log::info(LogCategory::sidebar, "Tag filter",
              LogParams{{"pane", std::to_string(model.index())}, {"tag", next.value_or("(none)")}});
    // Comes after the model has changed, because the chrome and the sidebar's tag selection are to
    // reflect the new filter.
    updateChrome();
    if (sidebar_) {
        sidebar_->reloadTagsSelection();
    }
}

// ---- Menu commands

std::vector<CommandResponder*> MainWindowController::responders()
{
    // Built afresh on each call, so the list follows a change of active pane.
    return {&activePane(), this};
}

// Must stay in step with perform(): each command accepted here has a case there. Undo and redo are
// accepted even with nothing to undo; validate() disables them instead.
bool MainWindowController::respondsTo(Command command) const
{
    switch (command) {
    case Command::newWindowForTab:
    case Command::toggleSecondPane:
    case Command::toggleSidebar:
    case Command::performClose:
    case Command::performMiniaturize:
    case Command::performZoom:
    case Command::toggleFullScreen:
    case Command::selectNextTab:
    case Command::selectPreviousTab:
    case Command::moveTabToNewWindow:
    case Command::undo:
    case Command::redo:
    case Command::focusFilter:
        return true;
    case Command::showOperations:
        return toolbar_ != nullptr;
    case Command::connectToServer:
        return static_cast<bool>(windowServices().presentConnectSheet);
    default:
        return false;
    }
}

// Sets only the fields a command has an opinion on; the rest keep the values the caller put in.
void MainWindowController::validate(Command command, const QVariant&, CommandState& state)
{
    // Without a window the count is 0, which disables the commands that need a second tab.
    int tabs = window_ ? static_cast<int>(window_->tabs().size()) : 0;
    switch (command) {
    case Command::toggleSecondPane:
        state.checked = secondPaneVisible();
        break;
    case Command::toggleFullScreen:
        if (window_ && window_->isFullScreen()) {
            state.title = L("Exit Full Screen");
        }
        break;
    case Command::selectNextTab:
    case Command::selectPreviousTab:
    case Command::moveTabToNewWindow:
        state.enabled = tabs > 1;
        break;
    case Command::performClose:
        // A window with tabs closes its front tab only.
        if (tabs > 1) {
            state.title = L("Close Tab");
        }
        break;
    case Command::undo:
        state.enabled = undo_.canUndo();
        state.title = undo_.undoMenuTitle();
        break;
    case Command::redo:
        state.enabled = undo_.canRedo();
        state.title = undo_.redoMenuTitle();
        break;
    default:
        break;
    }
}

// Cases that use the window or the toolbar test for it again, so a command sent without validate()
// first does nothing when they are gone.
void MainWindowController::perform(Command command, const QVariant&)
{
    switch (command) {
    case Command::newWindowForTab:
        newWindowForTab();
        break;
    case Command::toggleSecondPane:
        toggleSecondPane();
        break;
    case Command::toggleSidebar:
        toggleSidebar();
        break;
    case Command::focusFilter:
        if (toolbar_) {
            toolbar_->focusFilter();
        }
        break;
    case Command::showOperations:
        // The same popover as the toolbar's operations item.
        if (toolbar_) {
            toolbar_->showOperations();
        }
        break;
    case Command::performClose:
        performClose();
        break;
    case Command::performMiniaturize:
        if (window_) {
            window_->showMinimized();
        }
        break;
    case Command::performZoom:
        if (window_) {
            window_->isMaximized() ? window_->showNormal() : window_->showMaximized();
        }
        break;
    case Command::toggleFullScreen:
        if (window_) {
            window_->isFullScreen() ? window_->showNormal() : window_->showFullScreen();
        }
        break;
    case Command::selectNextTab:
    case Command::selectPreviousTab: {
        if (!window_) {
            break;
        }
        auto tabs = window_->tabs();
        int count = static_cast<int>(tabs.size());
        // Going back is written as count - 1 steps forward, which keeps the sum from turning
        // negative and wraps at both ends. With three tabs, previous from index 0 gives (0 + 2) %
        // 3 = 2, and next from 2 gives 0.
        int step = command == Command::selectNextTab ? 1 : count - 1;
        window_->selectTab(*tabs[(window_->indexOf(*this) + step) % count]);
        break;
    }
    case Command::moveTabToNewWindow: {
        if (!window_ || window_->tabs().size() < 2) {
            break;
        }
        // Position and size are those of the window the tab is leaving, so they are read before
        // moveToWindow().
        QPoint origin = window_->pos();
        QSize size = window_->size();
        auto* separate = new BrowserWindow;
        moveToWindow(*separate, 0);
        separate->resize(size);
        // The offset keeps the new window from covering the old one exactly: an origin of (100,
        // 80) becomes (124, 104).
        separate->move(origin + QPoint(24, 24));
        bringForward(separate);
        saveWindowSet();
        break;
    }
    case Command::undo:
        undo_.undo();
        break;
    case Command::redo:
        undo_.redo();
        break;
    case Command::connectToServer:
        connectToServer();
        break;
    default:
        break;
    }
}

} // namespace sorvel::app
