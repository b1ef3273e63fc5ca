// One browser window tab: its panes and split, the active pane and what the window shows of it, its
// layout in the application state, new tabs and the primary role, and the window commands.
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QSplitter>
#include <QTimer>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Window/StatusBar.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::AppState;
using app::AppStateStore;
using app::MainWindowController;
using app::PaneSnapshot;
using app::TabSnapshot;

// A pane that also notes the renames the window asks of it.
class NotingPane : public app::PaneViewController {
public:
    using PaneViewController::PaneViewController;
    // The selection is copied into the note before the base class runs, so an entry holds what was
    // selected when the window asked, whatever the real rename does afterwards.
    void beginRename(const FileLocation& location) override
    {
        renames.push_back({location, model().selection()});
        PaneViewController::beginRename(location);
    }
    // One entry for each call, in call order: the item to rename and the pane's selection at that
    // moment.
    std::vector<std::pair<FileLocation, app::LocationSet>> renames;
};

// Windows built with this factory get NotingPane objects, which is what allows the tests to cast a
// controller's panes down to NotingPane and read their notes.
app::PaneFactory notingPanes()
{
    return
        [](app::PaneModel& model, app::PaneControllerDelegate& delegate) -> std::unique_ptr<app::WindowPane> {
            return std::make_unique<NotingPane>(model, delegate);
        };
}

// Emits splitterMoved the way a drag of the divider does.
void dragDivider(QSplitter& split, int position)
{
    // moveSplitter is protected in QSplitter, so a derived struct republishes it. setSizes would
    // also move the divider but does not emit splitterMoved, and a window that saves its layout on
    // that signal would notice nothing. Index 1 is the handle between the first two widgets.
    struct Handle : QSplitter {
        using QSplitter::moveSplitter;
    };
    static_cast<Handle&>(split).moveSplitter(position, 1);
}

// The fixture keeps a draft of the application state. Changes made through edit() reach a window
// only after useState() has put the draft into the shared store, and state() reads that store, not
// the draft. The draft lives as long as the test, so a loop over cases has to set again each field
// it varies.
class MainWindowTest : public ShellTest {
protected:
    AppState& edit() { return state_; }
    void useState() { AppStateStore::shared().setState(state_); }
    const AppState& state() const { return AppStateStore::shared().state(); }

    // A window on its own (no application): it saves its layout but no window set.
    std::unique_ptr<MainWindowController> window(std::optional<TabSnapshot> tab = std::nullopt)
    {
        // With no tab the controller takes its panes and layout from the shared store, so
        // useState() has to come first. With a tab it starts from that snapshot and is not the
        // primary window.
        auto controller = std::make_unique<MainWindowController>(tab, std::nullopt, notingPanes());
        controller->window()->show();
        QCoreApplication::processEvents();
        return controller;
    }
    static QSplitter& panesSplit(MainWindowController& controller)
    {
        // Relies on the pane views being direct children of the splitter. With a wrapper widget in
        // between, the cast would give null and this helper would have to change too.
        return *qobject_cast<QSplitter*>(controller.panes()[0]->view()->parentWidget());
    }
    static QSplitter& rootSplit(MainWindowController& controller)
    {
        return *qobject_cast<QSplitter*>(controller.page());
    }

    AppState state_;
};

TEST_F(MainWindowTest, AMissingSecondPaneSnapshotGivesTheDefaultPane)
{
    // The state holds one pane where a window has two, so the second has no snapshot to restore
    // from.
    PaneSnapshot first;
    first.location = local(dir.path());
    edit().panes = {first};
    useState();
    auto controller = window();
    // The second pane and its model exist even while the pane is hidden, so its defaults can be
    // read without showing it.
    const auto& second = controller->panes()[1]->model();
    EXPECT_EQ(second.location(), FileLocation::home());
    EXPECT_EQ(second.sort().key, SortKey::name);
    EXPECT_TRUE(second.sort().ascending);
    EXPECT_TRUE(second.sort().foldersFirst);
    EXPECT_EQ(second.viewMode(), app::ViewMode::list);
    EXPECT_FALSE(controller->secondPaneVisible());
}

