/*
 * Runs one browser tab: it holds two panes with their models, the sidebar, the tool bar, the
 * status bar and the banners, and puts them into a window that can change during the tab's life.
 * The models' signals meet in paneStateChanged(), which updates the chrome for the active pane and
 * saves the set of windows. Changes of layout go to the shared store, some of them only for a tab
 * opened without a snapshot. The ready_ flag holds reactions back while the tab is built or torn
 * down. performClose() saves, leaves the window and schedules the deletion.
 */
#include "Sorvel/Window/MainWindowController.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "Sorvel/Issues/BannerStackView.h"
#include "Sorvel/Issues/SetAsideNotices.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainToolbar.h"
#include "Sorvel/Window/StatusBar.h"
#include "Sorvel/Window/WindowFrameRestoration.h"
#include "Sorvel/Window/WindowSet.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

double clampedFraction(double fraction)
{
    // std::clamp() would hand a NaN through, since every comparison with it is false.
    if (std::isnan(fraction)) {
        return MainWindowController::minimumSplitFraction;
    }
    return std::clamp(fraction, MainWindowController::minimumSplitFraction,
                      MainWindowController::maximumSplitFraction);
}

} // namespace

// Without a snapshot the tab takes its panes from the store and writes its pane layout back there;
// with one it starts from the snapshot and persistsState_ stays false. The order of the steps
// matters: the content needs the panes' views, the sidebar's splitter needs the content, and the
// window comes last because it takes the finished page.
MainWindowController::MainWindowController(const std::optional<TabSnapshot>& tab,
                                           const std::optional<std::string>& frame, PaneFactory paneFactory,
                                           SidebarFactory sidebarFactory)
    : store_(AppStateStore::shared()), paneFactory_(std::move(paneFactory)),
      statusModel_(std::make_unique<StatusBarModel>()), persistsState_(!tab), restoredTab_(tab),
      savedFrame_(frame)
{
    // A copy, so that the whole set-up works from one state even if a step writes to the store.
    const AppState state = store_.state();
    undo_.setLevelsOfUndo(undoLevels);
    // A step pushed as an operation ends, or taken by an undo or redo, enables or disables Undo and Redo
    // and changes their titles; their keys act only once the menu has revalidated.
    connect(&undo_, &UndoChain::changed, this, &MainWindowController::commandsChanged);
    setUpPanes(state);
    setUpContent();
    sidebar_ = sidebarFactory();
    setUpSidebar(state);

    window_ = new BrowserWindow;
    window_->insertTab(0, *this);
    attachToWindow();
    placeWindow();

    bool second = restoredTab_ ? restoredTab_->secondPaneVisible : state.secondPaneVisible;
    int savedActive = restoredTab_ ? restoredTab_->activePaneIndex : state.activePaneIndex;
    if (second) {
        // The false marks a restore: the pane keeps its saved view mode and nothing is logged.
        setSecondPane(true, false);
    } else {
        // A second pane that is not shown lists its folder once it is.
        models_[1]->setShown(false);
    }
    // Keeps the index on a pane that is shown: a saved 1 becomes 0 when the second pane is hidden,
    // and a negative value becomes 0 as well.
    activeIndex_ = std::max(0, std::min(savedActive, secondPaneVisible() ? 1 : 0));
    // Set before the reloads, so that the changes they bring reach the chrome.
    ready_ = true;
    updateActive();
    for (auto& model : models_) {
        model->reload(true);
    }

    QPointer<MainWindowController> self(this);
    // Waits for the event loop, so that placeDivider() can work with the width the splitter got
    // from its layout.
    QTimer::singleShot(0, this, [self] {
        if (!self) {
            return;
        }
        self->placeDivider();
        self->focusActivePane();
    });
    // Connected last, so that nothing the set-up does to the splitters is saved as a user's
    // choice.
    connect(panesSplit_, &QSplitter::splitterMoved, this, &MainWindowController::splitResized);
    connect(rootSplit_, &QSplitter::splitterMoved, this, &MainWindowController::sidebarResized);
}

