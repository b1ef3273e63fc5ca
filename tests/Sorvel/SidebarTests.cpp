// The sidebar of a window: its sections and rows, the collapsed sections in the state file, its cells,
// clicks, favourites and drops, and the context menu of each kind of row. The volumes, the network and
// the connections come from stand-ins for the parts that will own them; the favourites, the state file,
// the window and the copies are the program's own.
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <mutex>

#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Sidebar/NetworkComputers.h"
#include "Sorvel/Sidebar/SidebarCell.h"
#include "Sorvel/Sidebar/SidebarOutline.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelCore/Network/Discovery/NetworkBrowser.h"
#include "SorvelCore/Network/NetworkMounter.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::SidebarCell;
using app::SidebarItem;
using app::SidebarSection;
using app::SidebarViewController;
using app::VolumeInfo;
using app::VolumeKind;

// Drives the sidebar through its item tree, cells, outline, menus and drop methods, with
// replaceable services around it and the shared application state beneath it. Tests put their
// volumes, servers and services in place, build a sidebar or launch the application, act on a row,
// and then read the rows, the store, the log or the disk. Writing to the store does not by itself
// refresh the rows, so tests that change it under a living sidebar also post a notification or
// call a reload. Services and store are process-wide, which is why the fixture installs its own
// and puts the defaults back.
VolumeInfo volume(const std::string& name, const std::string& path, VolumeKind::Case kind)
{
    VolumeInfo info;
    info.name = name;
    info.mountPath = path;
    // A network volume is built by its factory and carries "smb"; the other kinds are built
    // directly with their second member left empty.
    info.kind = kind == VolumeKind::Case::network ? VolumeKind::network("smb") : VolumeKind{kind, {}};
    // The boot flag follows from the path alone: "/" sets it, while "/media/stick" does not,
    // whatever kind was passed.
    info.isBootVolume = path == "/";
    info.isInternal = kind == VolumeKind::Case::internal;
    info.fileSystem = kind == VolumeKind::Case::network ? "cifs" : "ext4";
    return info;
}

// Every call draws a new random identifier, so a test keeps the returned config to recognise the
// server later by id. The host follows from the name: "box" gives "box.example".
ServerConfig server(const std::string& name)
{
    ServerConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.host = name + ".example";
    config.username = "ann";
    return config;
}

// What a row is, for comparing sections.
std::string describe(const SidebarItem& item)
{
    // as<T>() yields null when the row holds something else, so the tests are tried in turn until
    // one matches.
    if (const auto* favorite = item.as<app::FavoriteItem>()) {
        return "favorite " + favorite->name;
    }
    if (const auto* v = item.as<VolumeInfo>()) {
        return "volume " + v->name;
    }
    if (const auto* host = item.as<app::NetworkHost>()) {
        return "host " + host->name;
    }
    if (const auto* s = item.as<ServerConfig>()) {
        return "server " + s->name;
    }
    if (const auto* tag = item.as<FinderTag>()) {
        return "tag " + tag->name;
    }
    // The action rows carry no name of their own, so a fixed word stands for them.
    if (item.as<SidebarItem::ConnectNetwork>() != nullptr) {
        return "connect";
    }
    if (item.as<SidebarItem::NetworkAccessDenied>() != nullptr) {
        return "access";
    }
    // What is left is either the add row or a section header; a header is therefore described as
    // "section".
    return item.as<SidebarItem::AddServer>() != nullptr ? "add" : "section";
}

class SidebarTest : public ShellTest {
protected:
    // Starts from the defaults and then overrides single services, so a service not named here
    // keeps its default behaviour. The cleared ones stay empty until a test installs its own.
    SidebarTest()
    {
        auto& services = app::sidebarServices();
        services = app::SidebarServices::defaults();
        // The lambda reads the fixture's list at the time of the call, so a test fills `volumes`
        // before it calls sidebar().
        services.volumes = [this] { return volumes; };
        services.observeVolumes = {};
        services.ejectVolume = {};
        services.preferringAddress = {};
        services.mountShare = {};
        services.ethernetRemountPlan = {};
        services.mountStatuses = {};
        // Two fixed tags, one with a colour and one without, give the Tags section the same two
        // rows in every test of this fixture.
        services.tags = [] {
            return std::vector<FinderTag>{{"Red", TagColor::red}, {"Work", TagColor::none}};
        };
        app::operationServices() = app::OperationServices::defaults();
        // The operation services hold plain pointers to two fixture members, so they must be reset
        // before those members are destroyed.
        app::operationServices().banners = &banners;
        app::operationServices().questions = &questions;
    }
    // The sidebars go first, while the services they use are still installed. Then the defaults
    // replace lambdas that hold `this` or a test's locals, which would otherwise stay in
    // process-wide objects after their captures are gone.
    ~SidebarTest() override
    {
        sidebars.clear();
        app::sidebarServices() = app::SidebarServices::defaults();
        app::operationServices() = app::OperationServices::defaults();
        // The window services are not reset as a whole: only `connect` is cleared here, so a test
        // that sets another of them has to clear it itself.
        app::windowServices().connect = {};
    }

    // A sidebar with the stand-in volumes listed.
    SidebarViewController& sidebar()
    {
        // The vector owns the sidebars through pointers, so a reference returned earlier stays
        // valid when a second call makes the vector grow.
        sidebars.push_back(std::make_unique<SidebarViewController>());
        auto& made = *sidebars.back();
        // The widget gets a size and is shown so that its outline has real row rectangles, which
        // the mouse tests click on.
        made.resize(240, 900);
        made.show();
        // The volume list may arrive through the event loop, so events run until the sidebar holds
        // the same list as the fixture. On a timeout the failure is recorded and the sidebar is
        // still returned.
        EXPECT_TRUE(runEventsUntil([&] { return made.volumes() == volumes; }));
        return made;
    }
    // Reads the item tree rather than the view, so the rows of a collapsed section are listed too.
    static std::vector<std::string> rows(const SidebarViewController& sidebar, SidebarSection section)
    {
        std::vector<std::string> names;
        for (const auto& child : sidebar.section(section)->children) {
            names.push_back(describe(*child));
        }
        return names;
    }
    // Finds a row by its describe() text. The reference points into the sidebar's item tree, so
    // after a rebuild of the section the row must be looked up again.
    static SidebarItem& row(const SidebarViewController& sidebar, SidebarSection section,
                            const std::string& name)
    {
        for (const auto& child : sidebar.section(section)->children) {
            if (describe(*child) == name) {
                return *child;
            }
        }
        // A missing row is recorded as a failure and the first row stands in for it, so the
        // function can return a reference; this needs a section with at least one row.
        ADD_FAILURE() << "no row " << name;
        return *sidebar.section(section)->children.front();
    }
    // Reads the names from the store, not from the rows, so it shows what would be saved
    // regardless of what a sidebar displays.
    static std::vector<std::string> favoriteNames()
    {
        std::vector<std::string> names;
        for (const auto& favorite : app::AppStateStore::shared().state().favorites) {
            names.push_back(favorite.name);
        }
        return names;
    }
    // Separators become "-", so comparing the titles also checks the grouping of a menu.
    static std::vector<std::string> titles(const QMenu& menu)
    {
        std::vector<std::string> out;
        for (QAction* action : menu.actions()) {
            out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        }
        return out;
    }
    // Replaces the stored favourites with folders of the scratch directory and announces it, which
    // makes living sidebars rebuild their rows. It can be called again with the same names: mkdir
    // then fails on the existing folder and that result is ignored.
    void favorites(const std::vector<std::string>& names)
    {
        app::AppStateStore::shared().update([&](app::AppState& state) {
            state.favorites.clear();
            for (const auto& name : names) {
                ::mkdir((dir / name).c_str(), 0700);
                state.favorites.push_back(app::FavoriteItem::make(name, FileLocation::local(dir / name)));
            }
        });
        app::NotificationCenter::shared().post(app::sorvelFavoritesChanged);
    }
    // Builds the drag of a favourite, whose payload is the identifier as text. The text is taken
    // as given, so tests can also pass strings that identify nothing.
    static std::unique_ptr<QMimeData> favoriteDrag(const std::string& text)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(SidebarViewController::favoriteType),
                      QByteArray::fromStdString(text));
        return data;
    }
    // Builds what a file manager offers: a list of file URLs in the order of `paths`, which the
    // drop tests rely on.
    static std::unique_ptr<QMimeData> fileDrag(const std::vector<std::string>& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& path : paths) {
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        }
        data->setUrls(urls);
        return data;
    }
    // Offers copy, move and link together, so the action that validateDrop() picks depends on the
    // data, the target and the modifier keys, not on a source that refuses one of them.
    static app::DropInfo fromOutside(const QMimeData& data, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return app::DropInfo::from(data, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, modifiers, false);
    }

    // The list behind the volumes service. Changing it has no effect on a sidebar until that asks
    // the service again.
    std::vector<VolumeInfo> volumes;
    std::vector<std::unique_ptr<SidebarViewController>> sidebars;
    BannerRecorder banners;
    QuestionScript questions;
};

