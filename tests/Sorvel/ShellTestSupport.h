// Helpers of the application shell's tests: a session bus of the test's own (a dbus-daemon on a socket in
// /tmp, stopped at the end), and a fixture that launches the application the way main() does, on that
// bus, and can end and launch it again from the state file it wrote.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <QDBusConnection>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include "Sorvel/App/AppDelegate.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainMenu.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/WindowFrameRestoration.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/SessionBusDaemon.h"

QT_BEGIN_NAMESPACE
// Readable failures of QString comparisons.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace sorvel::testing {

class PrivateBus {
public:
    PrivateBus()
        : name_(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
          address_(QString::fromStdString(daemon_.address()))
    {
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_));
        if (!connection_->isConnected()) {
            ADD_FAILURE() << "cannot connect to the test's bus " << address_.toStdString() << ": "
                          << daemon_.log();
        }
    }
    ~PrivateBus()
    {
        connection_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }
    QDBusConnection connection() const { return *connection_; }

    // Runs a tool against this bus (gdbus, dbus-send, a second launch of the program) offline while the
    // event loop goes on, so that the program in this process can answer it. Its exit code, -1 when it
    // did not end.
    int run(const QString& program, const QStringList& arguments, const QProcessEnvironment& extra = {},
            QByteArray* output = nullptr) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        for (const QString& key : extra.keys()) {
            environment.insert(key, extra.value(key));
        }
        tool.setProcessEnvironment(environment);
        startOffline(tool, program, arguments);
        bool ended = runEventsUntil([&] { return tool.state() == QProcess::NotRunning; });
        if (output != nullptr) {
            *output = tool.readAllStandardOutput() + tool.readAllStandardError();
        }
        if (!ended) {
            tool.kill();
            tool.waitForFinished(5000);
            return -1;
        }
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

private:
    SessionBusDaemon daemon_;
    QString name_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
};

// A launched application on the test's bus, in a state folder of its own; ending it runs the quit path
// without ending the test's event loop.
class ShellTest : public ::testing::Test {
protected:
    ShellTest()
    {
        // Before the store is first used: a separate state folder also keeps the desktop's own
        // file-manager choice and desktop entries untouched.
        static const std::string support = [] {
            std::string folder =
                std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/sorvel-shell-XXXXXX";
            ::mkdtemp(folder.data());
            ::setenv("SORVEL_APP_SUPPORT", folder.c_str(), 1);
            return folder;
        }();
        (void)support;
        SettingsKey::registerDefaults(SettingsStore::standard());
        app::AppStateStore::shared().setState(app::AppState{});
    }
    ~ShellTest() override
    {
        app.reset();
        core::DirectoryListingCache::shared().removeAll();
    }

    // Launches as main() does: will-finish, then did-finish.
    app::AppDelegate& launch()
    {
        app = std::make_unique<app::AppDelegate>(bus.connection());
        exited = false;
        app->exitEventLoop = [this] { exited = true; };
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
        return *app;
    }

    // Quits through the quit path, drops the application, reads the state file back as the next launch
    // would, and launches again.
    app::AppDelegate& restart()
    {
        app->terminate();
        EXPECT_TRUE(runEventsUntil([&] { return exited; }));
        app.reset();
        auto& store = app::AppStateStore::shared();
        store.setState(app::decodeStateDocument(readFile(store.url())));
        return launch();
    }

    app::MainWindowController& primary() const { return *app->windowControllers().front(); }

    static FileLocation local(const std::string& path) { return FileLocation::local(path); }

    // Waits until the pane shows `folder` with its listing applied.
    static bool showing(app::PaneModel& pane, const FileLocation& folder)
    {
        return runEventsUntil(
            [&] { return pane.location() == folder && pane.generation() > 0 && !pane.isLoading(); });
    }

    ScratchDir dir;
    LogRecorder log;
    PrivateBus bus;
    std::unique_ptr<app::AppDelegate> app;
    bool exited = false;
};

} // namespace sorvel::testing
