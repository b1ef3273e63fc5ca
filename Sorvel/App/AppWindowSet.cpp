// The application's set of browser windows: making and forgetting window tabs, the primary role, the
// front-to-back order, saving the whole set into the application state and rebuilding it at launch,
// with the guard that puts restored windows back when the desktop moves them during launch.
#include <algorithm>
#include <cmath>
#include <set>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "Sorvel/App/AppDelegate.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/WindowFrame.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainMenu.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/WindowActivation.h"
#include "Sorvel/Window/WindowFrameRestoration.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Empty when the window is not in the list, which orderedWindows() causes for a hidden window or
// one without tabs; the saved order is then left out too.
std::optional<int> position(const BrowserWindow* window, const std::vector<BrowserWindow*>& ordered)
{
    auto found = std::find(ordered.begin(), ordered.end(), window);
    return found == ordered.end() ? std::nullopt
                                  : std::optional<int>(static_cast<int>(found - ordered.begin()));
}

std::vector<TabSnapshot> snapshots(const std::vector<MainWindowController*>& tabs)
{
    std::vector<TabSnapshot> list;
    for (const auto* tab : tabs) {
        list.push_back(tab->snapshot());
    }
    return list;
}

std::optional<int> indexOf(const std::vector<MainWindowController*>& tabs, const MainWindowController* tab)
{
    auto found = std::find(tabs.begin(), tabs.end(), tab);
    return found == tabs.end() ? std::nullopt : std::optional<int>(static_cast<int>(found - tabs.begin()));
}

// pos() includes the window's decoration and size() does not. move() and resize() take the same
// pair, so a rectangle read here can be put back without the window creeping by the height of its
// title bar.
QRect frameOf(const QWidget& window)
{
    return QRect(window.pos(), window.size());
}

std::string screenName(const QWidget& window)
{
    QScreen* screen = window.screen();
    return screen != nullptr ? screen->name().toStdString() : "-";
}

