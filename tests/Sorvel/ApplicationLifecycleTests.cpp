// The application's start and end: the launch's settings and log line, the quit question while
// transfers run (asked also for the quit signal on the session bus), the last window closing during a
// transfer, the window-move signal and its file, and the application's own commands.
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QMessageBox>
#include <QPushButton>

#include "Sorvel/App/MoveRequest.h"
#include "Sorvel/App/SessionBus.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationTask.h"
#include "Sorvel/Operations/RenameJournal.h"
#include "Sorvel/State/Translations.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::AppDelegate;
using app::OperationCenter;
using app::OperationRecord;

// An operation of the centre that runs until it is cancelled, then ends as cancelled, as a transfer's
// task does.
OperationRecord* runningOperation(const QString& title, std::optional<OperationRecord::Kind> kind)
{
    // The record stays in the shared centre until the fixture deletes it. A kind of copy, move or
    // trash makes it count as a transfer when the program quits; the tests pass no kind for work
    // such as archiving, which does not hold up the quit.
    auto* record = new OperationRecord(title, kind);
    OperationCenter::shared().insert(record);
    record->setTask(app::OperationTask::start<int>(
        record,
        [] {
            for (;;) {
                sleepFor(std::chrono::milliseconds(20)); // throws once cancelled
            }
            // Never reached, as the loop is left only by the exception. It gives the lambda the
            // int result that start<int> works with.
            return 0;
        },
        [record](app::Outcome<int>) { record->setState(OperationRecord::State::cancelled); }));
    return record;
}

class LifecycleTest : public ShellTest {
protected:
    // The centre is shared by all tests of the process, so a record left behind would still count
    // as running when the next test quits its application.
    ~LifecycleTest() override
    {
        // The loop goes over a copy of the list, so it does not depend on what deleting a record
        // does to the centre's own.
        for (auto* record : std::vector<OperationRecord*>(OperationCenter::shared().records())) {
            delete record;
        }
    }
    // Sends the signal with a separate program over the test's private bus. True means only that
    // it was sent: the application acts on it when its event loop runs, so the caller waits for
    // the effect.
    bool quitSignal() const
    {
        return bus.run(QStringLiteral("dbus-send"),
                       {QStringLiteral("--session"), QStringLiteral("--type=signal"), QStringLiteral("/"),
                        QStringLiteral("vantrel.Sorvel.quit")}) == 0;
    }
    QMessageBox* question() const
    {
        // The result of the wait is not used. If no question appears in time the pointer returned
        // may be null, which the callers check before using it.
        runEventsUntil([&] { return app->quitQuestion() != nullptr && app->quitQuestion()->isVisible(); });
        return app->quitQuestion();
    }
    // Finds the button by its exact text and clicks it as a user would. An unknown title marks the
    // test as failed but does not end it, and no button is pressed.
    static void choose(QMessageBox& box, const QString& title)
    {
        for (auto* button : box.buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
};

TEST_F(LifecycleTest, TheQuitSignalDuringACopyAsksAndLettingItFinishKeepsEverythingRunning)
{
    launch();
    auto* copy = runningOperation(QStringLiteral("Copying “a” to “b”"), OperationRecord::Kind::copy);
    ASSERT_TRUE(quitSignal());
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    // One transfer gives the singular sentence; the next test checks the counted form with three.
    EXPECT_EQ(box->text(), QStringLiteral("An operation is still in progress."));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral(
                  "Quitting now stops them; what has already been copied, moved or deleted stays that way."));
    // The default is the answer that loses nothing, so pressing Return by habit does not stop a
    // copy.
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Let Them Finish"));
    EXPECT_EQ(log.withMessage("Quit requested by notification").size(), 1u);

    // A second request while the question is open asks nothing more.
    app->terminate();
    // The same box is still the current question, and the single log entry counted below confirms
    // that the second request was not handled as another one.
    EXPECT_EQ(app->quitQuestion(), box);

    choose(*box, QStringLiteral("Let Them Finish"));
    // Gives a quit that was only posted the chance to run before the checks that nothing ended.
    QCoreApplication::processEvents();
    EXPECT_FALSE(exited);
    EXPECT_FALSE(app->quitting());
    EXPECT_EQ(copy->state(), OperationRecord::State::running);
    auto logged = log.withMessage("Quit with running transfers");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("running"), "1");
    EXPECT_EQ(logged[0].params->at("quit"), "false");
    // The entry "Quit" stands for the actual end of the program, and so it must be missing here.
    EXPECT_TRUE(log.withMessage("Quit").empty());
}

