// The settings window: every control stores its key in Sorvel.conf and logs its "Setting changed"
// line with the value's text; the steppers and the slider stop at their bounds; a change made elsewhere
// reaches the control; stored values of the wrong type or out of range show the default or the nearest
// bound and stay as stored; the Log tab applies the level and the cap to the logger before its line;
// the extensions switch posts once; the window is one, fixed in size, logged at every show.
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Preferences/NetworkSettings.h"
#include "Sorvel/Preferences/SettingChange.h"
#include "Sorvel/Preferences/SettingsServices.h"
#include "Sorvel/Preferences/SettingsTabs.h"
#include "Sorvel/Preferences/SettingsWindowController.h"
#include "Sorvel/Sidebar/SidebarSources.h"
#include "Sorvel/State/SettingsChanges.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

using app::SettingControl;

// Each test gets its own Sorvel.conf in a scratch folder, a store over it, the change hub the tabs
// are built on, and a recorder for log events. The logger and the service tables are not part of
// the fixture: they are reached through shared accessors, so a test that changes them puts them
// back itself.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Runs after all members are built, so the defaults go into a store that the change hub is
    // already attached to. Tests rely on them for the values of keys they have not set.
    SettingsWindowTest() { SettingsKey::registerDefaults(store); }

    // The value the file holds for the key, as another reader of Sorvel.conf sees it.
    std::string inFile(const std::string& key)
    {
        // The store is synced first, because the QSettings below is a second reader and sees what
        // the file holds, not what the store still keeps in memory. A key absent from the file
        // comes back as empty text.
        store.sync();
        QSettings file(QString::fromStdString(conf), QSettings::IniFormat);
        return file.value(QString::fromStdString(key)).toString().toStdString();
    }

    // The values logged for one key, in the order recorded, so back() is the newest. Other
    // categories and other keys are skipped, and params is tested before it is dereferenced
    // because an event may carry none.
    std::vector<std::string> loggedValues(const std::string& key)
    {
        std::vector<std::string> values;
        for (const auto& event : log.withMessage("Setting changed")) {
            if (event.category == "settings" && event.params && event.params->at("key") == key) {
                values.push_back(event.params->at("value"));
            }
        }
        return values;
    }

    // The order of these members matters: conf is built from dir, store from conf and changes from
    // store. C++ builds them in the order declared and destroys them in reverse, so the store and
    // the hub are gone before the folder object is.
    ScratchDir dir;
    std::string conf = dir / "Sorvel.conf";
    SettingsStore store{conf};
    app::SettingsChanges changes{store};
    LogRecorder log;
};

// How a test changes a control through its widget, the way a user does.
void useWidget(QWidget& root, const SettingControl& control, const SettingValue& value)
{
    // Widgets are found by object name, which for a setting is the key itself. The lookup is by
    // type as well, so the branches below pick the kind of widget that carries the name.
    const auto name = QString::fromStdString(control.key());
    if (auto* box = root.findChild<QCheckBox*>(name)) {
        // A click toggles, so it is made only when the box differs from the wanted value. Asking
        // for the value already shown does nothing and logs nothing.
        if (box->isChecked() != std::get<bool>(value)) {
            box->click();
        }
    } else if (auto* picker = root.findChild<QComboBox*>(name)) {
        const auto& choices = control.spec().choices;
        for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
            // The picker's index is the index in the control's choices. A value that is not among
            // them leaves the picker alone without a failure here; the caller's check of the
            // control's value has to catch it.
            if (choices[static_cast<std::size_t>(i)].value == value) {
                picker->setCurrentIndex(i);
                // setCurrentIndex from code does not emit activated, which Qt keeps for a choice
                // made by the user, so the test emits it itself.
                emit picker->activated(i);
            }
        }
    } else if (auto* stepper = root.findChild<QSpinBox*>(name)) {
        stepper->setValue(static_cast<int>(std::get<std::int64_t>(value)));
    } else if (auto* slider = root.findChild<QSlider*>(name)) {
        // The slider counts steps from the minimum, not points. For the thumbnail size, with
        // minimum 48 and step 8, 104 becomes (104 - 48) / 8 = position 7. The cast cuts off the
        // fraction, so a value between steps lands on the lower one: 101 gives 6.625, position 6,
        // which is 96. Pass values that lie on a step.
        slider->setValue(
            static_cast<int>((std::get<double>(value) - control.spec().minimum) / control.spec().step));
    } else {
        ADD_FAILURE() << "no widget for " << control.key();
    }
}

