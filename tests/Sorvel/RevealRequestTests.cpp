// Requests to show items: from other programs through the file manager interface on the session bus,
// from a second launch of the program (which starts as the first when the running one quits meanwhile),
// and from the command line; shown in the active pane of the
// current window, or after launch in the primary window.
#include <functional>
#include <optional>
#include <utility>

#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QTimer>

#include "Sorvel/App/FileViewerRequests.h"
#include "Sorvel/App/SessionBus.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/FileList/InfoWindow.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Window/WindowActivation.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::FileViewerRequests::show;

// The scratch tree has two folders with files and one subfolder, enough to tell apart showing an
// item in its folder and entering a folder. Tests that need a special start build the application
// themselves instead of calling launch.
class RevealTest : public ShellTest {
protected:
    RevealTest()
    {
        // The order matters: mkdir makes one level at a time, so docs has to exist before
        // docs/sub.
        for (auto folder : {"docs", "docs/sub", "other"}) {
            ::mkdir((dir / folder).c_str(), 0755);
        }
        writeFile(dir / "docs/a.txt", "a");
        writeFile(dir / "docs/b.txt", "b");
        writeFile(dir / "other/c.txt", "c");
    }

    // The model is looked up on each call, so the tests follow whichever pane is active at that
    // moment.
    app::PaneModel& activeModel() const { return primary().activePane().model(); }
    QStringList selectedNames() const
    {
        // The cast is not checked at run time, so the active pane has to be a PaneViewController.
        return static_cast<app::PaneViewController&>(primary().activePane()).selectedNames();
    }
    // Waits until the active pane shows `folder` and has selected what it will select.
    bool shows(const std::string& folder, std::size_t selected)
    {
        // The folder is awaited first and the selection after it. The selection is compared by
        // size only, so tests that care about the names check them afterwards.
        return showing(activeModel(), local(folder)) &&
               runEventsUntil([&] { return activeModel().selection().size() == selected; });
    }
    // The optional is read without a check, so this is only for local paths, which have a file
    // URL.
    QString fileURI(const std::string& path) const { return QString::fromStdString(*local(path).fileURL()); }
    int gdbusCall(const QString& method, const QStringList& uris, QByteArray* output = nullptr) const
    {
        QStringList quoted;
        for (const auto& uri : uris) {
            quoted << QStringLiteral("'%1'").arg(uri);
        }
        // The call comes from a separate process, as from another program, and its exit status is
        // returned. gdbus reads the arguments as text, so two URIs become ['a','b']; the empty
        // string at the end is the startup ID that these methods take.
        return bus.run(QStringLiteral("gdbus"),
                       {QStringLiteral("call"), QStringLiteral("--address"), bus.address(),
                        QStringLiteral("--dest"), QStringLiteral("org.freedesktop.FileManager1"),
                        QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/FileManager1"),
                        QStringLiteral("--method"), QStringLiteral("org.freedesktop.FileManager1.") + method,
                        QStringLiteral("[%1]").arg(quoted.join(',')), QStringLiteral("")},
                       {}, output);
    }
};

TEST_F(RevealTest, ARequestShowsItsItemsInTheirFolderOrEntersTheOneFolderToOpen)
{
    struct Case {
        std::vector<std::string> items;
        bool open;
        std::string shown;
        QStringList selected;
    };
    // A folder is entered only when it is the one item and open is set, as in the third row. With
    // two items, open changes nothing. For items from different folders the first one's folder is
    // shown and c.txt is left out, and a missing item does not keep b.txt from being selected.
    const std::vector<Case> cases{
        {{"docs/a.txt"}, false, "docs", {"a.txt"}},
        {{"docs/sub"}, false, "docs", {"sub"}},
        {{"docs/sub"}, true, "docs/sub", {}},
        {{"docs/a.txt"}, true, "docs", {"a.txt"}},
        {{"docs/sub", "docs/a.txt"}, true, "docs", {"sub", "a.txt"}},
        {{"docs/a.txt", "other/c.txt"}, false, "docs", {"a.txt"}},
        {{"docs/gone.txt", "docs/b.txt"}, false, "docs", {"b.txt"}},
    };
    launch();
    for (const auto& c : cases) {
        std::vector<FileLocation> items;
        for (const auto& item : c.items) {
            items.push_back(local(dir / item));
        }
        // Several rows end in docs. Going home before each one keeps the result of the row before
        // from passing as this one's.
        activeModel().navigate(FileLocation::home());
        show(items, c.open, primary());
        ASSERT_TRUE(shows(dir / c.shown, static_cast<std::size_t>(c.selected.size()))) << c.items[0];
        QStringList selected = selectedNames();
        // Both lists are sorted because the order of the selection is not part of what is tested.
        selected.sort();
        QStringList expected = c.selected;
        expected.sort();
        EXPECT_EQ(selected, expected) << c.items[0] << " open " << c.open;
    }
    auto logged = log.withMessage("Shown as file viewer");
    ASSERT_EQ(logged.size(), cases.size());
    // Index 4 is the row with docs/sub and a.txt. The entry holds the request as it came: both
    // items counted, the path of the first item rather than the folder shown, and open as true
    // although no folder was entered.
    EXPECT_EQ(logged[4].params->at("count"), "2");
    EXPECT_EQ(logged[4].params->at("path"), dir / "docs/sub");
    EXPECT_EQ(logged[4].params->at("open"), "true");
}