// ---- Sections

TEST_F(SidebarTest, WithNothingStoredTheFiveSectionsShowAndOnlyTheirActionRows)
{
    auto& bar = sidebar();
    std::vector<QString> headers;
    for (const auto& node : bar.sections()) {
        // The dereference relies on the top level of the tree holding section headers and nothing
        // else.
        headers.push_back(app::title(*node->as<SidebarSection>()));
    }
    EXPECT_EQ(headers, (std::vector<QString>{"Favorites", "Locations", "Network", "SSH Servers", "Tags"}));
    EXPECT_EQ(rows(bar, SidebarSection::locations), std::vector<std::string>{});
    EXPECT_EQ(rows(bar, SidebarSection::network), std::vector<std::string>{"connect"});
    EXPECT_EQ(rows(bar, SidebarSection::servers), std::vector<std::string>{"add"});
    // The default favourites are counted, not named, so the check holds for whatever a fresh state
    // contains.
    EXPECT_EQ(rows(bar, SidebarSection::favorites).size(), app::AppState{}.favorites.size());
    // Headers cannot be selected and are the only rows with children.
    auto& model = bar.model();
    // The first top-level row is the Favorites header, as the header order checked above shows.
    const QModelIndex favoritesHeader = model.index(0, 0);
    EXPECT_FALSE(model.flags(favoritesHeader).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model.hasChildren(favoritesHeader));
    // This needs at least one default favourite: without one the inner index would be invalid, and
    // an invalid index stands for the root, which does have children.
    EXPECT_FALSE(model.hasChildren(model.index(0, 0, favoritesHeader)));
}

TEST_F(SidebarTest, EachSourceFillsItsSectionInOrder)
{
    // The network volume is placed between the other two on purpose of the comparison: Locations
    // must skip it and keep System before Stick, while Network takes it up.
    volumes = {volume("System", "/", VolumeKind::Case::internal),
               volume("Share", "/mnt/share", VolumeKind::Case::network),
               volume("Stick", "/media/stick", VolumeKind::Case::external)};
    auto access = app::LocalNetworkAccess::State::denied;
    // `access` is captured by reference, so assigning to it later changes the service's next
    // answer without installing a new one.
    app::sidebarServices().networkAccess = [&] { return access; };
    app::sidebarServices().networkHosts = [] {
        return std::vector<app::NetworkHost>{
            {"Office Mac", "Office Mac._smb._tcp.local", app::NetworkHost::Kind::mac}};
    };
    // This config is kept in a variable because the last step stores it alone; a second call of
    // server("alpha") would have another identifier.
    auto first = server("alpha");
    app::AppStateStore::shared().update([&](app::AppState& state) {
        state.servers = {first, server("beta")};
    });
    auto& bar = sidebar();
    EXPECT_EQ(rows(bar, SidebarSection::locations),
              (std::vector<std::string>{"volume System", "volume Stick"}));
    // The Network section has a fixed order: mounted shares, the connect row, the notice about
    // denied access, then the computers found.
    EXPECT_EQ(rows(bar, SidebarSection::network),
              (std::vector<std::string>{"volume Share", "connect", "access", "host Office Mac"}));
    EXPECT_EQ(rows(bar, SidebarSection::servers),
              (std::vector<std::string>{"server alpha", "server beta", "add"}));
    EXPECT_EQ(rows(bar, SidebarSection::tags), (std::vector<std::string>{"tag Red", "tag Work"}));

    // Changing the variable alone leaves the rows as they are; the posted notification makes the
    // sidebar ask again. No events are run before the check, so the rows have to be rebuilt by the
    // time post() returns.
    access = app::LocalNetworkAccess::State::granted;
    app::NotificationCenter::shared().post(app::networkBrowserChanged);
    EXPECT_EQ(rows(bar, SidebarSection::network),
              (std::vector<std::string>{"volume Share", "connect", "host Office Mac"}));
    EXPECT_EQ(log.withMessage("Network computers changed").back().params->at("access"), "granted");

    // A stored server reaches the servers section through the notification the connect sheet posts.
    app::AppStateStore::shared().update([&](app::AppState& state) { state.servers = {first}; });
    // Without this post the section would still show "server beta", which the store no longer
    // holds.
    app::NotificationCenter::shared().post(app::sorvelServersChanged);
    EXPECT_EQ(rows(bar, SidebarSection::servers), (std::vector<std::string>{"server alpha", "add"}));
}