TEST_F(LifecycleTest, QuittingAnywayCancelsTheTransfersAndEndsOnceTheyHaveStopped)
{
    launch();
    auto* copy = runningOperation(QStringLiteral("Copy"), OperationRecord::Kind::copy);
    auto* move = runningOperation(QStringLiteral("Move"), OperationRecord::Kind::move);
    auto* trash = runningOperation(QStringLiteral("Trash"), OperationRecord::Kind::trash);
    // The fourth operation has no kind. It is left out of the question, which speaks of 3 although
    // 4 are running, and out of the cancelling.
    auto* archive = runningOperation(QStringLiteral("Compress"), std::nullopt);
    app->terminate();
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("3 operations are still in progress."));
    choose(*box, QStringLiteral("Quit Anyway"));
    // The end is waited for, not expected at once: each task notices its cancelling only at its
    // next sleep, and the program ends after that.
    ASSERT_TRUE(runEventsUntil([&] { return exited; }));
    for (auto* record : {copy, move, trash}) {
        EXPECT_EQ(record->state(), OperationRecord::State::cancelled) << record->title().toStdString();
    }
    EXPECT_EQ(archive->state(), OperationRecord::State::running) << "archives run on";
    // Three requests for four running operations confirm that the one without a kind was never
    // asked to stop.
    EXPECT_EQ(log.withMessage("Operation cancel requested").size(), 3u);
    EXPECT_EQ(log.withMessage("Quit with running transfers")[0].params->at("quit"), "true");
    EXPECT_EQ(log.withMessage("Quit").size(), 1u);
}

TEST_F(LifecycleTest, QuittingAnywayDuringARealCopyStopsItAndLeavesNoHalfWrittenFile)
{
    // Files large enough to be written under a temporary name first.
    ::mkdir((dir / "source").c_str(), 0755);
    ::mkdir((dir / "target").c_str(), 0755);
    for (int i = 0; i < 4; ++i) {
        // Each file is 8 MiB (8 << 20 bytes) of its own letter, from a to d. Content that ended up
        // under the wrong name would therefore show in the comparison at the end.
        writeFile(dir / ("source/part" + std::to_string(i)), std::string(8 << 20, static_cast<char>('a' + i)));
    }
    launch();
    std::optional<bool> completed;
    // The source folder is handed over as a single item, so its four files are copied below the
    // target within one operation and the question speaks of one.
    OperationCenter::shared().transfer(core::FileOperationKind::copy,
                                       {core::LocalFileProvider::shared().stat(local(dir / "source"))},
                                       local(dir / "target"), primary().window(), &primary().undoChain(),
                                       OperationCenter::TransferOrigin::app, {},
                                       [&](bool ok) { completed = ok; });
    ASSERT_FALSE(OperationCenter::shared().records().empty());
    OperationRecord* copy = OperationCenter::shared().records().front();
    copy->pause(); // holds the copy at its next step, so that it still runs when the question comes

    ASSERT_TRUE(quitSignal());
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("An operation is still in progress."));
    choose(*box, QStringLiteral("Quit Anyway"));
    ASSERT_TRUE(runEventsUntil([&] { return exited; }));
    EXPECT_EQ(copy->state(), OperationRecord::State::cancelled);
    // The value must be false and not empty: the completion callback was called, and it reported
    // that the copy did not succeed.
    EXPECT_EQ(completed, false);
    EXPECT_EQ(log.withMessage("Quit").size(), 1u) << "the program ended after the copy had stopped";

    // What was copied stays; nothing is left half-written, under its own name or a temporary one.
    auto listed = runTool({"find", dir / "target", "-type", "f"});
    ASSERT_EQ(listed.status, 0);
    std::istringstream files(listed.output);
    // How many files were finished before the stop is left open, so the loop accepts any number of
    // them, even none, as long as each is complete.
    for (std::string path; std::getline(files, path);) {
        auto name = path.substr(path.rfind('/') + 1);
        EXPECT_FALSE(name.starts_with(".sorvel-")) << path;
        // A temporary name has already failed the check above and has no counterpart in the
        // source, so it is not compared.
        if (!name.starts_with(".sorvel-")) {
            EXPECT_EQ(readFile(path), readFile(dir / ("source/" + name))) << path;
        }
    }
}