MainWindowController::~MainWindowController()
{
    // Signals sent while the parts go must not reach panes that are being destroyed;
    // paneStateChanged() returns early on this flag.
    ready_ = false;
    // The pane and sidebar views go before the page that holds them, the panes before their models.
    panes_.clear();
    models_.clear();
    sidebar_.reset();
    // After performClose() the window pointer is null, so the tab is not removed twice.
    if (window_) {
        window_->removeTab(*this);
    }
    // Takes content_ with it, and so the tool bar, the status bar and the banners. The status
    // model is a member and still exists here, so it outlives the view that reads it.
    delete rootSplit_;
}

void MainWindowController::setUpPanes(const AppState& state)
{
    const auto& snapshots = restoredTab_ ? restoredTab_->panes : state.panes;
    // Both panes are made even when one is shown, because other methods use panes_[1] without a
    // check.
    for (int index = 0; index < 2; ++index) {
        PaneSnapshot snapshot =
            index < static_cast<int>(snapshots.size()) ? snapshots[index] : PaneSnapshot{};
        // With one saved pane, index 0 takes its snapshot and index 1 gets a default one in the
        // view mode of new panes.
        if (index >= static_cast<int>(snapshots.size())) {
            snapshot.viewMode = newPaneViewMode();
        }
        auto model = std::make_unique<PaneModel>(index, snapshot);
        model->setPersists(persistsState_);
        // The pane is built on a reference to its model, so the model must exist first and go
        // last.
        auto pane = paneFactory_(*model, *this);
        WindowPane* raw = pane.get();
        auto changed = [this, raw] { paneStateChanged(*raw); };
        // The loop deduces one type for the whole list, so a signal with other parameters cannot
        // join it and needs a connection of its own.
        for (auto signal :
             {&PaneModel::locationChanged, &PaneModel::itemsChanged, &PaneModel::selectionChanged,
              &PaneModel::historyChanged, &PaneModel::viewModeChanged, &PaneModel::sortChanged,
              &PaneModel::showHiddenChanged, &PaneModel::columnsChanged, &PaneModel::spaceInfoChanged,
              &PaneModel::filterTextChanged, &PaneModel::tagFilterChanged}) {
            connect(model.get(), signal, this, changed);
        }
        auto* shown = model.get();
        // Looked at on every listing that shows the folder, so that what it offers follows the folder.
        for (auto signal : {&PaneModel::locationChanged, &PaneModel::generationChanged}) {
            // The captured model is also the sender, so the lambda is not called once the model is
            // gone.
            connect(shown, signal, this,
                    [shown] { SetAsideNotices::folderShown(shown->location(), ErrorCenter::shared()); });
        }
        // The signals report later changes only, so the folder the pane starts in is reported here
        // once.
        SetAsideNotices::folderShown(shown->location(), ErrorCenter::shared());
        models_.push_back(std::move(model));
        panes_.push_back(std::move(pane));
    }
}

void MainWindowController::setUpContent()
{
    panesSplit_ = new QSplitter(Qt::Horizontal);
    panesSplit_->setChildrenCollapsible(false);
    panesSplit_->setHandleWidth(1);
    // Only the first view goes in here; setSecondPane() inserts the other when it is to be shown.
    panesSplit_->addWidget(panes_[0]->view());

    content_ = new QWidget;
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new MainToolbar(*this, content_);
    layout->addWidget(toolbar_);
    layout->addWidget(panesSplit_, 1);
    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    auto* status = new StatusBarView(*statusModel_, content_);
    statusHost_ = status;
    statusHost_->setFixedHeight(statusBarHeight);
    status->onDiskUsage = [guard = QPointer<MainWindowController>(this)] {
        if (guard) {
            guard->showDiskUsage();
        }
    };
    layout->addWidget(statusHost_);

    // A child of content_ but not part of its layout, so the banners lie over the panes instead of
    // pushing them down. layOutBanners() has to place them by hand.
    auto* banners = new BannerStackView(ErrorCenter::shared(), content_);
    connect(banners, &BannerStackView::contentChanged, this, &MainWindowController::layOutBanners);
    bannerHost_ = banners;
    content_->installEventFilter(this);
}