TEST_F(RevealTest, ShowItemsOnTheSessionBusSelectsTheFileInTheActivePane)
{
    // The setting has to be on before the launch, which reads it to decide whether to take the
    // file manager name on the bus.
    SettingsStore::standard().set(SettingsKey::defaultFileViewer, true);
    launch();
    ASSERT_TRUE(app->bus()->holdsFileManager());
    QByteArray output;
    ASSERT_EQ(gdbusCall(QStringLiteral("ShowItems"), {fileURI(dir / "docs/b.txt")}, &output), 0)
        << output.toStdString();
    ASSERT_TRUE(shows(dir / "docs", 1));
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("b.txt")});

    // ShowFolders opens the folder; a URL that is not a local file is only logged.
    ASSERT_EQ(
        gdbusCall(QStringLiteral("ShowFolders"), {fileURI(dir / "other"), QStringLiteral("sftp://host/x")}),
        0);
    ASSERT_TRUE(showing(activeModel(), local(dir / "other")));
    // One of the two URLs is usable and is opened, so the other costs only a warning and does not
    // make the call fail.
    auto ignored = log.withMessage("Unknown URL ignored");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].params->at("scheme"), "sftp");
    EXPECT_EQ(ignored[0].level, "warning");

    SettingsStore::standard().set(SettingsKey::defaultFileViewer, false);
    // Changing the setting alone does not release the name; this call applies it. After that
    // nobody answers for the name, so gdbus ends with an error status.
    app->applyFileViewerSetting();
    EXPECT_FALSE(app->bus()->holdsFileManager());
    EXPECT_NE(gdbusCall(QStringLiteral("ShowItems"), {fileURI(dir / "docs/a.txt")}), 0);
}

TEST_F(RevealTest, ShowItemPropertiesRevealsTheItemsAndOpensTheirInformation)
{
    SettingsStore::standard().set(SettingsKey::defaultFileViewer, true);
    std::vector<FileLocation> shownInfo;
    // The hook replaces the real information window, so this test sees just which items would be
    // shown.
    app::windowServices().showInfo = [&](const std::vector<FileLocation>& items) { shownInfo = items; };
    launch();
    ASSERT_EQ(gdbusCall(QStringLiteral("ShowItemProperties"), {fileURI(dir / "docs/a.txt")}), 0);
    ASSERT_TRUE(shows(dir / "docs", 1));
    EXPECT_EQ(shownInfo, std::vector<FileLocation>{local(dir / "docs/a.txt")});
    // The hook refers to a local variable of this test and is kept outside it, so it has to be
    // cleared before the variable goes away.
    app::windowServices().showInfo = nullptr;
}

TEST_F(RevealTest, ShowItemPropertiesOpensTheGetInfoWindowOfEachItem)
{
    SettingsStore::standard().set(SettingsKey::defaultFileViewer, true);
    launch();
    ASSERT_EQ(gdbusCall(QStringLiteral("ShowItemProperties"),
                        {fileURI(dir / "docs/a.txt"), fileURI(dir / "docs/b.txt")}),
              0);
    // Windows are looked up by location, one for each item. Each is awaited before it is read,
    // since window gives null until it exists, and is closed so that it does not stay open for
    // later tests.
    for (auto name : {"docs/a.txt", "docs/b.txt"}) {
        ASSERT_TRUE(runEventsUntil([&] {
            return app::InfoWindowController::window(local(dir / name)) != nullptr;
        })) << name;
        auto* info = app::InfoWindowController::window(local(dir / name));
        EXPECT_TRUE(info->isVisible()) << name;
        info->close();
    }
    EXPECT_EQ(log.withMessage("Get Info").size(), 2u);
}