TEST_F(LifecycleTest, WithoutTransfersOrWithTheTourVariableTheProgramQuitsWithoutAsking)
{
    launch();
    runningOperation(QStringLiteral("Compress"), std::nullopt);
    // With nothing but an operation without a kind, terminate() ends the program within the call:
    // the next line finds it ended without any event being processed.
    app->terminate();
    EXPECT_TRUE(exited);
    EXPECT_EQ(app->quitQuestion(), nullptr);

    // The first application is taken down before another is launched in the same test. The
    // operation started above stays in the centre, as records are deleted only by the fixture.
    app.reset();
    launch();
    auto* copy = runningOperation(QStringLiteral("Copy"), OperationRecord::Kind::copy);
    ::setenv("SORVEL_UI_TOUR_QUIT", "", 1);
    // The variable is in place just for this call, so that it cannot change how later tests of
    // this process quit.
    app->terminate();
    ::unsetenv("SORVEL_UI_TOUR_QUIT");
    EXPECT_EQ(app->quitQuestion(), nullptr);
    // The copy still runs after the quit, so this way out skips the cancelling as well as the
    // question.
    EXPECT_EQ(copy->state(), OperationRecord::State::running) << "nothing cancelled through the centre";
    EXPECT_TRUE(log.withMessage("Operation cancel requested").empty());
}

TEST_F(LifecycleTest, ClosingTheLastWindowDuringATransferKeepsTheProgramAndASecondLaunchBringsAWindowBack)
{
    launch();
    EXPECT_TRUE(app->launchNoticesShown());
    auto* copy = runningOperation(QStringLiteral("Copy"), OperationRecord::Kind::copy);
    primary().performClose();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->windowControllers().empty());
    EXPECT_FALSE(exited);
    // While the copy runs, closing the last window must not end the program. Once it is cancelled,
    // the same step does, as the end of the test shows.
    EXPECT_FALSE(app->applicationShouldTerminateAfterLastWindowClosed());

    bool checked = false;
    // Set after the launch, so the flag can only be raised by a check made when the window comes
    // back.
    app::windowServices().checkAtLaunchIfDue = [&] { checked = true; };
    // Makes this process the running instance on the private bus. The second program then finds
    // it, asks it for a window and ends with status 0 instead of starting up itself.
    ASSERT_TRUE(app->bus()->claimInstance());
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ASSERT_EQ(bus.run(QStringLiteral(SORVEL_EXECUTABLE), {}, offscreen), 0);
    ASSERT_TRUE(runEventsUntil([&] { return !app->windowControllers().empty(); }));
    EXPECT_FALSE(checked) << "the launch notices ran once, at launch";
    // The hook lives in a shared object and refers to a local variable, so it is taken out before
    // that variable is gone.
    app::windowServices().checkAtLaunchIfDue = nullptr;

    copy->cancel();
    // Cancelling is only a request. The window is closed after the task has really ended, because
    // a copy still running would keep the program alive.
    ASSERT_TRUE(runEventsUntil([&] { return copy->state() != OperationRecord::State::running; }));
    // The window meant here is the one the second launch brought back; the first was closed above.
    primary().performClose();
    EXPECT_TRUE(runEventsUntil([&] { return exited; })) << "the last window closes without transfers: quit";
}