// The installed network browser is what the Network section lists: its changes reach every sidebar as
// networkBrowserChanged on the main thread, a computer's own name is shown cleaned, and a click on one
// mounts its address.
TEST_F(SidebarTest, TheNetworkBrowsersComputersAreListedUnderNetwork)
{
    // The application and the core each have their own constant for this notification. If the two
    // strings differed, changes found by the browser would not arrive at the sidebars.
    EXPECT_EQ(app::networkBrowserChanged.toStdString(), core::NetworkBrowser::didChange);
    core::NetworkBrowser browser;
    app::installNetworkBrowser(browser);
    std::vector<std::string> refreshed;
    // The replacement only notes the call instead of starting a search, so the list consists of
    // what simulate() supplies. Building one sidebar must ask for exactly one start.
    app::sidebarServices().startNetworkBrowser = [&] { refreshed.push_back("start"); };
    auto& bar = sidebar();
    EXPECT_EQ(refreshed, std::vector<std::string>{"start"});
    // U+202E makes the text after it run from right to left, so this name would be displayed as
    // "pcexe.txt" while it really ends in "exe".
    const std::string spoof = "pc\u202Etxt.exe";
    browser.simulate({{"Studio", "Studio._afpovertcp._tcp.local", core::NetworkHost::Kind::mac},
                      {spoof, "192.0.2.7", core::NetworkHost::Kind::windows}},
                     core::LocalNetworkAccess::State::granted);
    // The simulated change arrives through the event loop. Three rows are awaited: the connect row
    // and two computers.
    EXPECT_TRUE(runEventsUntil([&] { return rows(bar, SidebarSection::network).size() == 3; }));
    // The computers come sorted, not in the order given: Studio was passed first. Plain byte order
    // would keep it first too, since "S" sorts before "p". The row still carries the unaltered
    // name; cleaning it is left to the cell.
    EXPECT_EQ(rows(bar, SidebarSection::network),
              (std::vector<std::string>{"connect", "host " + spoof, "host Studio"}));
    auto pc = bar.cell(row(bar, SidebarSection::network, "host " + spoof));
    EXPECT_EQ(pc.title(), QStringLiteral("pctxt.exe"));
    EXPECT_EQ(pc.toolTip, QStringLiteral("smb://192.0.2.7"));
    EXPECT_EQ(bar.cell(row(bar, SidebarSection::network, "host Studio")).toolTip,
              QStringLiteral("smb://Studio._afpovertcp._tcp.local"));
    // The log counts computers only, so the connect row is not part of the 2.
    EXPECT_EQ(log.withMessage("Network computers changed").back().params->at("count"), "2");

    // A click on a listed computer mounts its address, one named by DNS-SD as the mounter resolves it.
    std::mutex lock;
    // The two lists filled by the services are guarded by the lock because those services may be
    // called from another thread.
    std::vector<std::string> preferred;
    std::vector<std::string> mounted;
    std::vector<std::string> navigated;
    app::sidebarServices().preferringAddress = [&](const std::string& url) {
        std::lock_guard guard(lock);
        preferred.push_back(url);
        // The URL is returned unchanged, so equal lists at the end show that the result of this
        // service is what gets mounted.
        return url;
    };
    app::sidebarServices().mountShare = [&](const std::string& url, core::MountInteraction&) {
        std::lock_guard guard(lock);
        mounted.push_back(url);
        // The mount path carries the number of mounts so far, the current one included: the first
        // click yields "/run/gvfs/1" and the second "/run/gvfs/2". That ties each navigation to
        // its own mount.
        return std::vector<std::string>{"/run/gvfs/" + std::to_string(mounted.size())};
    };
    bar.onNavigate = [&](const FileLocation& location) { navigated.push_back(location.path()); };
    browser.simulate({{"Office Mac", "Office Mac._smb._tcp.local", core::NetworkHost::Kind::mac},
                      {spoof, "192.0.2.7", core::NetworkHost::Kind::windows}},
                     core::LocalNetworkAccess::State::granted);
    // The number of rows cannot serve as the condition, because it is three both before and after
    // this change; the new name is awaited instead.
    EXPECT_TRUE(runEventsUntil([&] {
        return std::ranges::count(rows(bar, SidebarSection::network), std::string("host Office Mac")) == 1;
    }));
    auto& outline = bar.outline();
    for (const std::string& name : {std::string("host Office Mac"), "host " + spoof}) {
        // The count is taken before the click, so the wait ends only when this click has led to a
        // navigation. The assertion stops the loop otherwise, as later numbers would no longer
        // match.
        const std::size_t before = navigated.size();
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {},
                          outline.visualRect(bar.model().index(row(bar, SidebarSection::network, name))).center());
        ASSERT_TRUE(runEventsUntil([&] { return navigated.size() > before; })) << name;
    }
    // The space in the service name is percent-encoded in the URL, so "Office Mac" becomes
    // "Office%20Mac", whereas the log entry checked below keeps the name as it is.
    EXPECT_EQ(preferred, (std::vector<std::string>{"smb://Office%20Mac._smb._tcp.local", "smb://192.0.2.7"}));
    EXPECT_EQ(mounted, preferred);
    EXPECT_EQ(navigated, (std::vector<std::string>{"/run/gvfs/1", "/run/gvfs/2"}));
    EXPECT_EQ(log.withMessage("Network computer clicked").front().params->at("host"),
              "Office Mac._smb._tcp.local");
    // That address is one whose DNS-SD host the mounter replaces with the server's address.
    EXPECT_EQ(core::NetworkMounter::bonjourAddressURL(preferred[0], "192.0.2.9"), "smb://192.0.2.9");

    // Coming back to the program refreshes the browser (which, simulated, keeps its list).
    ASSERT_TRUE(app::windowServices().refreshNetworkBrowser);
    app::windowServices().refreshNetworkBrowser();
    // The browser's pending work is drained before its hosts are read, so the count is not taken
    // halfway through a refresh.
    browser.drain();
    EXPECT_EQ(browser.hosts().size(), 2u);
    // The browser is a local of this test while the window services live on, and the fixture's
    // destructor clears only `connect`. The service must therefore be removed here.
    app::windowServices().refreshNetworkBrowser = {};
}

TEST_F(SidebarTest, CollapsedSectionsAreStoredInSectionOrderAndKeptByARebuild)
{
    auto& bar = sidebar();
    auto& outline = bar.outline();
    // The index is worked out anew at each use, because reloadAll() rebuilds the tree and an index
    // taken earlier could refer to a removed node.
    auto header = [&](SidebarSection section) { return bar.model().index(*bar.section(section)); };
    outline.collapse(header(SidebarSection::network));
    outline.collapse(header(SidebarSection::favorites));
    auto& store = app::AppStateStore::shared();
    // Network was collapsed first but favorites is stored first: the list follows the order of the
    // sections, not that of the clicks.
    EXPECT_EQ(store.state().collapsedSidebarSections, (std::vector<std::string>{"favorites", "network"}));
    store.saveNow();
    // The state is read back by a separate tool after saveNow(), so this checks the file itself.
    // jq -c prints compact JSON and ends it with a newline, hence the "\n" in the expected text.
    auto stored = runTool({"jq", "-c", ".collapsedSidebarSections", store.url()});
    EXPECT_EQ(stored.output, "[\"favorites\",\"network\"]\n");

    bar.reloadAll();
    for (auto section : app::allSidebarSections()) {
        bool collapsed = section == SidebarSection::favorites || section == SidebarSection::network;
        EXPECT_EQ(outline.isExpanded(header(section)), !collapsed) << app::rawValue(section);
    }
    // Rebuilding expands and collapses sections in the view. That must not be taken for a user's
    // action and written back as a changed list.
    EXPECT_EQ(store.state().collapsedSidebarSections, (std::vector<std::string>{"favorites", "network"}));

    // Strings that name no section are ignored.
    store.update([](app::AppState& state) { state.collapsedSidebarSections = {"bogus", "tags", ""}; });
    bar.reloadAll();
    for (auto section : app::allSidebarSections()) {
        // Only tags stays folded; favorites and network open again because the new list no longer
        // names them.
        EXPECT_EQ(outline.isExpanded(header(section)), section != SidebarSection::tags)
            << app::rawValue(section);
    }
    // The rebuild of the servers section keeps what the user collapsed.
    outline.collapse(header(SidebarSection::servers));
    bar.reloadServers();
    EXPECT_FALSE(outline.isExpanded(header(SidebarSection::servers)));
    // The next fold writes the list afresh, which also drops "bogus" and the empty string. Servers
    // stands before tags, again in section order, though it was folded later.
    EXPECT_EQ(store.state().collapsedSidebarSections, (std::vector<std::string>{"servers", "tags"}));
}