TEST_F(MainWindowTest, TheSavedActivePaneIsLimitedToTheShownPanes)
{
    // The saved index is brought into the range of shown panes: 1 with one pane shown becomes 0, 5
    // with two becomes 1, -3 becomes 0, and 1 with two shown is kept.
    struct Case {
        int saved;
        bool second;
        int active;
    };
    for (auto [saved, second, active] :
         {Case{1, false, 0}, Case{5, true, 1}, Case{-3, true, 0}, Case{1, true, 1}}) {
        edit().activePaneIndex = saved;
        edit().secondPaneVisible = second;
        useState();
        auto controller = window();
        EXPECT_EQ(controller->activeIndex(), active) << saved << " " << second;
        EXPECT_EQ(&controller->activePane(), controller->panes()[active].get());
    }
}

TEST_F(MainWindowTest, TheDividerAndTheSidebarTakeTheirSavedPlacesWithinBounds)
{
    // The first pane's share is held between 0.15 and 0.85 and the sidebar's width between 160 and
    // 360. A saved 0.05 is placed at 0.15 and a width of 500 at 360, while 0.3 and 240 lie inside
    // the bounds and pass unchanged.
    struct Case {
        double fraction;
        double placed;
        double sidebar;
        int width;
    };
    for (auto [fraction, placed, sidebar, width] :
         {Case{0.05, 0.15, 500, 360}, Case{0.95, 0.85, 100, 160}, Case{0.3, 0.3, 240, 240}}) {
        edit().secondPaneVisible = true;
        edit().paneSplitFraction = fraction;
        edit().sidebarWidth = sidebar;
        useState();
        auto controller = window();
        // At the default width, as a screen with room for it has: the offscreen one is narrower, and
        // the window fits it.
        controller->window()->resize(MainWindowController::defaultContentSize);
        QSplitter& split = panesSplit(*controller);
        // The sizes stay zero until the splitter has been laid out. Reading them earlier would
        // divide zero by zero below.
        ASSERT_TRUE(runEventsUntil([&] { return split.sizes().size() == 2 && split.sizes()[0] > 0; }));
        // The share is taken of the two panes' sum, not of the splitter's width, because the
        // handle takes up some of that width. The tolerance below absorbs rounding to whole
        // pixels.
        double share = double(split.sizes()[0]) / (split.sizes()[0] + split.sizes()[1]);
        EXPECT_NEAR(share, placed, 0.01) << fraction;
        EXPECT_EQ(rootSplit(*controller).sizes()[0], width) << sidebar;
    }
}

TEST_F(MainWindowTest, HidingTheActiveSecondPaneActivatesTheFirstAndShowingItAgainDoesNot)
{
    edit().secondPaneVisible = true;
    edit().activePaneIndex = 1;
    useState();
    auto controller = window();
    ASSERT_EQ(controller->activeIndex(), 1);
    EXPECT_TRUE(controller->panes()[1]->isActive());
    // Hiding the active pane has to move the activity to pane 0, or the active index would point
    // at a pane that is not shown.
    controller->setSecondPane(false, true);
    EXPECT_EQ(controller->activeIndex(), 0);
    EXPECT_FALSE(controller->panes()[0]->isActive()) << "one pane shown: no mark";
    EXPECT_FALSE(state().secondPaneVisible);
    controller->setSecondPane(true, true);
    // Asking for the state that already holds must change nothing. The log below therefore has two
    // entries for three calls: one for the hide and one for the first show.
    controller->setSecondPane(true, true);
    EXPECT_EQ(controller->activeIndex(), 0);
    EXPECT_TRUE(controller->panes()[0]->isActive());
    EXPECT_TRUE(state().secondPaneVisible);
    auto toggles = log.withMessage("Second pane toggled");
    ASSERT_EQ(toggles.size(), 2u) << "the second show changes and logs nothing";
    EXPECT_EQ(toggles[0].params->at("visible"), "false");
    EXPECT_EQ(toggles[1].params->at("visible"), "true");
}