void MainWindowController::setUpSidebar(const AppState& state)
{
    QPointer<MainWindowController> self(this);
    // The sidebar's callbacks ask for the active pane when they are called, so they follow a
    // switch of panes. The guard makes them do nothing once the controller is gone.
    sidebar_->onNavigate = [self](const FileLocation& location) {
        if (self) {
            self->activePane().model().navigate(location, true, std::nullopt, {});
        }
    };
    sidebar_->onTagFilter = [self](const std::optional<std::string>& tag) {
        if (self) {
            self->setTagFilter(tag);
        }
    };
    sidebar_->activeTagFilter = [self]() -> std::optional<std::string> {
        return self ? self->activePane().model().tagFilter() : std::nullopt;
    };

    rootSplit_ = new QSplitter(Qt::Horizontal);
    rootSplit_->setObjectName(QStringLiteral("SorvelMainSplit"));
    sidebar_->setWindowController(this);
    QWidget* side = sidebar_.get();
    side->setMinimumWidth(sidebarMinimumWidth);
    side->setMaximumWidth(sidebarMaximumWidth);
    content_->setMinimumWidth(contentMinimumWidth);
    rootSplit_->addWidget(side);
    rootSplit_->addWidget(content_);
    // Lets the sidebar go to a width of 0 in spite of its minimum width, which toggleSidebar() and
    // the collapsed start depend on.
    rootSplit_->setCollapsible(0, true);
    rootSplit_->setCollapsible(1, false);
    // When the window grows, the content takes the extra width and the sidebar keeps its own.
    rootSplit_->setStretchFactor(0, 0);
    rootSplit_->setStretchFactor(1, 1);
    // A NaN is turned into 0 first, which the clamp then raises to the minimum width.
    int width = static_cast<int>(std::clamp(std::isnan(state.sidebarWidth) ? 0.0 : state.sidebarWidth,
                                            double(sidebarMinimumWidth), double(sidebarMaximumWidth)));
    rootSplit_->setSizes({state.sidebarCollapsed ? 0 : width, defaultContentSize.width() - width});
}

void MainWindowController::placeWindow()
{
    BrowserWindow& window = *window_;
    window.setMinimumSize(minimumSize);
    QRect frame(QPoint(0, 0), defaultContentSize);
    // A saved frame is fitted to the screens there are now. If that gives nothing, the default
    // size at the origin stands until the steps below.
    if (savedFrame_) {
        if (auto fitted =
                WindowFrame::restoredFrame(*savedFrame_, QSizeF(minimumSize), currentScreenAreas())) {
            frame = fitted->toRect();
        }
    }
    window.resize(frame.size());
    window.move(frame.topLeft());
    if (savedFrame_) {
        restoreFrame(window, *savedFrame_);
    } else {
        window.resize(defaultContentSize);
    }
    if (window.width() < minimumSize.width() || window.height() < minimumSize.height()) {
        window.resize(defaultContentSize);
        centreOnScreen(window);
    } else if (!savedFrame_ || !WindowFrame::parse(*savedFrame_)) {
        // Without a saved position (none saved, or only a size, where a Wayland compositor placed the
        // window) it opens centred, never at the screen's corner.
        centreOnScreen(window);
    }
    // Wherever it opens (at the default size on a screen smaller than that, restored, or cascaded from
    // the front window), its whole frame, title bar included, ends on the screen once the window manager
    // has framed it.
    keepFrameOnScreen(window);
    // Recorded last, after the changes of size and position above.
    restoredFrame_ = QRect(window.pos(), window.size());
}

BrowserWindow* MainWindowController::window() const
{
    return window_;
}

QWidget* MainWindowController::page() const
{
    return rootSplit_;
}

WindowPane& MainWindowController::activePane() const
{
    // An index past the end gives the last pane. At least one pane must exist, so this may be
    // called only after setUpPanes() has added one.
    return *panes_[std::min<std::size_t>(activeIndex_, panes_.size() - 1)];
}

WindowPane& MainWindowController::inactivePane() const
{
    return activeIndex_ == 0 ? *panes_[1] : *panes_[0];
}

TabSnapshot MainWindowController::snapshot() const
{
    TabSnapshot tab;
    // The hidden second pane is included, so its folder is not lost.
    for (const auto& model : models_) {
        tab.panes.push_back(model->snapshot());
    }
    tab.secondPaneVisible = secondPaneVisible();
    tab.activePaneIndex = activeIndex_;
    tab.isSavedWindow = persistsState_;
    return tab;
}