// Drives each row of the table through its widget and then looks in three places: the control's
// value, the file, and the log. A new setting in one of the five forms needs a row here, or the
// loop at the end fails.
TEST_F(SettingsWindowTest, EveryControlStoresItsKeyAndLogsTheValueText)
{
    int fileViewerApplied = 0;
    auto& services = app::settingsServices();
    // The counter is a local captured by reference in a shared service table, so the callback is
    // cleared at the end of the test.
    services.applyFileViewerSetting = [&] { ++fileViewerApplied; };
    app::SettingsView view(changes);
    // logged and stored are separate because the two texts can differ: a thumbnail size of 104.0
    // is logged as "104.0" and read back from the file as "104".
    struct Case {
        QWidget* tab;
        app::SettingsForm* form;
        const char* key;
        SettingValue value;
        const char* logged;
        const char* stored;
    };
    auto* general = view.general();
    auto* views = view.views();
    auto* transfers = view.transfers();
    auto* disk = view.diskUsage();
    auto* logTab = view.log();
    // Rows run in order on one window, and each must change the value its control has at that
    // moment, since exactly one new log line is expected per row. The language key shows this: its
    // second row works only because the first has moved it to "fr".
    const Case cases[] = {
        {general, &general->model(), SettingsKey::showHiddenFiles, true, "true", "true"},
        {general, &general->model(), SettingsKey::foldersFirst, false, "false", "false"},
        {general, &general->model(), SettingsKey::confirmTrash, true, "true", "true"},
        {general, &general->model(), SettingsKey::secondPaneAtLaunch, true, "true", "true"},
        {general, &general->model(), SettingsKey::defaultFileViewer, true, "true", "true"},
        {general, &general->model(), SettingsKey::languageOverride, std::string("fr"), "fr", "fr"},
        {general, &general->model(), SettingsKey::languageOverride, std::string(), "", ""},
        {general, &general->model(), SettingsKey::updateCheckAutomatically, false, "false", "false"},
        {views, &views->model(), SettingsKey::defaultViewMode, std::string("thumbnails"), "thumbnails",
         "thumbnails"},
        {views, &views->model(), SettingsKey::thumbnailSize, 104.0, "104.0", "104"},
        {views, &views->model(), SettingsKey::showOriginColumn, false, "false", "false"},
        {views, &views->model(), SettingsKey::showExtensions, false, "false", "false"},
        {transfers, &transfers->model(), SettingsKey::transferWindowAutoOpen, false, "false", "false"},
        {transfers, &transfers->model(), SettingsKey::transferWindowAutoClose, false, "false", "false"},
        {transfers, &transfers->model(), SettingsKey::dragOutIncludesFileURL, false, "false", "false"},
        {transfers, &transfers->model(), SettingsKey::sshMaxInFlight, std::int64_t{32}, "32", "32"},
        {transfers, &transfers->model(), SettingsKey::sshTarMode, std::string("never"), "never", "never"},
        {transfers, &transfers->model(), SettingsKey::sshTarThreshold, std::int64_t{500}, "500", "500"},
        {transfers, &transfers->model(), SettingsKey::sshBufferLimitMB, std::int64_t{8}, "8", "8"},
        {disk, &disk->model(), SettingsKey::diskUsageNoiseThreshold, false, "false", "false"},
        {disk, &disk->model(), SettingsKey::diskUsageSnapshotRetention, std::int64_t{20}, "20", "20"},
        {logTab, &logTab->model(), SettingsKey::logLevel, std::int64_t{1}, "1", "1"},
        {logTab, &logTab->model(), SettingsKey::logMaxSizeMB, std::int64_t{20}, "20", "20"},
    };
    // The Log tab's rows change the logger shared by the whole process, so its level is kept here
    // and restored below together with the default cap.
    const auto level = SorvelLogger::shared().minimumLevel();
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto* control = c.form->control(c.key);
        ASSERT_NE(control, nullptr);
        // Counted before the change because a key may have several rows. For the second language
        // row the count goes from 1 to 2, not from 0 to 1.
        const auto before = loggedValues(c.key).size();
        useWidget(*c.tab, *control, c.value);
        EXPECT_EQ(control->value(), c.value);
        EXPECT_EQ(inFile(c.key), c.stored);
        auto values = loggedValues(c.key);
        // An assertion that ends the test, because back() on an empty vector in the next check
        // would be undefined.
        ASSERT_EQ(values.size(), before + 1);
        EXPECT_EQ(values.back(), c.logged);
        covered.insert(c.key);
    }
    // One row of the table touches the file viewer key, so a count above 1 would mean that another
    // setting runs the same handler.
    EXPECT_EQ(fileViewerApplied, 1);
    // Every key the window edits is in the table.
    for (auto* form : std::initializer_list<app::SettingsForm*>{
             &general->model(), &views->model(), &transfers->model(), &disk->model(), &logTab->model()}) {
        for (auto* control : form->controls()) {
            EXPECT_TRUE(covered.contains(control->key())) << control->key();
        }
    }
    SorvelLogger::shared().setMinimumLevel(level);
    SorvelLogger::shared().setMaxTotalBytes(SorvelLogger::defaultMaxTotalBytes);
    services.applyFileViewerSetting = nullptr;
}