TEST_F(LifecycleTest, TheLaunchConfiguresTheLoggerFromTheSettingsAndLogsItself)
{
    struct Case {
        std::int64_t level;
        LogLevel expected;
        std::int64_t megabytes;
        std::int64_t bytes;
    };
    // Levels outside the range, -1 as well as 9, both give error. Sizes below 1 MB are raised to
    // it, so 0 and -7 both give 1048576 bytes, while 10 gives 10 * 1048576 = 10485760.
    for (auto [level, expected, megabytes, bytes] :
         {Case{0, LogLevel::debug, 5, 5 * 1048576}, Case{3, LogLevel::warning, 0, 1048576},
          Case{-1, LogLevel::error, -7, 1048576}, Case{9, LogLevel::error, 10, 10 * 1048576}}) {
        // The logger takes its limits from the settings during the launch, so both are set first,
        // and the application is taken down after each case so that the next one launches anew.
        SettingsStore::standard().set(SettingsKey::logLevel, level);
        SettingsStore::standard().set(SettingsKey::logMaxSizeMB, megabytes);
        launch();
        EXPECT_EQ(SorvelLogger::shared().minimumLevel(), expected) << level;
        EXPECT_EQ(SorvelLogger::shared().maxTotalBytes(), bytes) << megabytes;
        app.reset();
    }
    auto launches = log.withMessage("Launch");
    ASSERT_FALSE(launches.empty());
    const auto& params = *launches[0].params;
    for (auto key : {"version", "build", "os", "language"}) {
        ASSERT_TRUE(params.contains(key)) << key;
        EXPECT_FALSE(params.at(key).empty()) << key;
    }
    // A question mark stands for a value that is not known. The version must be known in this
    // build; the build number is expected not to be.
    EXPECT_NE(params.at("version"), "?");
    EXPECT_EQ(params.at("build"), "?") << "no build number given to this build";
}

TEST_F(LifecycleTest, TheMoveSignalMovesTheFrontWindowToTheFramesInTheRequestFile)
{
    ScratchDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    // The value is copied into a string because a later setenv may invalidate the pointer getenv
    // gave. Empty means there was nothing to restore, and the variable is then removed at the end.
    std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    launch();
    auto* window = primary().window();
    // Position and size are taken separately: pos() includes the window's frame, which geometry()
    // does not.
    QRect before(window->pos(), window->size());
    // The file is written before the signal is sent, because the signal carries no frame itself:
    // it only tells the application to go and read the file.
    auto signal = [&](const std::string& text) {
        writeFile(runtime / "sorvel-move.txt", text);
        EXPECT_EQ(bus.run(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                           QStringLiteral("/any/path"), QStringLiteral("vantrel.Sorvel.move")}),
                  0);
    };
    // The text is untidy on purpose: a word in front, a tab, a line break, double and trailing
    // spaces. Read as a frame it must still give 100, 200, 800 and 600.
    signal("up 100\t200\n800  600 ");
    // The compositor's first configure may change the window's geometry too: the log tells the move.
    ASSERT_TRUE(runEventsUntil([&] { return !log.withMessage("Window moved by notification").empty(); }));
    ASSERT_TRUE(runEventsUntil([&] { return QRect(window->pos(), window->size()) != before; }));
    auto logged = log.withMessage("Window moved by notification");
    ASSERT_EQ(logged.size(), 1u);
    // The log and the state take the frame as it was applied: where the compositor places windows
    // (Wayland) only the size, and no position that never was the window's.
    const auto& stored = app::AppStateStore::shared().state().windowFrame;
    // The reference looks into the live state, so the wait sees the frame arrive even if it is
    // stored some time after the window has moved.
    ASSERT_TRUE(
        runEventsUntil([&] { return stored && app::WindowFrame::savedSize(*stored) == QSizeF(800, 600); }));
    if (app::windowsCanBePlaced()) {
        EXPECT_EQ(QRect(window->pos(), window->size()), QRect(100, 200, 800, 600));
        EXPECT_EQ(logged[0].params->at("frame"), "{{100, 200}, {800, 600}}");
        EXPECT_EQ(app::WindowFrame::parse(*stored), QRectF(100, 200, 800, 600));
    } else {
        EXPECT_EQ(window->size(), QSize(800, 600));
        // Dashes mark a position that is not known. The state then holds only the size, as two
        // numbers without braces.
        EXPECT_EQ(logged[0].params->at("frame"), "{{-, -}, {800, 600}}");
        EXPECT_EQ(*stored, "800 600") << "no position was ever known";
    }
    if (saved.empty()) {
        ::unsetenv("XDG_RUNTIME_DIR");
    } else {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
}

