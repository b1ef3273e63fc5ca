// The controller of one browser window tab: the sidebar beside the pane area, two panes side by side
// in it (the second one shown on demand), the status bar under them and the banners over them; which
// pane is active and what the window's title says about it; the tab's undo chain; and the window
// commands (new tab, second pane, renaming anything, servers, disk usage, tag filter).
//
// The primary controller keeps its panes, second-pane flag, active pane and split in the top-level
// fields of the application state; every other tab was made from a TabSnapshot and is saved by the
// window set (WindowSet.h). The sidebar's width and collapsed flag are shared by all windows.
//
// A controller starts in a BrowserWindow of its own and may move into another as one of its tabs.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "Sorvel/Commands/BrowserWindowCommands.h"
#include "Sorvel/Operations/UndoChain.h"
#include "Sorvel/Pane/PaneControllerDelegate.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/AppState.h"
#include "Sorvel/Window/MainToolbar.h"

class QSplitter;
class QWidget;

namespace sorvel::app {

class AppStateStore;
class BrowserWindow;
class PaneModel;
class StatusBarModel;

class MainWindowController : public QObject,
                             public PaneControllerDelegate,
                             public BrowserWindowCommands,
                             public CommandResponder {
    Q_OBJECT

public:
    static constexpr QSize defaultContentSize{1180, 720};
    static constexpr QSize minimumSize{640, 400};
    static constexpr int sidebarMinimumWidth = 160;
    static constexpr int sidebarMaximumWidth = 360;
    static constexpr int contentMinimumWidth = 400;
    static constexpr double minimumSplitFraction = 0.15;
    static constexpr double maximumSplitFraction = 0.85;
    static constexpr int statusBarHeight = 26;
    static constexpr int bannerTopInset = 30;
    static constexpr int bannerRightInset = 8;
    static constexpr int bannerMaximumWidth = 560;
    // Steps the window's Undo and Redo each keep.
    static constexpr std::size_t undoLevels = 100;

    // `tab` absent makes the primary window, built from the top-level state. The window is built and
    // placed but not shown; the panes' listings are loading.
    MainWindowController(const std::optional<TabSnapshot>& tab, const std::optional<std::string>& frame,
                         PaneFactory paneFactory = defaultPaneFactory(),
                         SidebarFactory sidebarFactory = defaultSidebarFactory());
    ~MainWindowController() override;

    // The window holding this tab; null once the tab has closed.
    BrowserWindow* window() const;
    // The tab's whole view: the split of sidebar and pane area.
    QWidget* page() const;

    // Index 0 is the left pane, 1 the right one.
    const std::vector<std::unique_ptr<WindowPane>>& panes() const { return panes_; }
    int activeIndex() const { return activeIndex_; }
    WindowPane& activePane() const;
    // The pane that is not active, whether shown or not.
    WindowPane& inactivePane() const;
    bool persistsState() const { return persistsState_; }
    const std::optional<TabSnapshot>& restoredTab() const { return restoredTab_; }
    const std::optional<std::string>& savedFrame() const { return savedFrame_; }
    // The window's frame at the end of construction.
    const std::optional<QRect>& restoredFrame() const { return restoredFrame_; }
    UndoChain& undoChain() override { return undo_; }
    QObject* commandObject() override { return this; }
    SidebarViewController* sidebar() const { return sidebar_.get(); }
    StatusBarModel& statusModel() const { return *statusModel_; }
    MainToolbar* toolbar() const { return toolbar_; }

    // Called last when the tab closes.
    std::function<void(MainWindowController&)> onClose;

    // The tab's state as the window set saves it.
    TabSnapshot snapshot() const;

    // ---- Second pane
    bool secondPaneVisible() const;
    void setSecondPane(bool visible, bool log);
    void toggleSecondPane();

    // ---- Tabs and the primary role
    // The snapshot of a new tab on a location: its first pane there with the first saved pane's
    // settings, the second at home with that pane's sort and hidden-files flag; both in the view mode
    // of new panes.
    static TabSnapshot tab(const FileLocation& location);
    // How a pane starts that did not exist before (a new tab's or window's, the second pane as it
    // opens): the stored default view, else a list.
    static ViewMode newPaneViewMode();
    void newWindowForTab();
    // Opens a new tab beside this one; null when none could be opened.
    MainWindowController* openInNewTabController(const FileLocation& location) override;
    bool openInNewTab(const FileLocation& location) override
    {
        return openInNewTabController(location) != nullptr;
    }
    void becomePrimary();

    // ---- Window commands
    void beginRename(const FileLocation& location) override;
    void reveal(const FileLocation& location) override;
    void openWithOther(const FileLocation& location) override;
    void openServer(const ServerConfig& server) override;
    void openServerInOtherPane(const ServerConfig& server) override;
    void openInOtherPane(const FileLocation& location) override;
    void connectToServer() override;
    // The disk-usage window on the active pane's disk, or on the disk of a local path; a folder opened
    // from it shows in the active pane.
    void showDiskUsage();
    void showDiskUsage(const std::optional<std::string>& initialPath,
                       const std::optional<std::string>& selectingDiskOf) override;
    void setTagFilter(const std::optional<std::string>& tag);

    // ---- Active pane and chrome
    void paneDidBecomeActive(WindowPane& pane) override;
    WindowPane* otherPane(const WindowPane& pane) override;
    void paneStateChanged(WindowPane& pane) override;
    void paneRequestsSwitch(WindowPane& pane) override;
    QWidget* dialogParent() override;
    void updateChrome();
    // What the window's title bar shows for the active pane: the folder's title, then its place (the
    // server address and path, nothing for the applications view, the local path), and the local folder
    // the title stands for (none for servers and the applications view).
    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    const std::optional<std::string>& representedPath() const { return representedPath_; }
    // Moves the keyboard to the active pane's content.
    void focusActivePane();

    // Closes this tab: the set is saved, the state file written at once, the panes stop watching, the
    // tab leaves its window and onClose runs. The controller is deleted later.
    void performClose();
    bool isClosing() const { return closing_; }
    // Moves this tab into `window` at `index`; the window it leaves goes away when left empty.
    void moveToWindow(BrowserWindow& window, int index);

    // ---- Commands the window carries out, and its routing to the active pane
    // The responders of this window in the order the commands search them.
    std::vector<CommandResponder*> responders();
    bool respondsTo(Command command) const override;
    void validate(Command command, const QVariant& argument, CommandState& state) override;
    void perform(Command command, const QVariant& argument) override;

signals:
    // Something the menu items' states depend on changed.
    void commandsChanged();

private:
    void setUpPanes(const AppState& state);
    void setUpContent();
    void setUpSidebar(const AppState& state);
    // Shows `location` in the active pane's listing of its folder, selected; then runs `then` with the
    // pane once the listing holds it (or after the checks are spent).
    void enterSelecting(const FileLocation& location, std::function<void(WindowPane&)> then);
    static void whenListed(QPointer<MainWindowController> window, WindowPane* pane,
                           const FileLocation& location, int checksLeft,
                           std::function<void(WindowPane&)> then);
    void placeWindow();
    void attachToWindow();
    void placeDivider();
    void splitResized();
    void sidebarResized();
    void toggleSidebar();
    void updateActive();
    void setActiveIndex(int index);
    int indexOf(const WindowPane& pane) const;
    void saveWindowSet() const;
    void layOutBanners();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppStateStore& store_;
    PaneFactory paneFactory_;
    std::vector<std::unique_ptr<PaneModel>> models_;
    std::vector<std::unique_ptr<WindowPane>> panes_;
    int activeIndex_ = 0;
    QPointer<QSplitter> rootSplit_;
    QPointer<QSplitter> panesSplit_;
    QPointer<QWidget> content_;
    QPointer<QWidget> statusHost_;
    QPointer<MainToolbar> toolbar_;
    QPointer<QWidget> bannerHost_;
    std::unique_ptr<SidebarViewController> sidebar_;
    std::unique_ptr<StatusBarModel> statusModel_;
    UndoChain undo_;
    bool persistsState_ = false;
    std::optional<TabSnapshot> restoredTab_;
    std::optional<std::string> savedFrame_;
    std::optional<QRect> restoredFrame_;
    bool adjustingSplit_ = false;
    bool ready_ = false;
    bool closing_ = false;
    QPointer<BrowserWindow> window_;
    QString title_;
    QString subtitle_;
    std::optional<std::string> representedPath_;
};

} // namespace sorvel::app