TEST_F(MainWindowTest, OnlyThePrimaryWindowStoresTheDividerButEveryWindowTheSidebar)
{
    edit().secondPaneVisible = true;
    edit().paneSplitFraction = 0.5;
    useState();
    // A window made from a tab snapshot is not the primary one, so its divider must not overwrite
    // the stored fraction.
    TabSnapshot tab = MainWindowController::tab(local(dir.path()));
    tab.secondPaneVisible = true;
    auto other = window(tab);
    QSplitter& split = panesSplit(*other);
    ASSERT_TRUE(runEventsUntil([&] { return split.sizes()[0] > 0; }));
    // The divider really moves to a quarter here, so a stored fraction still at 0.5 shows that the
    // window kept the move to itself.
    dragDivider(split, split.width() / 4);
    EXPECT_EQ(state().paneSplitFraction, 0.5);
    // The sidebar's width is shared by the windows, so even this secondary one writes it to the
    // store.
    dragDivider(rootSplit(*other), 300);
    EXPECT_EQ(state().sidebarWidth, 300);

    // Made without a tab, this window is the primary one, and the same drag now reaches the store.
    auto primary = window();
    QSplitter& primarySplit = panesSplit(*primary);
    ASSERT_TRUE(runEventsUntil([&] { return primarySplit.sizes()[0] > 0; }));
    dragDivider(primarySplit, primarySplit.width() / 4);
    // The drag position is a whole pixel counted over a width that includes the handle, so the
    // stored fraction need not be exactly 0.25.
    EXPECT_NEAR(state().paneSplitFraction, 0.25, 0.02);
}

TEST_F(MainWindowTest, ClosingWritesTheStateFileBeforeTheCloseHandlerRuns)
{
    auto* controller = new MainWindowController(std::nullopt, std::nullopt, notingPanes());
    // Changes the state in memory just before the close, so the file can hold 222 only if it is
    // written after this point.
    AppStateStore::shared().update([](AppState& s) { s.sidebarWidth = 222; });
    bool handled = false;
    // The file is read inside the handler because the order is what counts: read after
    // performClose() returns, it would look the same if the write came after the handler. The flag
    // shows that the handler ran at all, since its expectation would otherwise go unchecked.
    controller->onClose = [&](MainWindowController&) {
        handled = true;
        EXPECT_EQ(app::decodeStateDocument(readFile(AppStateStore::shared().url())).sidebarWidth, 222);
    };
    controller->performClose();
    EXPECT_TRUE(handled);
    // The controller outlives the close but has let go of its window, so callers must expect null
    // here.
    EXPECT_EQ(controller->window(), nullptr);
}

TEST_F(MainWindowTest, TheActivePaneFollowsClicksAndTabOnlyWithBothPanesShown)
{
    auto controller = window();
    auto& first = static_cast<NotingPane&>(*controller->panes()[0]);
    auto& second = static_cast<NotingPane&>(*controller->panes()[1]);
    // The event goes straight to the pane's list with sendEvent, so the test does not depend on
    // which widget has the keyboard focus. With one pane shown there is nowhere to switch to, and
    // otherPane() is null for the hidden pane as well.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(first.firstResponderView(), &tab);
    EXPECT_EQ(controller->activeIndex(), 0);
    EXPECT_EQ(controller->otherPane(first), nullptr);
    EXPECT_EQ(controller->otherPane(second), nullptr);

    // With both panes shown the same key moves the activity from pane 0 to pane 1, and the active
    // mark moves with it.
    controller->setSecondPane(true, false);
    QApplication::sendEvent(first.firstResponderView(), &tab);
    EXPECT_EQ(controller->activeIndex(), 1);
    EXPECT_TRUE(second.isActive());
    EXPECT_FALSE(first.isActive());
    EXPECT_EQ(controller->otherPane(second), &first);
    EXPECT_TRUE(log.withMessage("Active pane").empty()) << "switching with Tab logs nothing";

    // An item view receives mouse events through its viewport, so the press is sent there and not
    // to the list itself. The first press takes the activity back from pane 1 and is logged. The
    // second finds pane 0 already active and logs nothing, which leaves one entry.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    auto* firstList = static_cast<QAbstractItemView*>(first.firstResponderView());
    QApplication::sendEvent(firstList->viewport(), &click);
    QApplication::sendEvent(firstList->viewport(), &click);
    EXPECT_EQ(controller->activeIndex(), 0);
    auto logged = log.withMessage("Active pane");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("pane"), "0");
    EXPECT_EQ(state().activePaneIndex, 0);
}