// ---- Cells

TEST_F(SidebarTest, CellsShowTheStateOfWhatTheyStandFor)
{
    volumes = {volume("System", "/", VolumeKind::Case::internal),
               volume("Image", "/media/image", VolumeKind::Case::diskImage),
               volume("Share", "/mnt/share", VolumeKind::Case::network)};
    auto connecting = server("connecting"), connected = server("connected"), failed = server("failed"),
         idle = server("idle");
    // The idle server is left out of the map, so its status is absent altogether, which is a
    // different case from a status of disconnected.
    std::map<QUuid, app::ConnectionStatus::State> states{
        {connecting.id, app::ConnectionStatus::State::connecting},
        {connected.id, app::ConnectionStatus::State::connected},
        {failed.id, app::ConnectionStatus::State::failed}};
    auto& services = app::sidebarServices();
    // The lookup has to come first: states[id] on an unknown identifier would insert an entry and
    // turn the idle server into one with a status.
    services.connectionStatus = [&](const QUuid& id) -> std::optional<app::ConnectionStatus> {
        if (!states.contains(id)) {
            return std::nullopt;
        }
        return app::ConnectionStatus{states[id], "refused", {}};
    };
    std::vector<QUuid> disconnected;
    // Besides noting the call, this changes the state that connectionStatus reports, so a rebuild
    // after the click finds the server disconnected.
    services.disconnect = [&](const QUuid& id) {
        disconnected.push_back(id);
        states[id] = app::ConnectionStatus::State::disconnected;
    };
    std::vector<std::string> ejected;
    // The completion callback is not called, so the ejection stays pending and only the request is
    // noted.
    services.ejectVolume = [&](const VolumeInfo& v, std::function<void(std::exception_ptr)>) {
        ejected.push_back(v.mountPath);
    };
    app::AppStateStore::shared().update([&](app::AppState& state) {
        state.servers = {connecting, connected, failed, idle};
    });
    auto& bar = sidebar();
    // Lower-case "work" differs from the tag "Work" only in its case and must not mark the row.
    // The lambda reads the variable by reference, so a later assignment changes the next cell.
    std::optional<std::string> filter = "work";
    bar.activeTagFilter = [&] { return filter; };

    using A = SidebarCell::Accessory;
    struct Case {
        SidebarSection section;
        std::string row;
        std::optional<A> accessory;
    };
    const std::vector<Case> cases{
        {SidebarSection::locations, "volume System", std::nullopt},
        {SidebarSection::locations, "volume Image", A::eject},
        {SidebarSection::network, "volume Share", A::eject},
        {SidebarSection::servers, "server connecting", A::connecting},
        {SidebarSection::servers, "server connected", A::connected},
        {SidebarSection::servers, "server failed", A::connectionFailed},
        {SidebarSection::servers, "server idle", std::nullopt},
        // The filter mark asks for the exact name.
        {SidebarSection::tags, "tag Work", std::nullopt},
    };
    for (const auto& c : cases) {
        // cell() is asked again for each check, because a cell reflects the state at the time it
        // is made.
        EXPECT_EQ(bar.cell(row(bar, c.section, c.row)).accessory(), c.accessory) << c.row;
    }
    filter = "Work";
    EXPECT_EQ(bar.cell(row(bar, SidebarSection::tags, "tag Work")).accessory(), A::filterActive);
    // With no filter function set at all, a tag row has to count as unfiltered.
    bar.activeTagFilter = {};
    EXPECT_EQ(bar.cell(row(bar, SidebarSection::tags, "tag Work")).accessory(), std::nullopt);

    // A volume without capacities still gets its capacity line; one being ejected shows the disabled state.
    auto image = bar.cell(row(bar, SidebarSection::locations, "volume Image"));
    EXPECT_EQ(image.toolTip, QStringLiteral("/media/image\n0 bytes available of 0 bytes"))
        << image.toolTip->toStdString();
    // Volumes being ejected are tracked by mount path, and a cell made after the insertion shows
    // it without any rebuild.
    bar.ejecting.insert("/media/image");
    EXPECT_EQ(bar.cell(row(bar, SidebarSection::locations, "volume Image")).accessory(), A::ejecting);
    EXPECT_FALSE(SidebarCell::look(A::ejecting).enabled);

    // The green mark disconnects and rebuilds the servers section at once.
    bar.cell(row(bar, SidebarSection::servers, "server connected")).accessoryClicked();
    EXPECT_EQ(disconnected, std::vector<QUuid>{connected.id});
    // The row is looked up again because the section has been rebuilt. A disconnected server shows
    // no mark, the same as one without a status.
    EXPECT_EQ(bar.cell(row(bar, SidebarSection::servers, "server connected")).accessory(), std::nullopt);
    // The eject button ejects the row's volume.
    bar.cell(row(bar, SidebarSection::network, "volume Share")).accessoryClicked();
    // The eject button of a share in the Network section reaches the same service as one under
    // Locations, and the volume is identified by its mount path.
    EXPECT_EQ(ejected, std::vector<std::string>{"/mnt/share"});
}