// ---- Second pane

bool MainWindowController::secondPaneVisible() const
{
    QWidget* view = panes_[1]->view();
    // isHidden() tells whether the view itself was hidden, while isVisible() is false until the
    // window is on screen. The constructor asks before that, so isVisible() would give the wrong
    // answer there.
    return view->parentWidget() == panesSplit_ && !view->isHidden();
}

void MainWindowController::setSecondPane(bool visible, bool log)
{
    QWidget* view = panes_[1]->view();
    bool inSplit = view->parentWidget() == panesSplit_;
    if (visible) {
        if (inSplit) {
            return;
        }
        // Inserting a view shifts the splitter's sizes. The flag keeps splitResized() from saving
        // them until placeDivider() has applied the stored fraction, one turn of the event loop
        // later.
        adjustingSplit_ = true;
        panesSplit_->insertWidget(1, view);
        view->show();
        QTimer::singleShot(0, this, [this] {
            placeDivider();
            adjustingSplit_ = false;
        });
        // Shown by the user, the second pane opens as a new pane does; restored, as it was.
        if (log) {
            models_[1]->setViewMode(newPaneViewMode());
        }
        models_[1]->setShown(true);
    } else {
        if (!inSplit) {
            return;
        }
        // Hidden before it loses its parent, because a widget without a parent is a window of its
        // own. Leaving the splitter is also what lets the next call insert it again.
        view->hide();
        view->setParent(nullptr);
        models_[1]->setShown(false);
        // A pane that is not shown cannot stay active, so the first one takes over.
        if (activeIndex_ == 1) {
            activeIndex_ = 0;
        }
    }
    // Compared first, so that restoring the stored state does not write to the store.
    if (persistsState_ && store_.state().secondPaneVisible != visible) {
        store_.update([visible](AppState& state) { state.secondPaneVisible = visible; });
    }
    // During construction this is skipped; the constructor calls updateActive() itself when the
    // active index is settled.
    if (ready_) {
        updateActive();
    }
    if (log) {
        Log::info(LogCategory::ui, "Second pane toggled", LogParams{{"visible", visible ? "true" : "false"}});
    }
    emit commandsChanged();
}

void MainWindowController::toggleSecondPane()
{
    setSecondPane(!secondPaneVisible(), true);
}

void MainWindowController::placeDivider()
{
    if (!secondPaneVisible()) {
        return;
    }
    double fraction = clampedFraction(store_.state().paneSplitFraction);
    // Before the split has its size, proportions serve: the split keeps them when it is laid out.
    int width = panesSplit_->width() > 0 ? panesSplit_->width() : 100000;
    // The second size is the remainder, so the two add up to the width whatever the rounding: 1001
    // at a fraction of 0.5 gives 501 and 500.
    int first = static_cast<int>(std::lround(width * fraction));
    panesSplit_->setSizes({first, width - first});
}

void MainWindowController::splitResized()
{
    int width = panesSplit_->width();
    if (adjustingSplit_ || !secondPaneVisible() || width <= 0 || !persistsState_) {
        return;
    }
    // The first pane's share of the whole splitter, so 300 of 1000 is stored as 0.3 if the limits
    // allow it. A share, unlike a width, still fits after the window changes size.
    double fraction = clampedFraction(double(panes_[0]->view()->width()) / width);
    if (store_.state().paneSplitFraction != fraction) {
        store_.update([fraction](AppState& state) { state.paneSplitFraction = fraction; });
    }
}

void MainWindowController::sidebarResized()
{
    auto sizes = rootSplit_->sizes();
    if (sizes.isEmpty()) {
        return;
    }
    bool collapsed = sizes[0] == 0;
    const AppState& state = store_.state();
    // While the sidebar is collapsed its width does not count as a difference, since the stored
    // one is kept.
    if (state.sidebarCollapsed == collapsed && (collapsed || state.sidebarWidth == sizes[0])) {
        return;
    }
    store_.update([collapsed, width = sizes[0]](AppState& next) {
        next.sidebarCollapsed = collapsed;
        // The last open width survives a collapse, so toggleSidebar() can bring the sidebar back
        // as wide as it was.
        if (!collapsed) {
            next.sidebarWidth = width;
        }
    });
}