TEST_F(MainWindowTest, TheTitleSubtitleAndProxyFollowTheActivePane)
{
    // This server is in the store, so the subtitle can be built from its user, host and port. The
    // forgotten id is never stored, and its subtitle has nothing before the colon but still shows
    // the path.
    ServerConfig remembered;
    remembered.id = QUuid::createUuid();
    remembered.name = "box";
    remembered.host = "example.org";
    remembered.port = 2222;
    remembered.username = "ann";
    AppStateStore::shared().upsertServer(remembered);
    QUuid forgotten = QUuid::createUuid();

    struct Case {
        FileLocation location;
        QString title;
        QString subtitle;
        // The path the window represents: set for the local folder, none for the applications
        // location and for folders on a server.
        std::optional<std::string> proxy;
    };
    std::vector<Case> cases{
        {local(dir.path()), QString::fromStdString(RemotePath::lastComponent(dir.path())),
         QString::fromStdString(dir.path()), dir.path()},
        {FileLocation::applications(), QStringLiteral("Applications"), QString(), std::nullopt},
        {FileLocation::remote(remembered.id, "/srv/data"), QStringLiteral("data"),
         QStringLiteral("ann@example.org:2222:/srv/data"), std::nullopt},
        {FileLocation::remote(forgotten, "/srv/data"), QStringLiteral("data"), QStringLiteral(":/srv/data"),
         std::nullopt},
    };
    auto controller = window();
    for (const auto& c : cases) {
        // No events are processed between the navigation and the checks, so the title, subtitle
        // and path must change within the call. That also lets the remote cases run without a
        // connection.
        controller->activePane().model().navigate(c.location);
        EXPECT_EQ(controller->title(), c.title) << c.location.path();
        EXPECT_EQ(controller->subtitle(), c.subtitle) << c.location.path();
        EXPECT_EQ(controller->representedPath(), c.proxy) << c.location.path();
        EXPECT_EQ(controller->window()->windowTitle(), c.title);
    }
}

TEST_F(MainWindowTest, AChangeInTheInactivePaneLeavesTheTitleAlone)
{
    ::mkdir((dir / "left").c_str(), 0755);
    ::mkdir((dir / "right").c_str(), 0755);
    edit().secondPaneVisible = true;
    useState();
    auto controller = window();
    controller->panes()[0]->model().navigate(local(dir / "left"));
    // The inactive pane navigates last, so a window that followed the latest change instead of the
    // active pane would be titled "right".
    controller->panes()[1]->model().navigate(local(dir / "right"));
    EXPECT_EQ(controller->title(), QStringLiteral("left"));
    EXPECT_EQ(controller->statusModel().itemCount(), 0);
}

TEST_F(MainWindowTest, TheStatusBarCountsTheActivePanesItemsAndSelection)
{
    // Two files and one folder make three items. With 1500 bytes in one file and none in the
    // other, the selected total is known exactly.
    writeFile(dir / "a.txt", std::string(1500, 'x'));
    writeFile(dir / "b.txt", "");
    ::mkdir((dir / "c").c_str(), 0755);
    auto controller = window();
    auto& model = controller->activePane().model();
    model.navigate(local(dir.path()));
    // The items are counted from the listing, so the folder has to be shown before the numbers are
    // read.
    ASSERT_TRUE(showing(model, local(dir.path())));
    auto& status = controller->statusModel();
    EXPECT_EQ(status.itemCount(), 3);
    EXPECT_EQ(status.summary(), QStringLiteral("3 items"));
    model.setSelection({local(dir / "a.txt"), local(dir / "b.txt")});
    EXPECT_EQ(status.selectedCount(), 2);
    EXPECT_EQ(status.summary(),
              QStringLiteral("3 items — 2 selected (%1)").arg(QString::fromStdString(Format::bytes(1500))));
    // Only the empty file is selected now. Its total is zero, and the summary drops the
    // parenthesis instead of showing a zero size.
    model.setSelection({local(dir / "b.txt")});
    EXPECT_EQ(status.summary(), QStringLiteral("3 items — 1 selected")) << "no size, no parenthesis";
    // The volume's free space is asked for after the listing and arrives on its own.
    EXPECT_TRUE(runEventsUntil([&] { return status.available().has_value(); }));
    model.setFilterText(QStringLiteral("a"));
    EXPECT_TRUE(status.filtered());
}