TEST_F(SidebarTest, AFavouritesIconSaysWhatItIs)
{
    // The offscreen platform names no icon theme; the desktop's would be asked the same names.
    // The test's private data folders hold no icons, so the system's are added.
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(paths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QUuid id = QUuid::createUuid();
    std::string home = RealHome::path();
    // Trailing slashes are removed so that the location compares equal to the home folder:
    // "/home/ann/" becomes "/home/ann". The size check keeps a bare "/" from becoming empty.
    while (home.size() > 1 && home.ends_with('/')) {
        home.pop_back();
    }
    // The expected icon name also serves as the favourite's name, so it must be unique among the
    // cases for the row lookup to find the right one.
    struct Case {
        FileLocation location;
        QString icon;
    };
    const std::vector<Case> cases{
        {FileLocation::local(home), QStringLiteral("user-home")},
        {FileLocation::local(app::userFolderPath(app::UserFolder::downloads)),
         QStringLiteral("folder-download")},
        {FileLocation::local(app::userFolderPath(app::UserFolder::documents)),
         QStringLiteral("folder-documents")},
        {FileLocation::remote(id, "/srv"), QStringLiteral("folder-remote")},
        {FileLocation::applications(), QStringLiteral("applications-other")},
        {FileLocation::local(dir.path()), QStringLiteral("folder")},
    };
    // The store is filled before the sidebar is built, so no notification is needed for the rows
    // to appear.
    app::AppStateStore::shared().update([&](app::AppState& state) {
        state.favorites.clear();
        for (const auto& c : cases) {
            state.favorites.push_back(app::FavoriteItem::make(c.icon.toStdString(), c.location));
        }
    });
    auto& bar = sidebar();
    for (const auto& c : cases) {
        auto cell = bar.cell(row(bar, SidebarSection::favorites, "favorite " + c.icon.toStdString()));
        EXPECT_EQ(cell.image().name(), c.icon);
        // The tooltip is the plain path, also for the remote location, where the test expects
        // "/srv" without any server name.
        EXPECT_EQ(cell.toolTip, QString::fromStdString(c.location.path()));
    }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
}

// The lost-server mark shows as plainly as the failed mark, on the plain background and on the
// selection: as much of it stands out from what is behind it.
TEST_F(SidebarTest, TheLostMarkIsAsPlainAsTheFailedMark)
{
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(paths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QPalette palette = QApplication::palette();
    // How far the mark's pixels lie from the background, summed over its square.
    auto ink = [&](SidebarCell::Accessory accessory, bool selected) {
        const QRect cell(0, 0, 220, 24);
        // The image has exactly the size of the cell, so the coordinates of the layout can be used
        // directly to read pixels.
        QImage image(cell.size(), QImage::Format_ARGB32);
        // The image is filled with the very colour that is later subtracted, so a pixel the mark
        // leaves untouched adds 0 to the sum.
        const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        image.fill(background);
        SidebarCell shown;
        shown.configure(QStringLiteral("server"), QIcon(), accessory, std::nullopt);
        {
            // The painter lives in a block of its own, so painting has ended before the pixels are
            // read.
            QPainter painter(&image);
            shown.paint(painter, cell, cell, palette, selected);
        }
        // The same rectangles are given to layout() as to paint(), so the result is the square in
        // which the mark was drawn. It has a value because an accessory was configured.
        const QRect mark = *shown.layout(cell, cell).accessory;
        double sum = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, so both
        // loops include them.
        for (int y = mark.top(); y <= mark.bottom(); ++y) {
            for (int x = mark.left(); x <= mark.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The distance is summed over the three channels: on white, a pixel of (200, 50,
                // 50) adds 55 + 205 + 205 = 465.
                sum += std::abs(pixel.red() - background.red()) +
                       std::abs(pixel.green() - background.green()) +
                       std::abs(pixel.blue() - background.blue());
            }
        }
        return sum;
    };
    for (bool selected : {false, true}) {
        const double failed = ink(SidebarCell::Accessory::connectionFailed, selected);
        const double lost = ink(SidebarCell::Accessory::connectionLost, selected);
        // Without this check two marks that are not drawn at all would pass, since 0 is at least
        // 0.8 times 0.
        ASSERT_GT(failed, 0) << "no failed mark drawn";
        // The lost mark may be up to a fifth fainter than the failed one: against a sum of 10000
        // it needs 8000. There is no upper limit.
        EXPECT_GE(lost, 0.8 * failed) << (selected ? "on the selection" : "on the plain background") << ": "
                                      << lost << " against " << failed;
    }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
}

TEST_F(SidebarTest, ACellsButtonsEndAsFarFromTheRightAsItsIconStartsFromTheLeft)
{
    // This stands for the visible part of the outline. The margins are measured from it and not
    // from the cell, which makes a difference in the case whose cell starts at 10.
    const QRect visible(0, 0, 220, 600);
    struct Case {
        std::optional<SidebarCell::Accessory> accessory;
        std::optional<QString> warning;
        QRect cell;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, QRect(0, 24, 220, 24)},
        {SidebarCell::Accessory::eject, std::nullopt, QRect(0, 24, 220, 24)},
        {SidebarCell::Accessory::eject, SidebarCell::wifiWarning(), QRect(0, 24, 220, 24)},
        // A cell that starts further in than the visible edge keeps the margins equal.
        {SidebarCell::Accessory::eject, SidebarCell::wifiWarning(), QRect(10, 24, 200, 24)},
    };
    for (const auto& c : cases) {
        SidebarCell cell;
        // A title of 300 characters is far wider than the cell, so the label takes all the room it
        // is given and would run into the buttons if they were not left out of it.
        cell.configure(QString(300, QLatin1Char('x')), QIcon(), c.accessory, c.warning);
        auto parts = cell.layout(c.cell, visible);
        const int leading = parts.icon.left() - visible.left();
        // The parts run from left to right as label, warning, accessory, so the last one present
        // is the accessory, else the warning, else the label.
        const QRect last = parts.accessory ? *parts.accessory : parts.warning ? *parts.warning : parts.label;
        // right() is the last pixel inside a rectangle, so the difference counts the pixels beside
        // the last part. In the visible width of 220, right() is 219: an icon starting at 8 asks
        // for a last part ending at 211.
        EXPECT_EQ(visible.right() - last.right(), leading);
        if (parts.warning && parts.accessory) {
            // The additional 1 is needed because right() still belongs to the warning: with the
            // warning ending at 180 and the accessory starting at 185, the gap is 4 pixels.
            EXPECT_EQ(parts.accessory->left() - parts.warning->right() - 1, SidebarCell::buttonGap);
        }
        // The button nearest to the label is the warning if there is one. With neither button the
        // rectangle is null, isValid() is false and the label has nothing to keep clear of.
        const QRect first = parts.warning ? *parts.warning : parts.accessory ? *parts.accessory : QRect();
        if (first.isValid()) {
            EXPECT_LE(parts.label.right(), first.left() - SidebarCell::buttonGap);
        }
    }
}

// ---- Favourites and drops

TEST_F(SidebarTest, DraggedFavouritesMoveToWhereTheyAreDropped)
{
    // `childIndex` is a gap between rows, counted while the dragged row is still in its place;
    // `to` is the row's position once it has been taken out and put back.
    struct Case {
        int from;
        int childIndex;
        std::vector<std::string> order;
        std::string to;
    };
    // Dragging "a" from 0 to gap 3 first removes it, which moves the gap to 2, so the log says
    // "2". Dragging "c" to gap 0 needs no correction, since the gap lies before it. Gaps 1 and 2
    // both touch "b" and leave it at 1.
    const std::vector<Case> cases{
        {2, 0, {"c", "a", "b"}, "0"},
        {0, 3, {"b", "c", "a"}, "2"},
        // Where it already is: the same order, still stored, logged and announced.
        {1, 1, {"a", "b", "c"}, "1"},
        {1, 2, {"a", "b", "c"}, "1"},
    };
    auto& bar = sidebar();
    // A second sidebar stands in for another window, to show that a reorder made in one is
    // followed by the other.
    auto& other = sidebar();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.childIndex));
        favorites({"a", "b", "c"});
        // The log grows over all cases, so the entries are counted before each drop and exactly
        // one more is expected.
        auto before = log.withMessage("Favorite reordered").size();
        auto id = app::AppStateStore::shared().state().favorites[c.from].id.toString(QUuid::WithoutBraces);
        auto drag = favoriteDrag(id.toStdString());
        // The section is fetched after favorites(), which announces a change and has the rows
        // rebuilt.
        auto* section = bar.section(SidebarSection::favorites);
        ASSERT_EQ(bar.validateDrop(*drag, fromOutside(*drag), section, c.childIndex), Qt::MoveAction);
        EXPECT_TRUE(bar.acceptDrop(*drag, fromOutside(*drag), section, c.childIndex));
        EXPECT_EQ(favoriteNames(), c.order);
        auto logged = log.withMessage("Favorite reordered");
        ASSERT_EQ(logged.size(), before + 1);
        EXPECT_EQ(logged.back().params->at("to"), c.to);
        // The other window's sidebar follows.
        std::vector<std::string> shown;
        for (const auto& name : c.order) {
            shown.push_back("favorite " + name);
        }
        // No events are run between the drop and this check, so the other sidebar must have
        // followed before acceptDrop() returns.
        EXPECT_EQ(rows(other, SidebarSection::favorites), shown);
    }
    // A favourite is not dropped onto a row or another section.
    favorites({"a", "b", "c"});
    auto drag = favoriteDrag(app::AppStateStore::shared().state().favorites[0].id.toString().toStdString());
    // A child index of -1 means onto the row itself, not into a gap, and a favourite can only be
    // put between others.
    EXPECT_EQ(
        bar.validateDrop(*drag, fromOutside(*drag), &row(bar, SidebarSection::favorites, "favorite b"), -1),
        Qt::IgnoreAction);
    EXPECT_EQ(bar.validateDrop(*drag, fromOutside(*drag), bar.section(SidebarSection::tags), 0),
              Qt::IgnoreAction);
}