TEST_F(LifecycleTest, TheMoveRequestFileIsReadOnlyWhenItIsPlainlyTheUsersOwn)
{
    ScratchDir runtime;
    writeFile(runtime / "plain", "1 2 3 4");
    writeFile(runtime / "three", "100 200 800");
    writeFile(runtime / "five", "1 2 3 4 5");
    // The text begins with a valid frame and is padded with spaces to 7 bytes over the limit, so
    // its size is the only reason to refuse it.
    writeFile(runtime / "large", "1 2 3 4" + std::string(app::MoveRequest::maximumSize, ' '));
    // 1e300 is a proper number but fits no window coordinate, so the frame has to be refused and
    // not converted.
    writeFile(runtime / "huge-numbers", "1e300 2 3 4");
    // The link leads to the very file that is accepted under its own name, so the refusal can only
    // be due to the link.
    ASSERT_EQ(::symlink((runtime / "plain").c_str(), (runtime / "link").c_str()), 0);
    // Nothing ever writes to this pipe. A reader that opened it in the plain blocking way would
    // wait forever, so the test also shows that reading does not hang.
    ASSERT_EQ(::mkfifo((runtime / "fifo").c_str(), 0600), 0);
    writeFile(runtime / "foreign", "1 2 3 4");
    // Only root can give a file away, so the case of a file owned by another user is tested only
    // then.
    bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown((runtime / "foreign").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* name;
        std::optional<QRect> frame;
    };
    std::vector<Case> cases{{"plain", QRect(1, 2, 3, 4)},   {"three", std::nullopt},
                            {"five", std::nullopt},         {"large", std::nullopt},
                            {"huge-numbers", std::nullopt}, {"link", std::nullopt},
                            {"fifo", std::nullopt},         {"missing", std::nullopt}};
    if (asRoot) {
        cases.push_back({"foreign", std::nullopt});
    }
    for (const auto& c : cases) {
        // Each refusal is an empty result, the same for a missing file as for a bad one.
        EXPECT_EQ(app::MoveRequest::read(runtime / c.name), c.frame) << c.name;
    }
}