TEST_F(MainWindowTest, ATagChosenTwiceSwitchesTheFilterOnAndOff)
{
    auto controller = window();
    // Choosing a tag sets it on the active pane, and choosing the one already set clears it. Both
    // steps are logged, the second with "(none)" in place of a tag.
    controller->setTagFilter(std::string("Red"));
    EXPECT_EQ(controller->activePane().model().tagFilter(), std::optional<std::string>("Red"));
    EXPECT_TRUE(controller->statusModel().filtered());
    controller->setTagFilter(std::string("Red"));
    EXPECT_FALSE(controller->activePane().model().tagFilter().has_value());
    auto logged = log.withMessage("Tag filter");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].params->at("tag"), "Red");
    EXPECT_EQ(logged[1].params->at("tag"), "(none)");
    EXPECT_EQ(logged[1].category, "sidebar");
}

TEST_F(MainWindowTest, RenamingAnItemShowsItsFolderSelectsItAndStartsTheRename)
{
    ::mkdir((dir / "sub").c_str(), 0755);
    writeFile(dir / "sub/file.txt", "x");
    auto controller = window();
    auto& pane = static_cast<NotingPane&>(controller->activePane());
    controller->beginRename(FileLocation::local("/"));
    // Gives a rename put off to a later turn the chance to arrive, so that an empty list means
    // none was started and not just none yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.renames.empty()) << "the root has no folder to show";

    // The pane first has to move to the item's folder and list it before the item can be selected,
    // so the rename comes some turns after the call and has to be waited for.
    controller->beginRename(local(dir / "sub/file.txt"));
    ASSERT_TRUE(runEventsUntil([&] { return !pane.renames.empty(); }));
    EXPECT_EQ(pane.model().location(), local(dir / "sub"));
    EXPECT_EQ(pane.renames[0].first, local(dir / "sub/file.txt"));
    // The noted selection dates from the moment of the request, so this shows that the window
    // selected the item before asking for the rename.
    EXPECT_EQ(pane.renames[0].second, app::LocationSet{local(dir / "sub/file.txt")});
    EXPECT_EQ(pane.selectedNames(), QStringList{QStringLiteral("file.txt")});
}

TEST_F(MainWindowTest, OpeningInTheOtherPaneShowsItFirstAndKeepsTheActivePane)
{
    auto controller = window();
    controller->openInOtherPane(local(dir.path()));
    EXPECT_TRUE(controller->secondPaneVisible());
    EXPECT_EQ(controller->activeIndex(), 0);
    EXPECT_EQ(controller->panes()[1]->model().location(), local(dir.path()));
    EXPECT_EQ(log.withMessage("Second pane toggled").size(), 1u);

    // Makes pane 1 active, which turns pane 0 into the other pane. The next open must land there
    // and leave the activity with pane 1.
    controller->paneRequestsSwitch(*controller->panes()[0]);
    controller->openInOtherPane(FileLocation::home());
    EXPECT_EQ(controller->panes()[0]->model().location(), FileLocation::home());
    EXPECT_EQ(controller->activeIndex(), 1);
}