void MainWindowController::toggleSidebar()
{
    auto sizes = rootSplit_->sizes();
    if (sizes.size() < 2) {
        return;
    }
    int total = sizes[0] + sizes[1];
    if (sizes[0] == 0) {
        // The total stays the same, and the content gives up what the sidebar takes: with 1200 in
        // all and a stored width of 220 within the limits, the sizes become 220 and 980.
        int width = static_cast<int>(std::clamp(store_.state().sidebarWidth, double(sidebarMinimumWidth),
                                                double(sidebarMaximumWidth)));
        rootSplit_->setSizes({width, std::max(0, total - width)});
    } else {
        rootSplit_->setSizes({0, total});
    }
    // setSizes() does not emit splitterMoved, so the new state has to be saved by a direct call.
    sidebarResized();
    emit commandsChanged();
}

// ---- Active pane and chrome

int MainWindowController::indexOf(const WindowPane& pane) const
{
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (panes_[i].get() == &pane) {
            return static_cast<int>(i);
        }
    }
    // A pane that is not in the list, for instance one still being made, gives -1, which
    // paneDidBecomeActive() ignores.
    return -1;
}

void MainWindowController::setActiveIndex(int index)
{
    // Only sets and stores the index; the callers follow it with updateActive() to bring the views
    // in step.
    activeIndex_ = index;
    if (persistsState_ && store_.state().activePaneIndex != index) {
        store_.update([index](AppState& state) { state.activePaneIndex = index; });
    }
}

void MainWindowController::updateActive()
{
    bool second = secondPaneVisible();
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        // With a single pane shown neither is marked, as there is nothing to tell apart.
        panes_[i]->setActive(second && static_cast<int>(i) == activeIndex_);
    }
    updateChrome();
    if (sidebar_) {
        sidebar_->reloadTagsSelection();
    }
}

void MainWindowController::paneDidBecomeActive(WindowPane& pane)
{
    int index = indexOf(pane);
    // Returning for the pane that is already active keeps repeated focus events from updating
    // everything again.
    if (!ready_ || index < 0 || index == activeIndex_) {
        return;
    }
    setActiveIndex(index);
    Log::debug(LogCategory::ui, "Active pane", LogParams{{"pane", std::to_string(index)}});
    updateActive();
}

void MainWindowController::paneRequestsSwitch(WindowPane&)
{
    if (!secondPaneVisible()) {
        return;
    }
    // The index changes before the focus moves, so if the pane reports that focus,
    // paneDidBecomeActive() finds it active already and returns.
    setActiveIndex(activeIndex_ == 0 ? 1 : 0);
    updateActive();
    focusActivePane();
}

WindowPane* MainWindowController::otherPane(const WindowPane& pane)
{
    // Callers get null while one pane is shown, although the hidden one exists.
    if (!secondPaneVisible()) {
        return nullptr;
    }
    for (auto& candidate : panes_) {
        if (candidate.get() != &pane) {
            return candidate.get();
        }
    }
    return nullptr;
}

void MainWindowController::paneStateChanged(WindowPane& pane)
{
    if (!ready_) {
        return;
    }
    // The chrome shows the active pane only, but a change in either pane belongs in the saved
    // window set.
    if (&pane == &activePane()) {
        updateChrome();
    }
    saveWindowSet();
}

QWidget* MainWindowController::dialogParent()
{
    return window_;
}