TEST_F(RevealTest, TheFileManagerInterfaceIsNotTakenFromAnotherFileManager)
{
    // A second connection to the bus plays the other file manager.
    auto other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("other-file-manager"));
    // The name is taken before the launch, so the application finds it held and has to go on
    // without it.
    ASSERT_TRUE(other.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    SettingsStore::standard().set(SettingsKey::defaultFileViewer, true);
    launch();
    EXPECT_FALSE(app->bus()->holdsFileManager());
    EXPECT_EQ(log.withMessage("File manager interface held by another program").size(), 1u);
    // Qt keeps a named connection in its own list, so it is closed by that name and not just by
    // the end of the local variable.
    QDBusConnection::disconnectFromBus(QStringLiteral("other-file-manager"));
}

TEST_F(RevealTest, ARevealDuringLaunchIsShownInThePrimaryWindowAfterTheRestoration)
{
    // The saved state has a second window with order 0, ahead of the primary window's 1. The item
    // must still appear in the primary window, and the second one must keep its own folder.
    app::AppState saved;
    saved.savedWindowOrder = 1;
    app::WindowSnapshot front;
    front.tabs = {app::MainWindowController::tab(FileLocation::home())};
    front.order = 0;
    saved.otherWindows = std::vector<app::WindowSnapshot>{front};
    app::AppStateStore::shared().setState(saved);

    // The application is built by hand instead of with launch, so that a request can arrive
    // between the two steps of its start.
    app = std::make_unique<app::AppDelegate>(bus.connection());
    app->applicationWillFinishLaunching();
    app->show({local(dir / "docs/a.txt")}, false);
    // Until the launch has finished, a request is only kept. The second step restores the windows
    // and then shows what was kept, which empties the list.
    ASSERT_EQ(app->pendingReveals().size(), 1u);
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(app->pendingReveals().empty());
    ASSERT_TRUE(shows(dir / "docs", 1));
    EXPECT_EQ(app->windowControllers()[1]->activePane().model().location(), FileLocation::home());
}

// The folder a launch opens is in its first window from the moment the window appears: entered (Back
// leads to the folder the pane had), and with its entries when they were listed while the window was
// made. The saved window restored beside it keeps its own folder.
TEST_F(RevealTest, ALaunchsFolderIsInItsFirstWindowWithItsEntriesWhenTheWindowAppears)
{
    // The path is kept in a string because it is needed for the files, for the listing in the
    // cache and for the final comparison.
    const std::string many = dir / "many";
    ::mkdir(many.c_str(), 0755);
    for (int i = 0; i < 200; ++i) {
        writeFile(many + "/file-" + std::to_string(i) + ".txt", "");
    }
    app::AppState saved;
    saved.savedWindowOrder = 1;
    app::WindowSnapshot other;
    other.tabs = {app::MainWindowController::tab(FileLocation::home())};
    other.order = 0;
    saved.otherWindows = std::vector<app::WindowSnapshot>{other};
    app::AppStateStore::shared().setState(saved);

    app = std::make_unique<app::AppDelegate>(bus.connection());
    app->applicationWillFinishLaunching();
    const std::vector<FileLocation> items{local(many)};
    // The listing starts before any window exists and ends up in the shared cache, where the pane
    // can find it. The request to show the folder is still held until the launch finishes.
    app->listLaunchFolder(items);
    app->show(items, true);
    // The listing is given the time it takes here, so that only what the window shows is tested.
    ASSERT_TRUE(runEventsUntil([&] { return core::DirectoryListingCache::shared().items(local(many), false).has_value(); }));

    // What the primary window's pane holds when the first window is shown.
    struct FirstShow : QObject {
        std::function<void()> shown;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(object);
            // Child widgets get show events too, so only top-level windows count. The cast gives
            // null for objects that are not widgets.
            if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow() && shown) {
                // The member is emptied before the function runs, so later windows, or show events
                // sent during the call, do not overwrite what the first window held.
                std::exchange(shown, nullptr)();
            }
            // Returning false lets the event go on to its object; the filter only looks.
            return false;
        }
    } firstShow;
    // The optional stays empty if no window was shown, which the assertion below tells apart from
    // a wrong folder.
    std::optional<FileLocation> shownFolder;
    std::size_t shownEntries = 0;
    // The values are copied at the moment of the show event. Read after the launch, they would
    // also be right if the entries had come in late.
    firstShow.shown = [&] {
        auto& model = primary().activePane().model();
        shownFolder = model.location();
        shownEntries = model.items().size();
    };
    // On the application object the filter sees the events of all objects in this thread,
    // including windows that do not exist yet. It is a local object, so it is taken off again
    // right after the launch.
    qApp->installEventFilter(&firstShow);
    app->applicationDidFinishLaunching();
    qApp->removeEventFilter(&firstShow);

    ASSERT_TRUE(shownFolder.has_value());
    EXPECT_EQ(*shownFolder, local(many));
    EXPECT_EQ(shownEntries, 200u);
    EXPECT_EQ(app->windowControllers()[1]->activePane().model().location(), FileLocation::home());
    // One step back means that the folder was entered from the one the pane had, not put in its
    // place.
    EXPECT_EQ(activeModel().backStack().size(), 1u);
}