// The sidebar's server refreshes and the error banners, in the order the window asks for them.
struct ServerEvents : app::ErrorBanners {
    // Writes into the same vector as report(), so one list holds refreshes and errors in the order
    // they came. It keeps a reference, so the ServerEvents object has to outlive the window that
    // owns this sidebar.
    struct Sidebar : app::SidebarViewController {
        explicit Sidebar(std::vector<QString>& events) : events(events) {}
        void reloadServers() override { events.push_back(QStringLiteral("servers")); }
        std::vector<QString>& events;
    };
    void push(const app::Banner&) override {}
    // Notes the title as the event and keeps the location for the test to compare. The operation,
    // stage and absent server are the same for each failed connection and are checked here.
    void report(const std::exception_ptr&, const QString& title, TransferIssue::Operation operation,
                const std::optional<FileLocation>& location, const std::optional<FileLocation>&,
                TransferIssue::Stage stage, const std::optional<QString>& server) override
    {
        events.push_back(title);
        EXPECT_EQ(operation, TransferIssue::Operation::connect);
        EXPECT_EQ(stage, TransferIssue::Stage::remote);
        EXPECT_FALSE(server.has_value());
        reportedAt = location;
    }
    std::vector<QString> events;
    std::optional<FileLocation> reportedAt;
};