// The first part sets values on the models with no widget in between, so the limits seen are those
// of the controls themselves and not the range of a QSpinBox or QSlider. The second part checks
// that the slider agrees with them.
TEST_F(SettingsWindowTest, SteppersAndTheSliderStopAtTheirBoundsAndSteps)
{
    app::NetworkSettingsModel transfers(changes, std::nullopt, dir / "known_hosts");
    app::DiskUsageSettingsModel disk(changes);
    app::ViewSettingsModel views(changes);
    app::LogSettingsModel logs(changes);
    struct Case {
        app::SettingsForm* form;
        const char* key;
        SettingValue asked;
        SettingValue shown;
    };
    // Besides values outside the bounds, two rows ask for a value between steps. Steps count from
    // the minimum: 456 lies between 450 and 460 and becomes 460; 101 lies between 96 and 104 and
    // becomes 104.
    const Case cases[] = {
        {&transfers, SettingsKey::sshMaxInFlight, std::int64_t{0}, std::int64_t{1}},
        {&transfers, SettingsKey::sshMaxInFlight, std::int64_t{65}, std::int64_t{64}},
        {&transfers, SettingsKey::sshTarThreshold, std::int64_t{5}, std::int64_t{10}},
        {&transfers, SettingsKey::sshTarThreshold, std::int64_t{10001}, std::int64_t{10000}},
        {&transfers, SettingsKey::sshTarThreshold, std::int64_t{456}, std::int64_t{460}},
        {&transfers, SettingsKey::sshBufferLimitMB, std::int64_t{0}, std::int64_t{1}},
        {&transfers, SettingsKey::sshBufferLimitMB, std::int64_t{65}, std::int64_t{64}},
        {&disk, SettingsKey::diskUsageSnapshotRetention, std::int64_t{0}, std::int64_t{1}},
        {&disk, SettingsKey::diskUsageSnapshotRetention, std::int64_t{101}, std::int64_t{100}},
        {&logs, SettingsKey::logMaxSizeMB, std::int64_t{0}, std::int64_t{1}},
        {&logs, SettingsKey::logMaxSizeMB, std::int64_t{1001}, std::int64_t{1000}},
        {&views, SettingsKey::thumbnailSize, 40.0, 48.0},
        {&views, SettingsKey::thumbnailSize, 300.0, 256.0},
        {&views, SettingsKey::thumbnailSize, 101.0, 104.0},
    };
    for (const auto& c : cases) {
        // The asked value is part of the trace because the same key stands in several rows.
        SCOPED_TRACE(std::string(c.key) + " " + app::settingValueText(c.asked));
        auto* control = c.form->control(c.key);
        control->setValue(c.asked);
        EXPECT_EQ(control->value(), c.shown);
    }
    // The size rows have applied their caps to the shared logger, the last being 1000 megabytes,
    // so the default is put back before the widget part.
    SorvelLogger::shared().setMaxTotalBytes(SorvelLogger::defaultMaxTotalBytes);
    app::ViewSettings tab(changes);
    auto* slider = tab.findChild<QSlider*>(SettingsKey::thumbnailSize);
    ASSERT_NE(slider, nullptr);
    // The slider's ends must match the control's bounds: its maximum is 256, and one position
    // above its minimum is 48 + 8 = 56. The label is expected to follow at once, without a turn of
    // the event loop.
    slider->setValue(slider->maximum());
    EXPECT_EQ(tab.model().control(SettingsKey::thumbnailSize)->decimal(), 256.0);
    slider->setValue(slider->minimum() + 1);
    EXPECT_EQ(tab.model().control(SettingsKey::thumbnailSize)->decimal(), 56.0);
    EXPECT_EQ(tab.findChild<QLabel*>("settings.thumbnailSizeText")->text(),
              QStringLiteral("Thumbnail size: 56 pt"));
}