void bringForward(BrowserWindow& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

// The first entry of windowControllers_ holds the primary role. New controllers go to the end, so
// making one changes the primary only when the list was empty. Nothing is saved here: callers
// place the window first and then call saveWindows().
MainWindowController* AppDelegate::makeMainWindow(const std::optional<TabSnapshot>& tab,
                                                  const std::optional<std::string>& frame)
{
    auto* controller = new MainWindowController(tab, frame, paneFactory_);
    controller->onClose = [this](MainWindowController& closing) { closed(closing); };
    // A selection or location change enables or disables commands such as
    // Edit > Copy; the menu's shortcuts act only once it has revalidated.
    connect(controller, &MainWindowController::commandsChanged, this, [this] {
        if (menu_) {
            menu_->scheduleValidation();
        }
    });
    windowControllers_.push_back(controller);
    emit windowsChanged();
    return controller;
}

// Takes a closing tab out of the set and hands the primary role to the next in line. The removal
// comes before the save, so that the closed tab is not written again. When the last tab closes,
// saveWindows() returns early on the empty list, and the set saved before stays in the state for
// the next launch.
void AppDelegate::closed(MainWindowController& controller)
{
    // Must be read before the erase, after which the front entry is already another controller.
    bool wasPrimary = !windowControllers_.empty() && windowControllers_.front() == &controller;
    std::erase(windowControllers_, &controller);
    if (wasPrimary && !quitting_ && !windowControllers_.empty()) {
        windowControllers_.front()->becomePrimary();
    }
    saveWindows();
    emit windowsChanged();
    if (windowControllers_.empty() && !quitting_ && applicationShouldTerminateAfterLastWindowClosed()) {
        // Quitting waits for the next turn of the event loop, so that the close in progress can
        // unwind first. A window opened in between cancels it, hence the second look at the list.
        QTimer::singleShot(0, this, [this] {
            if (windowControllers_.empty()) {
                terminate();
            }
        });
    }
}

// Tries the active window first, then the front window of the noted order, which serves when a
// dialog is active or the program is in the background. The last resort is the primary controller,
// even if its window is hidden. Null only when there are no controllers.
MainWindowController* AppDelegate::mainWindowController() const
{
    if (auto* key = qobject_cast<BrowserWindow*>(QApplication::activeWindow())) {
        if (key->selectedTab() != nullptr) {
            return key->selectedTab();
        }
    }
    auto ordered = orderedWindows();
    if (!ordered.empty() && ordered.front()->selectedTab() != nullptr) {
        return ordered.front()->selectedTab();
    }
    return windowControllers_.empty() ? nullptr : windowControllers_.front();
}

// Windows noted in frontToBack_ come first, in that order; those never noted follow in the order
// of their controllers. Several controllers can share one window, so each window is added once:
// with B noted and controllers in A, B, A, C the result is B, A, C. Hidden windows and windows
// without tabs are left out.
std::vector<BrowserWindow*> AppDelegate::orderedWindows() const
{
    std::vector<BrowserWindow*> ordered;
    auto consider = [&ordered](BrowserWindow* window) {
        if (window != nullptr && !window->isHidden() && !window->tabs().empty() &&
            std::find(ordered.begin(), ordered.end(), window) == ordered.end()) {
            ordered.push_back(window);
        }
    };
    for (const auto& window : frontToBack_) {
        consider(window);
    }
    for (auto* controller : windowControllers_) {
        consider(controller->window());
    }
    return ordered;
}

void AppDelegate::orderFront(BrowserWindow& window)
{
    window.show();
    window.raise();
    noteInFront(window);
}

// Removes the window's earlier entry along with those of destroyed windows, so that the list names
// a window at most once and does not grow with every activation.
void AppDelegate::noteInFront(BrowserWindow& window)
{
    std::erase_if(frontToBack_,
                  [&window](const QPointer<BrowserWindow>& entry) { return !entry || entry == &window; });
    frontToBack_.insert(frontToBack_.begin(), &window);
}

// Stores the primary's window in the top-level fields of the state and each further window as a
// WindowSnapshot in otherWindows; restoreWindows() reads the same layout. Saving is off during the
// restore, when a half-built set would replace the full one, and during quitting, when the windows
// close one by one and the set would shrink with them.
void AppDelegate::saveWindows()
{
    if (restoringTabs_ || quitting_ || windowControllers_.empty()) {
        return;
    }
    MainWindowController* primary = windowControllers_.front();
    BrowserWindow* window = primary->window();
    if (window == nullptr) {
        return;
    }
    auto ordered = orderedWindows();
    auto tabs = window->tabs();
    std::optional<std::string> windowFrame = savedFrame(*window);
    std::optional<int> savedWindowOrder = position(window, ordered);
    std::optional<std::vector<TabSnapshot>> tabSnapshots;
    // A single tab is not listed, and restoreWindows() likewise rebuilds tabs only from a list of
    // two or more. The selected index is still stored, as 0 in that case.
    if (tabs.size() >= 2) {
        tabSnapshots = snapshots(tabs);
    }
    std::optional<int> selectedTab = indexOf(tabs, window->selectedTab());

    // Starts with the primary's window, so that its remaining tabs do not list it again as another
    // window. Each other window is recorded at its first controller, with all its tabs.
    std::set<BrowserWindow*> seen{window};
    std::vector<WindowSnapshot> others;
    for (auto* controller : windowControllers_) {
        BrowserWindow* other = controller->window();
        if (other == nullptr || seen.contains(other)) {
            continue;
        }
        seen.insert(other);
        auto otherTabs = other->tabs();
        WindowSnapshot snapshot;
        snapshot.frame = savedFrame(*other);
        snapshot.tabs = snapshots(otherTabs);
        snapshot.selectedTab = indexOf(otherTabs, other->selectedTab()).value_or(0);
        snapshot.order = position(other, ordered);
        others.push_back(std::move(snapshot));
    }
    std::optional<std::vector<WindowSnapshot>> otherWindows;
    if (!others.empty()) {
        otherWindows = std::move(others);
    }

    auto& store = AppStateStore::shared();
    const AppState& state = store.state();
    // An unchanged set causes no update of the store, so callers may save after any step without
    // checking first.
    if (state.windowFrame == windowFrame && state.tabs == tabSnapshots && state.selectedTab == selectedTab &&
        state.otherWindows == otherWindows && state.savedWindowOrder == savedWindowOrder) {
        return;
    }
    store.update([&](AppState& next) {
        next.windowFrame = windowFrame;
        next.tabs = tabSnapshots;
        next.selectedTab = selectedTab;
        next.otherWindows = otherWindows;
        next.savedWindowOrder = savedWindowOrder;
    });
}

// Rebuilds the saved set around the primary controller, which already exists: first the tabs of
// its window, then the other windows with theirs, then the stacking order and the focus, and last
// the guard on the frames. Without a primary window nothing is rebuilt, but saving is still
// switched on at the end.
void AppDelegate::restoreWindows(MainWindowController& primary)
{
    // A copy, so that the set being restored holds still even if the store changes while windows
    // are made.
    const AppState state = AppStateStore::shared().state();
    BrowserWindow* main = primary.window();
    if (main != nullptr) {
        std::vector<std::pair<QPointer<BrowserWindow>, QRect>> keep{
            {main, primary.restoredFrame().value_or(frameOf(*main))}};

        if (state.tabs && state.tabs->size() >= 2) {
            std::vector<MainWindowController*> tabs;
            for (const auto& snapshot : *state.tabs) {
                // This snapshot stands for the primary itself. It takes its place in the row, and
                // no second controller is made for it.
                if (snapshot.isSavedWindow) {
                    tabs.push_back(&primary);
                    continue;
                }
                auto* tab = makeMainWindow(snapshot, state.windowFrame);
                if (tab->window() != nullptr) {
                    tabs.push_back(tab);
                }
            }
            // No snapshot was marked as the primary's, so it goes first. The list is therefore
            // never empty, which the clamp below relies on.
            if (std::find(tabs.begin(), tabs.end(), &primary) == tabs.end()) {
                tabs.insert(tabs.begin(), &primary);
            }
            // Each tab is put at its place in snapshot order, around the primary one.
            for (std::size_t k = 0; k < tabs.size(); ++k) {
                if (tabs[k] != &primary) {
                    tabs[k]->moveToWindow(*main, static_cast<int>(k));
                }
            }
            // The saved index may not fit the tabs that came back: 5 with three tabs selects the
            // last one, 2.
            int selected = std::clamp(state.selectedTab.value_or(0), 0, static_cast<int>(tabs.size()) - 1);
            main->selectTab(*tabs[selected]);
            Log::info(LogCategory::ui, "Tabs restored", LogParams{{"count", std::to_string(tabs.size())}});
        }

        std::vector<std::pair<int, BrowserWindow*>> order{{state.savedWindowOrder.value_or(0), main}};
        if (state.otherWindows) {
            for (std::size_t n = 0; n < state.otherWindows->size(); ++n) {
                const WindowSnapshot& snapshot = (*state.otherWindows)[n];
                std::vector<MainWindowController*> tabs;
                for (const auto& tab : snapshot.tabs) {
                    auto* controller = makeMainWindow(tab, snapshot.frame);
                    if (controller->window() != nullptr) {
                        tabs.push_back(controller);
                    }
                }
                // A snapshot without tabs, or whose controllers got no window, leaves nothing to
                // show. Past this point tabs.front() and the clamp need at least one entry.
                if (tabs.empty()) {
                    continue;
                }
                BrowserWindow* window = tabs.front()->window();
                if (snapshot.frame) {
                    restoreFrame(*window, *snapshot.frame);
                    // The frame is read back from the window instead of taken from the snapshot,
                    // so the guard defends the place the window really got. A window without a
                    // saved frame is not guarded.
                    keep.emplace_back(window, frameOf(*window));
                }
                window->show();
                // The first tab already lives in this window, since the window is its own; the
                // others leave theirs and join it.
                for (std::size_t k = 1; k < tabs.size(); ++k) {
                    tabs[k]->moveToWindow(*window, static_cast<int>(k));
                }
                int selected = std::clamp(snapshot.selectedTab, 0, static_cast<int>(tabs.size()) - 1);
                window->selectTab(*tabs[selected]);
                // A window saved without a position sorts behind those with one below 1000.
                // Several of them keep their saved sequence: the first gets 1000 and ends in front
                // of the next, with 1001.
                order.emplace_back(snapshot.order.value_or(1000 + static_cast<int>(n)), window);
            }
        }

        // Back to front: the window with the smallest position ends in front and key.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        // Positions 0 for the primary's window, 2 for B and 1 for C sort to B, C, primary. B and C
        // are raised here in turn, and the last entry is left for the step below, which also
        // activates it. The list always holds the primary's window, so back() is valid.
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            orderFront(*order[i].second);
        }
        BrowserWindow* key = order.back().second;
        orderFront(*key);
        WindowActivation::present(*key);
        if (state.otherWindows && !state.otherWindows->empty()) {
            Log::info(LogCategory::ui, "Windows restored",
                      LogParams{{"count", std::to_string(state.otherWindows->size())}});
        }
        if (key->selectedTab() != nullptr) {
            key->selectedTab()->focusActivePane();
        }
        keepRestoredFrames(std::move(keep), 0);
    }
    // Cleared only now, so that every saveWindows() reached while windows were being made did
    // nothing. The call that follows writes the finished set once.
    restoringTabs_ = false;
    saveWindows();
}