TEST_F(LifecycleTest, ShowFilenameExtensionsIsCheckedExactlyWhileTheListShowsThem)
{
    writeFile(dir / "report.pdf", "x");
    launch();
    auto& pane = primary().activePane().model();
    pane.navigate(local(dir.path()));
    ASSERT_TRUE(showing(pane, local(dir.path())));
    auto* list = qobject_cast<QAbstractItemView*>(primary().activePane().firstResponderView());
    ASSERT_NE(list, nullptr);
    // Reads the text the list itself displays in its first row, anew at each call, so it follows
    // the setting.
    auto shownName = [&] { return list->model()->index(0, 0).data().toString(); };
    int posted = 0;
    // Counts only the notification about display options. The application is the context object,
    // so the connection ends with it.
    QObject::connect(&app::NotificationCenter::shared(), &app::NotificationCenter::posted, app.get(),
                     [&](const QString& name) { posted += name == app::sorvelDisplayOptionsChanged; });
    QAction* item = app->menu()->action(app::Command::toggleFilenameExtensions);
    ASSERT_NE(item, nullptr);
    // As the program starts: extensions shown, and the item says so.
    app->menu()->validateAll();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(shownName(), QStringLiteral("report.pdf"));
    // The item toggles, so the value in the loop is what is expected after each trigger, not
    // something passed in. Starting from shown, the first trigger hides the extensions and the
    // second brings them back.
    for (bool on : {false, true}) {
        item->trigger();
        app->menu()->validateAll();
        EXPECT_EQ(SettingsStore::standard().boolValue(SettingsKey::showExtensions), on);
        EXPECT_EQ(item->isChecked(), on);
        EXPECT_EQ(shownName(), on ? QStringLiteral("report.pdf") : QStringLiteral("report"));
    }
    EXPECT_EQ(posted, 2);
    auto logged = log.withMessage("Show filename extensions");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].params->at("on"), "false");
    // The standard settings outlive this test, so the stored value is removed and the default
    // applies again.
    SettingsStore::standard().remove(SettingsKey::showExtensions);
}

TEST_F(LifecycleTest, DiskUsageWithoutAWindowDoesNothing)
{
    int shown = 0;
    // The stub stands in for the real window and only counts, so the test sees whether the command
    // got as far as asking for it.
    app::windowServices().showDiskUsage = [&](const std::optional<std::string>&, const std::optional<std::string>&,
                                              std::function<void(const std::string&)>) { ++shown; };
    launch();
    ASSERT_TRUE(app->menu()->trigger(app::Command::showDiskUsageGlobal));
    EXPECT_EQ(shown, 1);
    primary().performClose();
    QCoreApplication::processEvents();
    // The command is performed directly and not through the menu, so the application itself has to
    // cope with having no window. The count staying at 1 shows that it asked for nothing.
    app->perform(app::Command::showDiskUsageGlobal, {});
    EXPECT_EQ(shown, 1);
    app::windowServices().showDiskUsage = nullptr;
}

// The program itself, started as a user starts it: no state folder of its own, so that it uses the
// XDG folders (private ones here) and does what a normal start does to the user's desktop.
class ProgramLaunch : public ::testing::Test {
protected:
    ProgramLaunch()
    {
        // Parents come before their subfolders, as mkdir creates one level only. The mode 0700
        // matters for the runtime folder in particular, which has to be private to its user.
        for (auto folder : {"data", "data/Sorvel", "config", "config/Sorvel", "state", "cache", "runtime",
                            "work"}) {
            // EXPECT is used because this is a constructor: the fatal ASSERT macros return from
            // the function, which a constructor does not allow.
            EXPECT_EQ(::mkdir((home / folder).c_str(), 0700), 0) << folder;
        }
        settings().set(SettingsKey::logLevel, std::int64_t{1});
    }

    // Opens the settings file on first use. start() lets the object go, so the next call reads the
    // file afresh, with whatever the program has changed in it meanwhile.
    SettingsStore& settings()
    {
        if (!settings_) {
            settings_ = std::make_unique<SettingsStore>(home / "config/Sorvel/Sorvel.conf");
        }
        return *settings_;
    }