TEST_F(SidebarTest, FoldersDroppedBetweenFavouritesBecomeFavouritesInDragOrder)
{
    favorites({"a", "b", "c"});
    for (auto name : {"one", "two", "three"}) {
        ::mkdir((dir / name).c_str(), 0700);
    }
    writeFile(dir / "file.txt", "x");
    auto& bar = sidebar();
    // Every change of the favourites rebuilds the rows: the section is looked up again each time.
    auto drop = [&](const std::vector<std::string>& paths, int at) {
        auto* section = bar.section(SidebarSection::favorites);
        auto data = fileDrag(paths);
        // The action is a link, even though copy and move are offered too: the folder stays where
        // it is and only a reference to it is stored.
        EXPECT_EQ(bar.validateDrop(*data, fromOutside(*data), section, at), Qt::LinkAction);
        EXPECT_TRUE(bar.acceptDrop(*data, fromOutside(*data), section, at));
    };
    // The plain file is passed over and the two folders take positions 2 and 3, which pushes "c"
    // from 2 to 4.
    drop({dir / "one", dir / "two", dir / "file.txt"}, 2);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"a", "b", "one", "two", "c"}));
    // One that is a favourite already stays where it is, and the next goes one place further on.
    auto posted = log.withMessage("Favorite added").size();
    // "a" is already stored, so nothing is added for it, but the position still moves on from 1 to
    // 2. "three" therefore lands after "b" and not before it.
    drop({dir / "a", dir / "three"}, 1);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"a", "b", "three", "one", "two", "c"}));
    EXPECT_EQ(log.withMessage("Favorite added").size(), posted + 1);
    // An index past the end appends.
    ::mkdir((dir / "four").c_str(), 0700);
    // With six favourites stored, index 99 is limited to the end. No name is given, so the
    // favourite takes that of the folder.
    bar.addFavorite(FileLocation::local(dir / "four"), std::nullopt, 99);
    EXPECT_EQ(favoriteNames().back(), "four");

    // A favourite drag that names no favourite is a drop of locations, and carries none.
    for (const std::string& text :
         std::vector<std::string>{"not-a-uuid", QUuid::createUuid().toString().toStdString(), ""}) {
        auto data = favoriteDrag(text);
        // The drop is accepted although nothing comes of it: the favourites still number seven
        // afterwards.
        EXPECT_TRUE(bar.acceptDrop(*data, fromOutside(*data), bar.section(SidebarSection::favorites), 0))
            << text;
    }
    EXPECT_EQ(favoriteNames().size(), 7u);
    // Malformed location data counts as none, as does a drag of file promises only.
    auto malformed = std::make_unique<QMimeData>();
    // The JSON breaks off in the middle, so this exercises the parsing of location data and not
    // just its absence.
    malformed->setData(QString::fromLatin1(app::FilePasteboard::locationsType), "[{\"local\":");
    auto promises = std::make_unique<QMimeData>();
    promises->setData(QStringLiteral("XdndDirectSave0"), "file.txt");
    auto* section = bar.section(SidebarSection::favorites);
    for (auto* data : {malformed.get(), promises.get()}) {
        // Both ways of dropping are tried, into a gap and onto a row, since one would store a
        // favourite and the other would start a transfer.
        EXPECT_EQ(bar.validateDrop(*data, fromOutside(*data), section, 0), Qt::IgnoreAction);
        EXPECT_EQ(bar.validateDrop(*data, fromOutside(*data),
                                   &row(bar, SidebarSection::favorites, "favorite a"), -1),
                  Qt::IgnoreAction);
    }
    // Removing takes every favourite with the identifier.
    auto first = app::AppStateStore::shared().state().favorites.front();
    bar.removeFavorite(first);
    EXPECT_EQ(favoriteNames().front(), "b");
}