// Compares each window with the frame it should have and puts it back if it strays. Attempt 0 runs
// at once, and 1 to 3 follow after 300, 1000 and 2000 ms, each counted from the check before, so
// the last comes about 3.3 seconds after the first. After that the user's own moves are left
// alone.
void AppDelegate::keepRestoredFrames(std::vector<std::pair<QPointer<BrowserWindow>, QRect>> frames,
                                     int attempt)
{
    if (!windowsCanBePlaced()) {
        return;
    }
    for (auto& [window, frame] : frames) {
        // A window closed since then has a null pointer here. A hidden, minimised or full-screen
        // one is passed over this time but stays in the list, so a later attempt can still correct
        // it.
        if (!window || !window->isVisible() || window->isMinimized() || window->isFullScreen()) {
            continue;
        }
        // A window opened at the default size that the program fitted to a smaller screen since keeps
        // that fit.
        if (auto fitted = fittedFrame(*window)) {
            // The frame is a reference into the list, so the fitted value also becomes the target
            // of the later attempts.
            frame = *fitted;
        }
        QRect now = frameOf(*window);
        // One pixel of difference on any side counts as in place; a window at x 102 that belongs
        // at 100 is put back.
        if (std::abs(now.x() - frame.x()) <= 1 && std::abs(now.y() - frame.y()) <= 1 &&
            std::abs(now.width() - frame.width()) <= 1 && std::abs(now.height() - frame.height()) <= 1) {
            continue;
        }
        Log::info(LogCategory::ui, "Window moved at launch, put back",
                  LogParams{{"attempt", std::to_string(attempt)},
                            {"from", WindowFrame::logText(QRectF(now))},
                            {"fromDisplay", screenName(*window)},
                            {"to", WindowFrame::logText(QRectF(frame))}});
        window->move(frame.topLeft());
        window->resize(frame.size());
    }
    // The limit matches the three entries of frameGuardDelaysMs, which attempt indexes; change
    // both together.
    if (attempt < 3) {
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(frameGuardDelaysMs[attempt], this, [self, frames = std::move(frames), attempt] {
            if (self) {
                self->keepRestoredFrames(frames, attempt + 1);
            }
        });
    }
}