    // Starts the program and runs the event loop until `ready` holds.
    void start(const std::function<bool()>& ready)
    {
        settings_.reset(); // written out for the program to read
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables are taken out of the inherited environment: the first would send the
        // state elsewhere than the XDG folders, and the second would make the result depend on the
        // desktop the tests run in.
        environment.remove(QStringLiteral("SORVEL_APP_SUPPORT"));
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        const std::pair<const char*, std::string> variables[] = {
            {"XDG_DATA_HOME", home / "data"},
            {"XDG_CONFIG_HOME", home / "config"},
            {"XDG_STATE_HOME", home / "state"},
            {"XDG_CACHE_HOME", home / "cache"},
            {"XDG_RUNTIME_DIR", home / "runtime"},
            {"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()},
            {"QT_QPA_PLATFORM", "offscreen"},
        };
        for (const auto& [name, value] : variables) {
            environment.insert(QString::fromLatin1(name), QString::fromStdString(value));
        }
        program.setProcessEnvironment(environment);
        // Errors go into the same stream as normal output, so that the messages of a failed check
        // show both.
        program.setProcessChannelMode(QProcess::MergedChannels);
        startOffline(program, QStringLiteral(SORVEL_EXECUTABLE), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(runEventsUntil(ready)) << program.readAll().toStdString();
        // The program that probes the network does so in a network of its own.
        const std::string own = std::filesystem::read_symlink("/proc/self/ns/net").string();
        // The link's text names the network namespace. Equal texts would mean that the program
        // shares the test's network and could reach the outside.
        EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(program.processId()) + "/ns/net").string(), own);
    }

    // Ends it with the quit signal, as the desktop's session would.
    void quit()
    {
        ASSERT_EQ(bus.run(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                                       QStringLiteral("/"), QStringLiteral("vantrel.Sorvel.quit")}),
                  0);
        // Waits for the process itself, so once quit() has succeeded the files the program writes
        // on its way out can be read.
        ASSERT_TRUE(program.waitForFinished(30000)) << "the quit signal ends the program";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    }

    bool exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }

    // Joins the log files in whatever order the folder lists them. The text is good for finding an
    // event but says nothing about the order across files, and it is empty when there is no log
    // folder.
    std::string loggedEvents() const
    {
        std::string events;
        const std::string logs = home / "state/Sorvel/logs";
        if (DIR* folder = ::opendir(logs.c_str())) {
            while (const dirent* file = ::readdir(folder)) {
                if (std::string(file->d_name).ends_with(".jsonl")) {
                    events += readFile(logs + "/" + file->d_name);
                }
            }
            ::closedir(folder);
        }
        return events;
    }

    // The folder comes first because the paths below are built from it, and the bus comes before
    // the program: members are destroyed in reverse, so the process goes before its bus and the
    // folder goes last.
    ScratchDir home;
    PrivateBus bus;
    QProcess program;
    const std::string entry = home / "data/applications/vantrel.Sorvel.desktop";
    const std::string stateFile = home / "data/Sorvel/state.json";
    const std::string mimeApps = home / "config/mimeapps.list";

private:
    // Null after start() and until settings() is called again, so that this process holds no
    // settings object while the program uses the file.
    std::unique_ptr<SettingsStore> settings_;
};

TEST_F(ProgramLaunch, AStartInstallsTheDesktopEntryGivesInterruptedRenamesTheirNamesBackAndLogsLaunchAndQuit)
{
    // A batch rename that the last run left between its two phases.
    const std::string hidden = ".sorvel-rename-5D0E26F1-0000-4000-8000-0000000000AA";
    writeFile(home / ("work/" + hidden), "report");
    // The journal is a temporary object, gone before the program starts. The entry ties the hidden
    // name to the folder and to "report.txt", the name the file must have again after the start.
    app::RenameJournal(home / "data/Sorvel/pending-renames.json")
        .add({{QUuid::createUuid(), FileLocation::local(home / "work"), hidden, "report.txt", std::nullopt,
               app::RenameJournal::Phase::hiding}});

    // Waits for all three results, since nothing here fixes the order in which the start produces
    // them.
    start([&] { return exists(entry) && exists(stateFile) && exists(home / "work/report.txt"); });
    EXPECT_EQ(readFile(home / "work/report.txt"), "report");
    // The hidden name is gone, so the file was renamed back and not copied.
    EXPECT_FALSE(exists(home / ("work/" + hidden)));
    const std::string desktop = readFile(entry);
    EXPECT_NE(desktop.find("Exec=" + std::string(SORVEL_EXECUTABLE) + " %U"), std::string::npos) << desktop;
    quit();

    const std::string events = loggedEvents();
    // The closing quotes are part of the search: without them "Quit" would already be found in
    // "Quit requested by notification", and the program's real end would go unchecked.
    for (auto message : {"\"message\":\"Launch\"", "\"message\":\"Interrupted renames undone\"",
                         "\"message\":\"Quit requested by notification\"", "\"message\":\"Quit\""}) {
        EXPECT_NE(events.find(message), std::string::npos) << message << "\n" << events;
    }
}