TEST_F(SidebarTest, FilesDroppedOnAFavouriteAreCopiedWithCtrlAndMovedWithShift)
{
    favorites({"target"});
    // The volume points at a folder of the scratch directory, so a drop on it moves files for real
    // without any mounted device.
    volumes = {volume("Stick", dir / "stick", VolumeKind::Case::external)};
    ::mkdir((dir / "stick").c_str(), 0700);
    auto& bar = sidebar();
    for (auto folder : {"src", "src/deep"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "src/a.txt", "alpha");
    writeFile(dir / "src/deep/b.txt", "beta");

    auto data = fileDrag({dir / "src"});
    auto& target = row(bar, SidebarSection::favorites, "favorite target");
    // Ctrl selects copying. The index -1 drops onto the favourite itself, so its folder is the
    // destination and no new favourite is made.
    EXPECT_EQ(bar.validateDrop(*data, fromOutside(*data, Qt::ControlModifier), &target, -1), Qt::CopyAction);
    ASSERT_TRUE(bar.acceptDrop(*data, fromOutside(*data, Qt::ControlModifier), &target, -1));
    // The deepest file is awaited first because right after the drop there may be no operation
    // record yet, and the next condition accepts an empty list.
    ASSERT_TRUE(runEventsUntil([&] { return ::access((dir / "target/src/deep/b.txt").c_str(), F_OK) == 0; }));
    // The file can exist before its contents are complete, so the comparison also waits until the
    // newest record is no longer running.
    ASSERT_TRUE(runEventsUntil([&] {
        return app::OperationCenter::shared().records().empty() ||
               app::OperationCenter::shared().records().front()->state() !=
                   app::OperationRecord::State::running;
    }));
    auto same = runTool({"diff", "-r", dir / "src", dir / "target/src"});
    EXPECT_EQ(same.status, 0) << same.output;

    // Onto a volume with Shift: moved.
    auto& stick = row(bar, SidebarSection::locations, "volume Stick");
    EXPECT_EQ(bar.validateDrop(*data, fromOutside(*data, Qt::ShiftModifier), &stick, -1), Qt::MoveAction);
    ASSERT_TRUE(bar.acceptDrop(*data, fromOutside(*data, Qt::ShiftModifier), &stick, -1));
    // The move counts as done once the source folder has disappeared, so this is what is awaited.
    ASSERT_TRUE(runEventsUntil([&] { return ::access((dir / "src").c_str(), F_OK) != 0; }));
    // The original is gone by now, so the copy made in the first half serves as the reference for
    // the moved tree.
    same = runTool({"diff", "-r", dir / "target/src", dir / "stick/src"});
    EXPECT_EQ(same.status, 0) << same.output;
    // Nothing is dropped onto a computer, a server, a tag or a section other than the favourites.
    EXPECT_EQ(bar.validateDrop(*data, fromOutside(*data), &row(bar, SidebarSection::tags, "tag Red"), -1),
              Qt::IgnoreAction);
    EXPECT_EQ(bar.validateDrop(*data, fromOutside(*data), bar.section(SidebarSection::locations), 0),
              Qt::IgnoreAction);
}

// ---- Clicks

TEST_F(SidebarTest, ClicksOpenRowsInTheActivePaneOrANewTab)
{
    auto& application = launch();
    (void)application;
    auto& window = primary();
    // This is the sidebar inside the launched window, which is wired to its panes, unlike those
    // that sidebar() builds on their own.
    auto& bar = *window.sidebar();
    favorites({"docs"});
    // The reference stays with the first window's pane. The sidebar belongs to that window too, so
    // clicks keep acting on this pane after further tabs have been opened.
    auto& pane = window.activePane().model();

    bar.clicked(row(bar, SidebarSection::favorites, "favorite docs"), false);
    EXPECT_TRUE(showing(pane, local(dir / "docs")));
    EXPECT_EQ(log.withMessage("Favorite clicked").back().params->at("path"), dir / "docs");

    // Ctrl or the middle button: a new tab; a tag acts as a plain click.
    bar.clicked(row(bar, SidebarSection::favorites, "favorite docs"), true);
    // The assertion guards the next line, which takes the last window to be the new tab.
    ASSERT_EQ(app->windowControllers().size(), 2u);
    EXPECT_EQ(app->windowControllers().back()->activePane().model().location(), local(dir / "docs"));
    bar.clicked(row(bar, SidebarSection::tags, "tag Red"), true);
    EXPECT_EQ(app->windowControllers().size(), 2u);
    // Although the new-tab flag was set, the filter is applied to the pane at hand. A second click
    // on the same tag takes it off again, as checked below.
    EXPECT_EQ(pane.tagFilter(), std::optional<std::string>("Red"));
    EXPECT_EQ(bar.cell(row(bar, SidebarSection::tags, "tag Red")).accessory(),
              SidebarCell::Accessory::filterActive);
    bar.clicked(row(bar, SidebarSection::tags, "tag Red"), false);
    EXPECT_EQ(pane.tagFilter(), std::nullopt);

    // A favourite on a server that is not connected connects first; a failure is a banner.
    auto box = server("box");
    box.host = "down.example";
    app::AppStateStore::shared().update([&](app::AppState& state) { state.servers = {box}; });
    bar.addFavorite(FileLocation::remote(box.id, "/srv"), std::string("srv"));
    std::vector<std::string> connected;
    // The failure is delivered by a zero timer, so it arrives from the event loop after the click
    // has returned, as a real connection attempt would report it.
    app::windowServices().connect = [&](const ServerConfig& config, app::WindowServices::Connected done) {
        connected.push_back(config.name);
        QTimer::singleShot(
            0, [done] { done(std::nullopt, std::make_exception_ptr(std::runtime_error("refused"))); });
    };
    bar.clicked(row(bar, SidebarSection::favorites, "favorite srv"), false);
    ASSERT_TRUE(runEventsUntil([&] { return !banners.reports.empty(); }));
    EXPECT_EQ(connected, std::vector<std::string>{"box"});
    EXPECT_EQ(banners.reports.back().title, QString::fromUtf8("Cannot connect to \u201cbox\u201d"));
    // The banner carries the location that could not be opened, and the pane stays on the folder
    // it was showing.
    EXPECT_EQ(banners.reports.back().location, FileLocation::remote(box.id, "/srv"));
    EXPECT_EQ(pane.location(), local(dir / "docs"));
    // Connected already: shown at once, without connecting again.
    app::sidebarServices().isConnected = [&](const QUuid& id) { return id == box.id; };
    bar.clicked(row(bar, SidebarSection::favorites, "favorite srv"), false);
    // No waiting is needed here: with the server connected the pane has its new location as soon
    // as clicked() returns.
    EXPECT_EQ(pane.location(), FileLocation::remote(box.id, "/srv"));
    EXPECT_EQ(connected.size(), 1u);

    // A server in a new tab opens at "/" and is connected by that tab.
    app::windowServices().connect = [&](const ServerConfig& config, app::WindowServices::Connected done) {
        connected.push_back(config.name);
        QTimer::singleShot(0, [done] { done(std::string("/home/ann"), nullptr); });
    };
    // The server was put into the store without an announcement, so its row has to be made by this
    // reload before it can be looked up.
    bar.reloadServers();
    EXPECT_TRUE(bar.openInNewTab(row(bar, SidebarSection::servers, "server box")));
    ASSERT_EQ(app->windowControllers().size(), 3u);
    auto& serverTab = app->windowControllers().back()->activePane().model();
    // The tab goes from "/" to the reported "/home/ann" only after the timer has fired, hence the
    // wait.
    EXPECT_TRUE(
        runEventsUntil([&] { return serverTab.location() == FileLocation::remote(box.id, "/home/ann"); }));
    EXPECT_EQ(connected.back(), "box");
}

TEST_F(SidebarTest, TheOutlineTurnsMouseClicksIntoTheRowsActions)
{
    auto& application = launch();
    (void)application;
    auto& window = primary();
    auto& bar = *window.sidebar();
    favorites({"docs"});
    auto connectedServer = server("box");
    app::AppStateStore::shared().update([&](app::AppState& state) { state.servers = {connectedServer}; });
    std::vector<QUuid> disconnected;
    // Every server is reported as connected, whatever happens, so the mark stays on the row even
    // after the disconnect click. It is installed before reloadServers() builds the row.
    app::sidebarServices().connectionStatus = [](const QUuid&) {
        return std::optional<app::ConnectionStatus>(
            app::ConnectionStatus{app::ConnectionStatus::State::connected, {}, {}});
    };
    app::sidebarServices().disconnect = [&](const QUuid& id) { disconnected.push_back(id); };
    std::vector<ServerConfig> opened;
    // The completion is not called, so a click that opens the server is noted but leads nowhere.
    app::windowServices().connect = [&](const ServerConfig& config, app::WindowServices::Connected) {
        opened.push_back(config);
    };
    bar.reloadServers();
    window.window()->show();
    auto& outline = bar.outline();
    // The rectangle is worked out at each click, because rebuilding a section can move the rows.
    auto centre = [&](const SidebarItem& item) {
        return outline.visualRect(bar.model().index(item)).center();
    };

    // This is a real mouse event, so it checks that the outline translates the middle button into
    // the new-tab flag which the previous test passed by hand.
    QTest::mouseClick(outline.viewport(), Qt::MiddleButton, {},
                      centre(row(bar, SidebarSection::favorites, "favorite docs")));
    ASSERT_EQ(app->windowControllers().size(), 2u);
    EXPECT_EQ(app->windowControllers().back()->activePane().model().location(), local(dir / "docs"));

    // The green mark at the trailing edge disconnects; the rest of the row opens the server.
    const SidebarItem& box = row(bar, SidebarSection::servers, "server box");
    const QRect rect = outline.visualRect(bar.model().index(box));
    // The position of the mark comes from the cell's own layout, with the viewport as the visible
    // area, so the click follows any change in margins.
    auto parts = bar.cell(box).layout(rect, outline.viewport()->rect());
    ASSERT_TRUE(parts.accessory.has_value());
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, parts.accessory->center());
    EXPECT_EQ(disconnected, std::vector<QUuid>{connectedServer.id});
    // A click on the mark must be used up there: passing it on to the row would connect the server
    // that was just disconnected.
    EXPECT_TRUE(opened.empty());
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {},
                      centre(row(bar, SidebarSection::servers, "server box")));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, connectedServer.id);
    // Clicking performs an action and leaves no row selected.
    EXPECT_TRUE(outline.selectionModel()->selectedIndexes().isEmpty());

    // A click on a header folds its section.
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, centre(*bar.section(SidebarSection::tags)));
    EXPECT_EQ(app::AppStateStore::shared().state().collapsedSidebarSections,
              std::vector<std::string>{"tags"});
}