TEST_F(SettingsWindowTest, StoredValuesOfTheWrongTypeOrRangeShowTheDefaultOrTheBoundAndStayAsStored)
{
    // One line for each way a stored value can be unusable. Text where a number or a switch
    // belongs, nan, and an unknown choice show the default; numbers out of range show the nearest
    // bound, so 999 becomes 64, 9 becomes 4 and -3 becomes 1.
    const std::string raw = "[General]\n"
                            "ssh.maxInFlight=lots\n"
                            "ssh.bufferLimitMB=999\n"
                            "views.thumbnailSize=nan\n"
                            "log.level=9\n"
                            "general.showHiddenFiles=maybe\n"
                            "ssh.tarMode=sometimes\n"
                            "diskUsage.snapshotRetention=-3\n";
    writeFile(conf, raw);
    // A second store is opened after the file is written, with its own defaults and change hub.
    // The fixture's store was built before this text existed and is not used by the window here.
    SettingsStore stored(conf);
    SettingsKey::registerDefaults(stored);
    app::SettingsChanges storedChanges(stored);
    app::SettingsView view(storedChanges);
    struct Case {
        app::SettingsForm* form;
        const char* key;
        SettingValue shown;
    };
    const Case cases[] = {
        {&view.transfers()->model(), SettingsKey::sshMaxInFlight, std::int64_t{16}},
        {&view.transfers()->model(), SettingsKey::sshBufferLimitMB, std::int64_t{64}},
        {&view.views()->model(), SettingsKey::thumbnailSize, 96.0},
        {&view.log()->model(), SettingsKey::logLevel, std::int64_t{4}},
        {&view.general()->model(), SettingsKey::showHiddenFiles, false},
        {&view.transfers()->model(), SettingsKey::sshTarMode, std::string("auto")},
        {&view.diskUsage()->model(), SettingsKey::diskUsageSnapshotRetention, std::int64_t{1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.form->control(c.key)->value(), c.shown);
    }
    EXPECT_EQ(view.views()->model().thumbnailSizeText(), QStringLiteral("Thumbnail size: 96 pt"));
    EXPECT_EQ(view.log()->findChild<QComboBox*>(SettingsKey::logLevel)->currentText(),
              QStringLiteral("Errors only"));
    // A turn of the event loop and a sync give a correction written late the chance to reach the
    // file. Only then does the byte for byte comparison show that displaying a value does not
    // rewrite it.
    QCoreApplication::processEvents();
    stored.sync();
    EXPECT_EQ(readFile(conf), raw);
    // Showing a default or a bound in place of the stored value is not a change, so it must not be
    // logged as one.
    EXPECT_TRUE(log.withMessage("Setting changed").empty());
}

TEST_F(SettingsWindowTest, AChangeMadeElsewhereReachesTheControlAndRunsItsHandler)
{
    app::ViewSettings tab(changes);
    int posted = 0;
    // The notification centre is shared and the lambda holds a reference to the local counter, so
    // the connection is cut by hand at the end. The comparison yields 0 or 1, so notifications
    // with other names add nothing.
    auto counting =
        QObject::connect(&app::NotificationCenter::shared(), &app::NotificationCenter::posted,
                         [&](const QString& name) { posted += name == app::sorvelDisplayOptionsChanged; });
    auto* extensions = tab.findChild<QCheckBox*>(SettingsKey::showExtensions);
    ASSERT_TRUE(extensions->isChecked());
    // As View › Show All Filename Extensions does it.
    store.set(SettingsKey::showExtensions, false);
    // A change made on the main thread arrives within the call to set, so no events are run before
    // the checks. One log line, not two, shows that moving the check box to the new value does not
    // store and log it again.
    EXPECT_FALSE(extensions->isChecked());
    EXPECT_EQ(loggedValues(SettingsKey::showExtensions), std::vector<std::string>{"false"});
    EXPECT_EQ(posted, 1);
    // From a worker thread: on the main thread's next turn.
    std::thread([&] { store.set(SettingsKey::showOriginColumn, false); }).join();
    auto* origin = tab.findChild<QCheckBox*>(SettingsKey::showOriginColumn);
    // join guarantees that the value has been set, not that the control has followed; that happens
    // in the event loop, which has to run here.
    EXPECT_TRUE(runEventsUntil([&] { return !origin->isChecked(); }));
    EXPECT_EQ(loggedValues(SettingsKey::showOriginColumn), std::vector<std::string>{"false"});

    // The window's switch posts once; the other controls of the tab post nothing.
    posted = 0;
    // Switches the extensions back on, since the store turned them off above. The count must still
    // be 1 after the view mode, the thumbnail size and the origin column have changed.
    extensions->click();
    EXPECT_EQ(posted, 1);
    useWidget(tab, *tab.model().control(SettingsKey::defaultViewMode), std::string("thumbnails"));
    useWidget(tab, *tab.model().control(SettingsKey::thumbnailSize), 120.0);
    origin->click();
    EXPECT_EQ(posted, 1);
    QObject::disconnect(counting);
}

// The order is visible in what reaches the files. The new level is in force when the change is
// logged, so the line for Debug passes, while the one for "Errors only" is held back by the level
// it reports.
TEST_F(SettingsWindowTest, TheLogTabSetsTheLoggerBeforeItsLine)
{
    auto& logger = SorvelLogger::shared();
    const auto level = logger.minimumLevel();
    const std::string folder = logger.logDirectory();
    std::filesystem::create_directories(folder);
    // Three old days of a megabyte each.
    for (auto day : {"2020-01-01", "2020-01-02", "2020-01-03"}) {
        // Each file is 1,048,576 letters and a newline, 1,048,577 bytes. The extra byte matters
        // for the cap further down.
        writeFile(folder + "/sorvel-" + day + ".jsonl", std::string(1 << 20, 'x') + "\n");
    }
    app::LogSettings tab(changes);
    auto* picker = tab.findChild<QComboBox*>(SettingsKey::logLevel);
    auto choose = [&](int index) {
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        // The journal files are read right after each choice, so the logger has to write out what
        // it still holds first.
        logger.flush();
    };
    // The journal lines of this key, as written to the files.
    auto written = [&](const std::string& value) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto text = readFile(entry.path());
            // The closing quote belongs to the pattern, so the value must match as a whole. Every
            // file in the folder is counted, so lines from earlier choices add up.
            const std::string line = R"("key":"log.level","value":")" + value + "\"";
            for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
                ++count;
            }
        }
        return count;
    };
    choose(0); // Debug (everything)
    EXPECT_EQ(written("0"), 1);
    choose(4); // Errors only
    EXPECT_EQ(written("4"), 0);
    // The recorder sees both changes, although the second is not in the files: the level filters
    // what is written there, not what the recorder gets.
    EXPECT_EQ(loggedValues(SettingsKey::logLevel), (std::vector<std::string>{"0", "4"}));
    // Debug must be on again for the next step too: at "Errors only" the line for the size would
    // be held back just as the one for level 4 was.
    choose(0);
    EXPECT_EQ(written("0"), 2);

    // Two megabytes: the oldest days go first, before the change's own line is written.
    tab.findChild<QSpinBox*>(SettingsKey::logMaxSizeMB)->setValue(2);
    logger.flush();
    // Two of the three days must go. The cap is 2,097,152 bytes, and the two left after removing
    // the first would still take 2 × 1,048,577 = 2,097,154.
    EXPECT_FALSE(exists(folder + "/sorvel-2020-01-01.jsonl"));
    EXPECT_FALSE(exists(folder + "/sorvel-2020-01-02.jsonl"));
    // With -b du gives apparent sizes in bytes rather than disk blocks, and -s a single total.
    // stoll reads the leading number and stops before the folder's name.
    auto du = runTool({"du", "-b", "-s", folder});
    ASSERT_EQ(du.status, 0) << du.output;
    EXPECT_LE(std::stoll(du.output), 2LL << 20) << du.output;
    int sizeLines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Adds 1 for each file that holds the line, so the expected 1 means that the line is in
        // one file and was not lost when the old days were removed.
        sizeLines += readFile(entry.path()).find(R"("key":"log.maxSizeMB","value":"2")") != std::string::npos;
    }
    EXPECT_EQ(sizeLines, 1);
    logger.setMinimumLevel(level);
    logger.setMaxTotalBytes(SorvelLogger::defaultMaxTotalBytes);
}