void AppDelegate::showBrowserWindows()
{
    for (auto* window : orderedWindows()) {
        window->show();
    }
    if (!windowControllers_.empty() && windowControllers_.front()->window() != nullptr) {
        BrowserWindow& first = *windowControllers_.front()->window();
        orderFront(first);
        first.activateWindow();
    }
}

// Opens a window on the folder of the current active pane, a cascade step down and to the right of
// the current window and at most as large. With no window at all it falls back to
// openMainWindow().
void AppDelegate::newMainWindow()
{
    MainWindowController* current = mainWindowController();
    if (current == nullptr) {
        openMainWindow();
        return;
    }
    FileLocation location = current->activePane().model().location();
    BrowserWindow* old = current->window();
    std::optional<std::string> frame;
    if (old != nullptr) {
        frame = savedFrame(*old);
    }
    MainWindowController* created = makeMainWindow(MainWindowController::tab(location), frame);
    BrowserWindow* window = created->window();
    if (old != nullptr && window != nullptr) {
        QSize size = old->size();
        const QPoint at = old->pos() + QPoint(cascadeOffset, cascadeOffset);
        // No larger than the room the cascade leaves on the screen, frame included, so that it shows as a
        // window of its own instead of being moved back over the front one. (Where the program does not
        // place its windows, their places are unknown.)
        if (QScreen* screen = old->screen(); screen != nullptr && windowsCanBePlaced()) {
            const QRect area = screen->availableGeometry();
            const QSize decoration = old->frameGeometry().size() - old->size();
            // The room is measured from the new corner to the screen's edge. QRect::right() is one
            // less than x plus width, hence the + 1: on an area 1920 wide starting at 0, a corner
            // at x 124 leaves 1796, and a decoration 2 wide leaves 1794 for the content.
            const QSize room = QSize(area.right() + 1 - at.x(), area.bottom() + 1 - at.y()) - decoration;
            // The minimum size is applied last and wins, since close to the screen's edge the room
            // can be tiny or even negative.
            size = size.boundedTo(room).expandedTo(window->minimumSize());
        }
        window->resize(size);
        window->move(at);
    }
    if (window != nullptr) {
        orderFront(*window);
        window->activateWindow();
    }
    saveWindows();
    Log::info(LogCategory::ui, "New window", LogParams{{"path", location.path()}});
}