TEST_F(MainWindowTest, AServerOpensAtItsStartFolderOrHomeAndAFailedConnectionIsReported)
{
    // The connection manager comes later; this stands in for it, answering on a later turn as it will.
    app::windowServices().connect = [](const ServerConfig& server, app::WindowServices::Connected done) {
        // The callback runs on a later turn of the event loop, after connect has returned, so it
        // holds its own copies of the server and of done. The host alone decides whether the
        // connection fails.
        QTimer::singleShot(0, [server, done] {
            if (server.host == "down.example") {
                done(std::nullopt, std::make_exception_ptr(std::runtime_error("refused")));
            } else {
                // The home folder the server reports. It is used when the server has no start
                // folder of its own.
                done(std::string("/home/ann"), nullptr);
            }
        });
    };
    ServerEvents events;
    app::operationServices().banners = &events;
    // Each configuration gets a fresh id, so a location left in reportedAt by an earlier case
    // cannot match a later one.
    auto server = [](const char* host, std::optional<std::string> start) {
        ServerConfig config;
        config.id = QUuid::createUuid();
        config.name = host;
        config.host = host;
        config.username = "ann";
        config.initialPath = std::move(start);
        return config;
    };
    struct Case {
        ServerConfig server;
        bool otherPane;
        std::optional<std::string> shown; // none: the connection fails
        std::vector<QString> events;
    };
    const QString failure = QString::fromUtf8("Cannot connect to \u201cdown.example\u201d");
    // A success gives one sidebar refresh. On a failure the order depends on the way in:
    // openServer refreshes the sidebar and then reports, while openServerInOtherPane reports first
    // and refreshes afterwards.
    const std::vector<Case> cases{
        {server("box.example", std::nullopt), false, "/home/ann", {QStringLiteral("servers")}},
        {server("box.example", "/srv/data"), false, "/srv/data", {QStringLiteral("servers")}},
        {server("box.example", "/srv/data"), true, "/srv/data", {QStringLiteral("servers")}},
        {server("down.example", "/srv"), false, std::nullopt, {QStringLiteral("servers"), failure}},
        {server("down.example", std::nullopt), true, std::nullopt, {failure, QStringLiteral("servers")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.host + " " + c.server.initialPath.value_or("-") + (c.otherPane ? " other" : ""));
        events.events.clear();
        // Starting again from the default state hides the second pane for each case. The two cases
        // that open in the other pane therefore each have to show it, which gives the two log
        // entries counted after the loop.
        AppStateStore::shared().setState(AppState{});
        auto controller = std::make_unique<MainWindowController>(
            std::nullopt, std::nullopt, notingPanes(),
            [&events] { return std::make_unique<ServerEvents::Sidebar>(events.events); });
        auto& target = controller->panes()[c.otherPane ? 1 : 0]->model();
        const FileLocation before = target.location();
        if (c.otherPane) {
            controller->openServerInOtherPane(c.server);
            EXPECT_TRUE(controller->secondPaneVisible());
        } else {
            controller->openServer(c.server);
        }
        ASSERT_TRUE(runEventsUntil([&] { return events.events.size() == c.events.size(); }));
        EXPECT_EQ(events.events, c.events);
        EXPECT_EQ(controller->activeIndex(), 0) << "the active pane stays";
        if (c.shown) {
            EXPECT_EQ(target.location(), FileLocation::remote(c.server.id, *c.shown));
        } else {
            // A failed connection leaves the pane where it was. The error names the folder that
            // was asked for, or "/" when the server has no start folder.
            EXPECT_EQ(target.location(), before);
            EXPECT_EQ(events.reportedAt, FileLocation::remote(c.server.id, c.server.initialPath.value_or("/")));
        }
    }
    EXPECT_EQ(log.withMessage("Second pane toggled").size(), 2u) << "each other-pane open showed it";
    app::operationServices().banners = nullptr;
    app::windowServices().connect = nullptr;
}

TEST_F(MainWindowTest, ANewTabTakesTheFirstSavedPanesSettings)
{
    // The sort and the hidden-items setting differ from the defaults, so finding them in the tab
    // shows that they were copied and not just left at their initial values.
    PaneSnapshot saved;
    saved.sort = SortDescriptor{SortKey::size, false, false};
    saved.viewMode = app::ViewMode::list;
    saved.showHidden = true;
    saved.columnWidths = {{"name", 300}};
    saved.hiddenColumns = {"kind"};
    edit().panes = {saved};
    useState();
    TabSnapshot tab = MainWindowController::tab(local(dir.path()));
    ASSERT_EQ(tab.panes.size(), 2u);
    EXPECT_EQ(tab.panes[0].location, local(dir.path()));
    EXPECT_EQ(tab.panes[0].columnWidths, saved.columnWidths);
    EXPECT_EQ(tab.panes[0].hiddenColumns, saved.hiddenColumns);
    // The second pane takes over the sort and the hidden-items setting but starts at home, with no
    // column widths or hidden columns of its own.
    EXPECT_EQ(tab.panes[1].location, FileLocation::home());
    EXPECT_EQ(tab.panes[1].sort, saved.sort);
    EXPECT_TRUE(tab.panes[1].showHidden);
    EXPECT_TRUE(tab.panes[1].columnWidths.empty());
    EXPECT_TRUE(tab.panes[1].hiddenColumns.empty());
    EXPECT_FALSE(tab.secondPaneVisible);
    EXPECT_FALSE(tab.isSavedWindow);

    // With no saved pane to copy from, the tab must fall back to the default sort instead of
    // reading a first element that does not exist.
    edit().panes.clear();
    useState();
    TabSnapshot plain = MainWindowController::tab(local(dir.path()));
    EXPECT_EQ(plain.panes[0].sort, SortDescriptor{});
}

// "Default view" decides how every pane that did not exist before starts: a new tab's or window's two
// panes, a pane the saved state lacks, and the second pane as the user opens it; a pane restored from
// the state file keeps its own mode.
TEST_F(MainWindowTest, NewPanesStartInTheStoredDefaultView)
{
    using app::ViewMode;
    struct Case {
        std::optional<std::string> stored;
        ViewMode expected;
    };
    // Both an absent setting and a text that names no mode fall back to the list.
    const Case cases[] = {{std::nullopt, ViewMode::list},
                          {std::string("thumbnails"), ViewMode::thumbnails},
                          {std::string("list"), ViewMode::list},
                          {std::string("no such mode"), ViewMode::list}};
    for (const auto& c : cases) {
        const std::string what = c.stored.value_or("unset");
        if (c.stored) {
            SettingsStore::standard().set(SettingsKey::defaultViewMode, *c.stored);
        } else {
            SettingsStore::standard().remove(SettingsKey::defaultViewMode);
        }
        PaneSnapshot first;
        first.location = local(dir.path());
        // The saved pane gets the mode that is not expected. With "thumbnails" stored it is saved
        // as a list, so a restored mode cannot be mistaken for the default.
        first.viewMode = c.expected == ViewMode::list ? ViewMode::thumbnails : ViewMode::list;
        edit().panes = {first};
        // The previous round left the second pane shown. It has to start hidden again, or
        // toggleSecondPane() below would hide it instead of opening it.
        edit().secondPaneVisible = false;
        useState();

        TabSnapshot tab = MainWindowController::tab(local(dir.path()));
        EXPECT_EQ(tab.panes[0].viewMode, c.expected) << what;
        EXPECT_EQ(tab.panes[1].viewMode, c.expected) << what;

        auto controller = window();
        EXPECT_EQ(controller->panes()[0]->model().viewMode(), first.viewMode) << what << ": restored";
        EXPECT_EQ(controller->panes()[1]->model().viewMode(), c.expected)
            << what << ": missing from the state";
        // Moves the hidden pane away from the default first. Without this, the check after the
        // toggle would pass on the mode the pane already had.
        controller->panes()[1]->model().setViewMode(first.viewMode);
        controller->toggleSecondPane();
        EXPECT_EQ(controller->panes()[1]->model().viewMode(), c.expected) << what << ": opened by the user";
    }
    SettingsStore::standard().remove(SettingsKey::defaultViewMode);
}

TEST_F(MainWindowTest, ANewTabOnAServerLogsItsPath)
{
    // A new tab is opened from the application's primary window, so this test starts the
    // application instead of making a window on its own.
    launch();
    auto server = QUuid::createUuid();
    ASSERT_NE(primary().openInNewTabController(FileLocation::remote(server, "/home/ann")), nullptr);
    auto logged = log.withMessage("New tab");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("path"), "/home/ann");
    EXPECT_EQ(logged[0].params->at("remote"), "true");
}