TEST_F(SettingsWindowTest, OneFixedWindowLoggedAtEveryShow)
{
    app::SettingsWindowController window(changes);
    window.show();
    window.show();
    EXPECT_EQ(log.withMessage("Settings opened").size(), 2u);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    // The height is the tab view's 500 plus the 8 above it, as the geometry below shows; changing
    // one means changing the others.
    EXPECT_EQ(window.size(), QSize(580, 508));
    EXPECT_EQ(window.view()->geometry(), QRect(0, 8, 580, 500));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    QStringList titles;
    for (int i = 0; i < window.view()->count(); ++i) {
        titles << window.view()->tabText(i);
    }
    EXPECT_EQ(titles, (QStringList{"General", "Views", "Transfers", "Applications", "Disk Usage", "Log"}));
    EXPECT_EQ(window.view()->currentIndex(), 0);
    // Closing only hides the window: the same object is shown again and still has its fourth tab
    // selected.
    window.view()->setCurrentIndex(3);
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.view()->currentIndex(), 3);
    EXPECT_EQ(&app::SettingsWindowController::shared(), &app::SettingsWindowController::shared());
}

// Escape closes the window as it closes a dialog, wherever the keyboard is in it; with a modifier it
// does not.
TEST_F(SettingsWindowTest, EscapeClosesTheWindow)
{
    app::SettingsWindowController window(changes);
    struct Case {
        const char* where;
        QWidget* focus;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    // findChild gives the first widget of the type, on whichever tab it is, or null if there is
    // none, which the loop checks before use.
    const Case cases[] = {
        {"the tabs", window.view()->tabBar(), {}, true},
        {"a picker", window.findChild<QComboBox*>(), {}, true},
        {"a stepper", window.findChild<QSpinBox*>(), {}, true},
        {"the tabs, with Shift", window.view()->tabBar(), Qt::ShiftModifier, false},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.focus, nullptr) << c.where;
        for (int tab = 0; tab < window.view()->count(); ++tab) {
            // A widget on a tab that is not current is hidden and cannot take the focus, so its
            // tab is selected first. The tab bar lies on no page, so for it the current tab stays.
            if (window.view()->widget(tab)->isAncestorOf(c.focus)) {
                window.view()->setCurrentIndex(tab);
            }
        }
        // Shown again in each round, because Escape has closed the window in the round before.
        window.show();
        QApplication::setActiveWindow(&window);
        c.focus->setFocus();
        // The focus arrives only once the window is active, which may take some events. Sending
        // the key earlier would not test the path from the focused widget to the window.
        ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return c.focus->hasFocus(); }))
            << c.where << " focused";
        QTest::keyClick(c.focus, Qt::Key_Escape, c.modifiers);
        EXPECT_EQ(window.isVisible(), !c.closes) << c.where;
    }
}