void MainWindowController::updateChrome()
{
    const PaneModel& model = activePane().model();
    const FileLocation& location = model.location();
    title_ = model.title();
    switch (location.kind()) {
    // The braces are needed: without them the later cases would jump over the initialisation of
    // server, which C++ forbids.
    case FileLocation::Kind::remote: {
        // An address of "host" and the path /srv give "host:/srv". If the server is no longer in
        // the store, the address is empty and ":/srv" remains.
        auto server = store_.server(*location.serverID());
        subtitle_ = QString::fromStdString((server ? server->displayAddress() : std::string()) + ":" +
                                           location.path());
        representedPath_.reset();
        break;
    }
    case FileLocation::Kind::applications:
        subtitle_.clear();
        representedPath_.reset();
        break;
    case FileLocation::Kind::local:
        subtitle_ = QString::fromStdString(location.path());
        // Only a local folder has a represented path; the other kinds reset it, so that a former
        // folder's path does not linger.
        representedPath_ = location.path();
        break;
    }
    statusModel_->update(model);
    if (toolbar_) {
        toolbar_->refresh();
    }
    // Comes after the title, subtitle and path are set, because the window is given the controller
    // itself and not the texts.
    if (window_) {
        window_->updateTab(*this);
    }
    emit commandsChanged();
}

void MainWindowController::focusActivePane()
{
    if (QWidget* target = activePane().firstResponderView()) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindowController::saveWindowSet() const
{
    // There may be no current set, in which case nothing is saved.
    if (auto* set = WindowSet::current()) {
        set->saveWindows();
    }
}

void MainWindowController::layOutBanners()
{
    if (!bannerHost_ || !content_) {
        return;
    }
    // Leaves the inset free on both sides up to the maximum width, and gives 0 when the content is
    // narrower than the two insets. The height comes after it, since wrapped text needs the width
    // to know its height.
    int width = std::min(bannerMaximumWidth, std::max(0, content_->width() - 2 * bannerRightInset));
    int height = bannerHost_->hasHeightForWidth() ? bannerHost_->heightForWidth(width)
                                                  : std::max(0, bannerHost_->sizeHint().height());
    bannerHost_->setGeometry(content_->width() - bannerRightInset - width, bannerTopInset, width, height);
    // Keeps the banners above the siblings they overlap.
    bannerHost_->raise();
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The layout does not move the banners, so they follow each resize and layout request of the
    // content here. The event is still passed on, as content_ needs it too.
    if (watched == content_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        layOutBanners();
    }
    return QObject::eventFilter(watched, event);
}

// ---- Closing and moving between windows

void MainWindowController::performClose()
{
    if (closing_) {
        return;
    }
    // Set before anything else, so that a second call during the steps below returns at once and
    // the window's signals no longer save.
    closing_ = true;
    // Saved while the tab is still in its window, before removeTab() changes the set.
    saveWindowSet();
    store_.saveNow();
    for (auto& model : models_) {
        model->stopWatching();
    }
    if (window_) {
        // Cut before the tab is removed, so that the signals of the removal do not come back to
        // this controller.
        disconnect(window_, nullptr, this, nullptr);
        window_->removeTab(*this);
        window_ = nullptr;
    }
    if (onClose) {
        // The controller still exists during this call, but its window is already null.
        onClose(*this);
    }
    // Deferred to the event loop, because the call may come from a signal or a callback of an
    // object this controller owns.
    deleteLater();
}

void MainWindowController::moveToWindow(BrowserWindow& window, int index)
{
    if (window_ == &window) {
        return;
    }
    if (window_) {
        // Drops the connections attachToWindow() made, so the old window's later activity does not
        // save on behalf of this tab.
        disconnect(window_, nullptr, this, nullptr);
        window_->removeTab(*this);
    }
    // Set before insertTab(), so that anything the insertion calls on this controller finds the
    // new window.
    window_ = &window;
    window.insertTab(index, *this);
    // Connects only after the insertion, so the selection change it may cause does not save
    // halfway through the move.
    attachToWindow();
    updateChrome();
}

void MainWindowController::attachToWindow()
{
    // Only the window's selected tab speaks for it, so the set is saved once per change.
    auto whenSelected = [this] {
        if (window_ && window_->selectedTab() == this && !closing_) {
            saveWindowSet();
        }
    };
    // Naming this as the receiver ties the lambdas to the controller: they end with it, and the
    // disconnect() calls by receiver in performClose() and moveToWindow() find them.
    connect(window_, &BrowserWindow::activated, this, whenSelected);
    connect(window_, &BrowserWindow::movedOrResized, this, whenSelected);
    connect(window_, &BrowserWindow::selectedTabChanged, this, whenSelected);
}

} // namespace sorvel::app