TEST_F(RevealTest, ASecondLaunchHandsItsPathsToTheRunningProgramAndEnds)
{
    launch();
    // The running program has to hold the instance name first, or the second process would find
    // nobody to hand its paths to and would stay as the first.
    ASSERT_TRUE(app->bus()->claimInstance());
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QByteArray output;
    // This starts the real program on the test's bus without a display and gives its exit status.
    // A folder given as an argument is entered, so docs/sub itself is shown and not docs with sub
    // selected.
    int status = bus.run(QStringLiteral(SORVEL_EXECUTABLE), {QString::fromStdString(dir / "docs/sub")},
                         offscreen, &output);
    ASSERT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(showing(activeModel(), local(dir / "docs/sub")));
    EXPECT_EQ(app->windowControllers().size(), 1u) << "the second launch made no window here";

    // Without paths it only brings the running program forward.
    ASSERT_EQ(bus.run(QStringLiteral(SORVEL_EXECUTABLE), {}, offscreen, &output), 0) << output.toStdString();
    // The folder from the first hand-over is still shown, so a launch without paths does not move
    // the pane.
    EXPECT_EQ(activeModel().location(), local(dir / "docs/sub"));
}

// The instance name held by a program that is quitting: it takes the hand-over's call and leaves the
// bus without answering it.
class QuittingInstance : public QDBusVirtualObject {
public:
    explicit QuittingInstance(const QString& address)
        : name_(QStringLiteral("quitting-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        // Qt finds connections by name, so each object uses a fresh name and gets a connection of
        // its own, apart from the one the test uses.
        connection_.emplace(QDBusConnection::connectToBus(address, name_));
        // The object is registered before the name, so a caller that sees the name can already
        // reach it.
        connection_->registerVirtualObject(QString::fromLatin1(app::SessionBus::instancePath), this);
        auto reply = connection_->interface()->registerService(app::SessionBus::instanceName());
        // Only a name that was really given counts. A failed call, or a place in the queue for the
        // name, leaves this false.
        held_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
        // The unique name is stored now because the connection is gone by the time the test
        // compares it with the new owner.
        uniqueName_ = connection_->baseService();
    }
    // The connection may already have been left after a call; leave then does nothing the second
    // time.
    ~QuittingInstance() override { leave(); }

    bool holdsTheName() const { return held_; }
    const QString& uniqueName() const { return uniqueName_; }
    int calls() const { return calls_; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // A delayed reply tells Qt not to answer by itself once the handler returns. No reply is
        // ever sent, so the caller only learns that the name's holder has gone.
        message.setDelayedReply(true);
        ++calls_;
        // The connection is left in the next turn of the event loop, not here, because this
        // handler is still being run for a message on that connection.
        QTimer::singleShot(0, [this] { leave(); });
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    void leave()
    {
        if (connection_) {
            // The own reference is dropped first and then the one Qt keeps under the name, since a
            // connection stays open while anything still refers to it. The empty optional also
            // marks that this is done.
            connection_.reset();
            QDBusConnection::disconnectFromBus(name_);
        }
    }

    QString name_;
    std::optional<QDBusConnection> connection_;
    QString uniqueName_;
    bool held_ = false;
    int calls_ = 0;
};

TEST_F(RevealTest, ASecondLaunchWhileTheRunningProgramQuitsStartsAsTheFirst)
{
    QuittingInstance quitting(bus.address());
    ASSERT_TRUE(quitting.holdsTheName());
    // The process has to keep running while the test watches the bus, so it is started directly
    // and not with bus.run, which waits for its end.
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A process started this way takes its bus from the environment, so the address of the test's
    // bus is put in by hand.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    startPeer(second, QStringLiteral(SORVEL_EXECUTABLE), {QString::fromStdString(dir / "docs")});
    const QString name = app::SessionBus::instanceName();
    // The bus is asked anew each time. Between the two owners the name belongs to nobody and the
    // answer is an empty string, which must not pass for a new owner.
    auto owner = [&] { return bus.connection().interface()->serviceOwner(name).value(); };
    // The wait ends when someone other than the quitting instance owns the name, or when the
    // process has ended. The second case keeps a failed start from using up the whole waiting
    // time; the next check tells the two apart.
    bool tookTheName = runEventsUntil([&] {
        return second.state() == QProcess::NotRunning || (!owner().isEmpty() && owner() != quitting.uniqueName());
    });
    EXPECT_TRUE(tookTheName && second.state() == QProcess::Running)
        << "the second launch ended: " << second.readAll().toStdString();
    EXPECT_EQ(quitting.calls(), 1) << "it asked the running program first";

    // The running process is asked to quit with a signal sent to all on the bus, so no receiver
    // has to be named. It must then end by itself with status 0.
    ASSERT_EQ(bus.run(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                                     QStringLiteral("/"), QStringLiteral("vantrel.Sorvel.quit")}),
              0);
    ASSERT_TRUE(runEventsUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
}

TEST_F(RevealTest, ASecondLaunchHandsTheDesktopsActivationTokenOver)
{
    launch();
    ASSERT_TRUE(app->bus()->claimInstance());
    // Both signals add to the same list, so it holds one token for each launch in the order of the
    // launches. The launch with a path comes through openRequested, the one without through
    // activateRequested.
    std::vector<app::ActivationToken> received;
    QObject::connect(
        app->bus(), &app::SessionBus::openRequested, app.get(),
        [&](const QStringList&, const app::ActivationToken& token) { received.push_back(token); });
    QObject::connect(app->bus(), &app::SessionBus::activateRequested, app.get(),
                     [&](const app::ActivationToken& token) { received.push_back(token); });
    QProcessEnvironment launcher;
    launcher.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launcher.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("wayland-token-1"));
    launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-42_TIME123456"));
    QByteArray output;
    ASSERT_EQ(
        bus.run(QStringLiteral(SORVEL_EXECUTABLE), {QString::fromStdString(dir / "docs")}, launcher, &output),
        0)
        << output.toStdString();
    // A token that could pass for something else is not taken.
    launcher.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("two words"));
    // The startup ID goes too, so that the refused token is the only thing left to send and the
    // one received must be wholly empty.
    launcher.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    ASSERT_EQ(bus.run(QStringLiteral(SORVEL_EXECUTABLE), {}, launcher, &output), 0) << output.toStdString();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (app::ActivationToken{"wayland-token-1", "launcher-42_TIME123456"}));
    EXPECT_TRUE(received[1].empty());
    auto presented = log.withMessage("Window presented");
    ASSERT_FALSE(presented.empty());
    // The time is the number after _TIME, and everything behind the marker has to be digits:
    // 123456 is taken, while a missing marker or an ending such as 12a gives 0.
    EXPECT_EQ(app::WindowActivation::startupTime("launcher-42_TIME123456"), 123456u);
    EXPECT_EQ(app::WindowActivation::startupTime("launcher-42"), 0u);
    EXPECT_EQ(app::WindowActivation::startupTime("x_TIME12a"), 0u);
}