TEST_F(ProgramLaunch, TheFileManagerSettingDecidesWhoOpensFoldersAndWhetherOthersRevealInTheProgram)
{
    // Another file manager, installed and chosen by the user.
    ASSERT_EQ(::mkdir((home / "data/applications").c_str(), 0700), 0);
    // The entry declares that it opens folders, so the default set below names an application that
    // really claims the type.
    writeFile(home / "data/applications/other-files.desktop",
              "[Desktop Entry]\nType=Application\nName=Other Files\nExec=true %U\nMimeType=inode/directory;\n");
    const std::string others = "[Default Applications]\ninode/directory=other-files.desktop\n";
    writeFile(mimeApps, others);
    writeFile(home / "work/found.txt", "x");
    // The bus answers GetNameOwner with an error when nobody holds the name, and gdbus then ends
    // with a status other than 0. The check only asks and does not itself start or claim anything.
    auto fileManagerOwned = [&] {
        return bus.run(QStringLiteral("gdbus"),
                       {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                        QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                        QStringLiteral("org.freedesktop.FileManager1")}) == 0;
    };

    // Off, as a first start leaves it: the user's choice stands and the interface is left to others.
    start([&] { return exists(stateFile); });
    EXPECT_FALSE(fileManagerOwned());
    quit();
    // The file is compared whole and after the program has ended, so even a harmless rewrite would
    // be noticed.
    EXPECT_EQ(readFile(mimeApps), others);

    // On: folders open in the program, and another program's request to show an item shows it.
    settings().set(SettingsKey::defaultFileViewer, true);
    // The state file already exists from the first run and would be no sign of readiness. The
    // claimed name is, and the call below needs it anyway.
    start([&] { return fileManagerOwned(); });
    const QString uri = QString::fromStdString(*FileLocation::local(home / "work/found.txt").fileURL());
    // ShowItems takes a list of addresses and a startup id, which is why one address is wrapped in
    // brackets and quotes and a second argument follows.
    ASSERT_EQ(bus.run(QStringLiteral("gdbus"),
                      {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("--object-path"),
                       QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("--method"),
                       QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                       QStringLiteral("['%1']").arg(uri), QStringLiteral("")}),
              0);
    // The program ends before its files are read, so that the state holds the folder the pane was
    // showing last.
    quit();
    EXPECT_NE(readFile(mimeApps).find("inode/directory=vantrel.Sorvel.desktop"), std::string::npos)
        << readFile(mimeApps);
    auto saved = app::decodeStateDocument(readFile(stateFile));
    ASSERT_FALSE(saved.panes.empty());
    // The item asked for was found.txt, and the pane shows the folder that contains it.
    EXPECT_EQ(saved.panes[0].location, FileLocation::local(home / "work"))
        << "the active pane went to the item's folder";
    EXPECT_NE(loggedEvents().find("\"message\":\"Shown as file viewer\""), std::string::npos);
}

} // namespace
} // namespace sorvel::testing