TEST_F(MainWindowTest, BecomingPrimaryTwiceWritesAndLogsOnceAndThenPanesPersist)
{
    auto other = window(MainWindowController::tab(local(dir.path())));
    // The window is not the saved one yet, so the new sort stays out of the store.
    other->activePane().model().setSort(SortDescriptor{SortKey::modified, true, true});
    EXPECT_NE(state().panes[0].sort.key, SortKey::modified);
    other->becomePrimary();
    // The second call finds the window already primary and must neither write nor log again.
    other->becomePrimary();
    EXPECT_EQ(state().panes[0].location, local(dir.path()));
    EXPECT_EQ(log.withMessage("Window becomes the saved one").size(), 1u);
    // From now on a change in the pane reaches the store by itself, with no further call to save
    // it.
    other->activePane().model().setSort(SortDescriptor{SortKey::size, true, true});
    EXPECT_EQ(state().panes[0].sort.key, SortKey::size);
}

TEST_F(MainWindowTest, TheWindowsUndoKeepsTheNewestHundredStepsEachWay)
{
    auto controller = window();
    auto& chain = controller->undoChain();
    std::vector<int> undone;
    for (int i = 0; i < 105; ++i) {
        // Undoing a step notes its number and pushes the opposite step while the undo is still
        // running, which the chain files under redo. That is why canUndo() turns false in the loop
        // below although each undo pushes something.
        chain.push(QStringLiteral("Step %1").arg(i), [&chain, &undone, i] {
            undone.push_back(i);
            // The opposite step pushes nothing when it runs, so a redo adds no new undo step.
            chain.push(QStringLiteral("Step %1").arg(i), [] { return app::UndoStep::finished(std::nullopt); });
            return app::UndoStep::finished(std::nullopt);
        });
    }
    EXPECT_EQ(chain.undoMenuTitle(), QStringLiteral("Undo Step 104"));
    while (chain.canUndo()) {
        chain.undo();
    }
    // Steps 0 to 104 were pushed and a hundred are kept, so 0 to 4 fall off the old end. Undo then
    // runs from 104 down to 5.
    ASSERT_EQ(undone.size(), 100u);
    EXPECT_EQ(undone.front(), 104);
    EXPECT_EQ(undone.back(), 5) << "the five oldest steps went";
    int redone = 0;
    while (chain.canRedo()) {
        chain.redo();
        ++redone;
    }
    // Each of the hundred undone steps left its opposite behind, so the redo side holds a full
    // hundred as well.
    EXPECT_EQ(redone, 100);
}

} // namespace
} // namespace sorvel::testing