TEST_F(RevealTest, LaunchArgumentsBecomeFileURIsThatKeepEveryByte)
{
    // The byte e9 followed by a space is not valid UTF-8. The space is also needed in the source:
    // the letters of "bad" are hexadecimal digits and would otherwise be read as part of the
    // escape.
    std::string odd = dir / "caf\xe9 bad";
    // Of the five arguments the empty one is dropped, which leaves four. A relative path is
    // resolved against the folder passed last, and arguments that are URLs already are kept,
    // whatever their scheme.
    auto uris = app::FileViewerRequests::urisFromArguments({"docs", odd, "file:///tmp/x", "sftp://h/y", ""},
                                                           dir.path());
    ASSERT_EQ(uris.size(), 4);
    auto locations = app::FileViewerRequests::locations(uris);
    // Only URLs of local files become locations, so the sftp one falls out here and three of the
    // four remain, in their order.
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[0], local(dir / "docs"));
    EXPECT_EQ(locations[1], local(odd)) << "a name that is not UTF-8 survives the trip";
    EXPECT_EQ(locations[2], local("/tmp/x"));
    // A path that names a parent folder is standardised, as the URI of it would be.
    EXPECT_EQ(app::FileViewerRequests::locations({QString::fromStdString(dir / "docs/../other/")}),
              std::vector<FileLocation>{local(dir / "other")});
}

} // namespace
} // namespace sorvel::testing