// ---- Context menus

TEST_F(SidebarTest, EachKindOfRowHasItsMenu)
{
    volumes = {volume("System", "/", VolumeKind::Case::internal),
               volume("Image", "/media/image", VolumeKind::Case::diskImage),
               volume("Share", "/mnt/share", VolumeKind::Case::network)};
    app::sidebarServices().networkHosts = [] {
        return std::vector<app::NetworkHost>{{"pc", "PC", app::NetworkHost::Kind::windows}};
    };
    app::sidebarServices().ejectVolume = [](const VolumeInfo&, std::function<void(std::exception_ptr)>) {};
    auto connecting = server("connecting"), connected = server("connected");
    // Only one of the two servers counts as connected, which is what separates the menus with and
    // without Disconnect.
    app::sidebarServices().isConnected = [&](const QUuid& id) { return id == connected.id; };
    app::AppStateStore::shared().update([&](app::AppState& state) {
        state.servers = {connecting, connected};
        state.favorites = {app::FavoriteItem::make("home", FileLocation::local(dir.path())),
                           app::FavoriteItem::make("Applications", FileLocation::applications()),
                           app::FavoriteItem::make("srv", FileLocation::remote(connected.id, "/srv"))};
    });
    auto& bar = sidebar();
    bar.activeTagFilter = [] { return std::optional<std::string>("Red"); };
    // The disk image is marked before any menu is filled, so its menu is that of a volume whose
    // ejection is under way.
    bar.ejecting.insert("/media/image");

    // Only a local folder can be shown in the file manager. The Applications location and a remote
    // folder get the same list without that item.
    const std::vector<std::string> local{
        "Open", "Open in New Tab", "Open in Other Pane", "Show in File Manager", "-", "Remove from Sidebar"};
    const std::vector<std::string> elsewhere{"Open", "Open in New Tab", "Open in Other Pane", "-",
                                             "Remove from Sidebar"};
    const std::vector<std::string> serverMenu{"Connect", "Open in New Tab", "Open in Other Pane",
                                              "-",       "Edit…",           "Forget Server"};
    const std::vector<std::string> withDisconnect{
        "Connect", "Open in New Tab", "Open in Other Pane", "Disconnect", "-", "Edit…", "Forget Server"};
    const std::vector<std::string> volumeMenu{"Open", "Open in New Tab", "Add to Favorites"};
    auto ejectable = volumeMenu;
    ejectable.insert(ejectable.end(), {"-", "Eject \u201cShare\u201d"});
    struct Case {
        SidebarSection section;
        std::string row;
        std::vector<std::string> titles;
    };
    // The shorter volume list appears twice for different reasons: System is the boot volume,
    // Image is already being ejected. Share has Eject at the end. Rows with an empty list have no
    // menu, and a tag's single item depends on whether it is the active filter.
    const std::vector<Case> cases{
        {SidebarSection::favorites, "favorite home", local},
        {SidebarSection::favorites, "favorite Applications", elsewhere},
        {SidebarSection::favorites, "favorite srv", elsewhere},
        {SidebarSection::locations, "volume System", volumeMenu},
        {SidebarSection::locations, "volume Image", volumeMenu}, // being ejected
        {SidebarSection::network, "volume Share", ejectable},
        {SidebarSection::network, "connect", {}},
        {SidebarSection::network, "host pc", {}},
        {SidebarSection::servers, "server connecting", serverMenu},
        {SidebarSection::servers, "server connected", withDisconnect},
        {SidebarSection::servers, "add", {}},
        {SidebarSection::tags, "tag Red", {"Stop Filtering"}},
        {SidebarSection::tags, "tag Work", {"Filter Active Pane"}},
    };
    for (const auto& c : cases) {
        QMenu menu;
        // An action is put in beforehand to show that fillMenu() empties the menu first, also for
        // rows that add nothing of their own.
        menu.addAction(QStringLiteral("left over"));
        bar.fillMenu(menu, row(bar, c.section, c.row));
        EXPECT_EQ(titles(menu), c.titles) << c.row;
    }
    QMenu header;
    bar.fillMenu(header, *bar.section(SidebarSection::favorites));
    EXPECT_TRUE(header.isEmpty());

    // The items act on the row: adding a volume to the favourites, filtering by a tag.
    std::vector<std::optional<std::string>> filtered;
    bar.onTagFilter = [&](const std::optional<std::string>& tag) { filtered.push_back(tag); };
    QMenu menu;
    bar.fillMenu(menu, row(bar, SidebarSection::locations, "volume System"));
    // Index 2 is "Add to Favorites" in the list for volumes checked above; the new favourite takes
    // the volume's name.
    menu.actions()[2]->trigger();
    EXPECT_EQ(favoriteNames().back(), "System");
    bar.fillMenu(menu, row(bar, SidebarSection::tags, "tag Red"));
    menu.actions()[0]->trigger();
    // The callback receives the name of the tag even though the item reads "Stop Filtering":
    // turning the filter off is left to the receiver.
    EXPECT_EQ(filtered, std::vector<std::optional<std::string>>{std::string("Red")});
}

TEST_F(SidebarTest, ForgettingAServerAsksFirstAndCancelKeepsIt)
{
    auto box = server("box");
    app::AppStateStore::shared().update([&](app::AppState& state) { state.servers = {box}; });
    std::vector<QUuid> disconnected;
    app::sidebarServices().disconnect = [&](const QUuid& id) { disconnected.push_back(id); };
    auto& bar = sidebar();
    // Fills a fresh menu each time and triggers its last item, which the menu test shows to be
    // "Forget Server". The scripted answer has to be set before the call.
    auto forget = [&] {
        QMenu menu;
        bar.fillMenu(menu, row(bar, SidebarSection::servers, "server box"));
        menu.actions().back()->trigger();
    };
    questions.responses = {app::Alert::firstButton};
    forget();
    ASSERT_EQ(questions.alerts.size(), 1u);
    // This reference points into the list of recorded questions and is used only before the second
    // forget() adds to it.
    const auto& alert = questions.alerts.front();
    EXPECT_TRUE(alert.message.contains(QStringLiteral("box")));
    EXPECT_TRUE(alert.informative->contains(QStringLiteral("password")));
    // Cancel comes first and the destructive button second, so the first answer keeps the server
    // and the one after it forgets it.
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].title, QStringLiteral("Cancel"));
    EXPECT_TRUE(alert.buttons[1].destructive);
    EXPECT_EQ(app::AppStateStore::shared().state().servers.size(), 1u);
    EXPECT_TRUE(disconnected.empty());

    questions.responses = {app::Alert::firstButton + 1};
    forget();
    // Confirming removes the server from the store and also disconnects it, and the rows have
    // followed without a reload by the test.
    EXPECT_TRUE(app::AppStateStore::shared().state().servers.empty());
    EXPECT_EQ(disconnected, std::vector<QUuid>{box.id});
    EXPECT_EQ(rows(bar, SidebarSection::servers), std::vector<std::string>{"add"});
}

} // namespace
} // namespace sorvel::testing