TEST_F(SettingsWindowTest, TheGeneralTabFollowsTheNetworkAndReachesTheUpdater)
{
    auto& sidebar = app::sidebarServices();
    auto access = core::LocalNetworkAccess::State::unknown;
    auto saved = sidebar.networkAccess;
    // The tab asks through this function, which reads the local variable. Changing the variable is
    // not enough: the label follows when networkBrowserChanged is posted.
    sidebar.networkAccess = [&] { return access; };
    int checks = 0;
    app::windowServices().checkForUpdates = [&] { ++checks; };
    int relaunches = 0;
    app::settingsServices().relaunch = [&] { ++relaunches; };
    app::GeneralSettings tab(changes);
    auto* status = tab.findChild<QLabel*>("settings.localNetwork");
    EXPECT_EQ(status->text(), QStringLiteral("Not asked yet"));
    access = core::LocalNetworkAccess::State::granted;
    app::NotificationCenter::shared().post(app::networkBrowserChanged);
    EXPECT_EQ(status->text(), QStringLiteral("Granted"));

    tab.findChild<QPushButton*>("settings.checkNow")->click();
    EXPECT_EQ(checks, 1);

    // The restart row comes with the first language change and stays.
    auto* restart = tab.findChild<QPushButton*>("settings.restart");
    // isVisible is false for any child of a hidden parent, so without this the first check on the
    // button would prove nothing and the later ones would fail.
    tab.show();
    EXPECT_FALSE(restart->isVisible());
    tab.model().control(SettingsKey::languageOverride)->setChoice(1);
    EXPECT_EQ(inFile(SettingsKey::languageOverride), "fr");
    EXPECT_TRUE(restart->isVisible());
    // Going back to the first choice does not take the offer to restart away.
    tab.model().control(SettingsKey::languageOverride)->setChoice(0);
    EXPECT_TRUE(restart->isVisible());
    restart->click();
    EXPECT_EQ(relaunches, 1);

    // These tables outlive the test while the lambdas refer to its locals, so each one is replaced
    // before the test returns.
    sidebar.networkAccess = saved;
    app::windowServices().checkForUpdates = nullptr;
    app::settingsServices().relaunch = nullptr;
}

TEST_F(SettingsWindowTest, TheDiskUsageAndLogFoldersAreMadeOnDemand)
{
    std::vector<std::string> opened;
    auto& services = app::settingsServices();
    auto saved = services.openFolder;
    // Only records the path, so no folder is opened on the desktop, and a folder that exists
    // afterwards was not made by this function.
    services.openFolder = [&](const std::string& folder) { opened.push_back(folder); };
    const std::string snapshots = AppPaths::applicationSupport() + "/DiskSnapshots";
    // Removed beforehand so that finding the folder at the end proves that the button made it. A
    // folder that is not there is no error for remove_all.
    std::filesystem::remove_all(snapshots);
    app::DiskUsageSettings disk(changes);
    disk.findChild<QPushButton*>("settings.openSnapshots")->click();
    app::LogSettings logs(changes);
    logs.findChild<QPushButton*>("settings.openLogFolder")->click();
    EXPECT_EQ(opened, (std::vector<std::string>{snapshots, SorvelLogger::shared().logDirectory()}));
    EXPECT_TRUE(std::filesystem::is_directory(snapshots));
    services.openFolder = saved;
}

} // namespace
} // namespace sorvel::testing