// Shows the primary's window, whichever one is in front; applicationShouldHandleReopen() picks the
// front window instead.
void AppDelegate::showMainWindow()
{
    if (windowControllers_.empty()) {
        openMainWindow();
        return;
    }
    if (BrowserWindow* window = windowControllers_.front()->window()) {
        orderFront(*window);
        window->activateWindow();
    }
}

void AppDelegate::applicationShouldHandleReopen()
{
    if (windowControllers_.empty()) {
        openMainWindow();
        return;
    }
    // A second launch without paths: the front window comes forward, visible or not.
    MainWindowController* controller = mainWindowController();
    if (controller != nullptr && controller->window() != nullptr) {
        // Brings a minimised window back, which show() would not do, as it keeps the minimised
        // state.
        controller->window()->showNormal();
        orderFront(*controller->window());
        WindowActivation::present(*controller->window());
    }
}

void AppDelegate::mergeAllWindows()
{
    MainWindowController* front = mainWindowController();
    if (front == nullptr || front->window() == nullptr) {
        return;
    }
    BrowserWindow& target = *front->window();
    // Walks a copy of the list, so that a change to windowControllers_ during a move cannot upset
    // the loop.
    for (auto* controller : std::vector<MainWindowController*>(windowControllers_)) {
        if (controller->window() != nullptr && controller->window() != &target) {
            // The tab count is read anew for each move, so every tab lands at the end: a target
            // with two tabs receives the next at 2 and the one after at 3.
            controller->moveToWindow(target, static_cast<int>(target.tabs().size()));
        }
    }
    // Selects the tab the user was on again, whatever the moves did to the selection.
    target.selectTab(*front);
    bringForward(target);
    saveWindows();
}

} // namespace sorvel::app
