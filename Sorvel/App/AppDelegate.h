// The application: it starts the program in order (settings, language, logger, menu bar, the session
// bus, the file-viewer setting), opens the saved set of windows and tabs, answers requests to show
// items, the quit and move signals and a second launch, asks before quitting while transfers run, and
// saves everything on the way out. It also owns the set of browser windows: which one is primary,
// their front-to-back order, the saving and restoring of the whole set (WindowSet.h), and it carries
// the application's own menu commands.
//
// One per run, on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include "Sorvel/App/LaunchListing.h"
#include "Sorvel/Commands/Command.h"
#include "Sorvel/Pane/PaneControllerDelegate.h"
#include "Sorvel/State/AppState.h"
#include "Sorvel/Window/WindowSet.h"

namespace sorvel::app {

class BrowserWindow;
class MainMenu;
class MainWindowController;
class SessionBus;

class AppDelegate : public QObject, public WindowSet, public CommandResponder {
    Q_OBJECT

public:
    struct PendingReveal {
        std::vector<FileLocation> items;
        bool open = false;
    };
    // The guard's checks after restoring windows: at once, then after these delays (ms).
    static constexpr int frameGuardDelaysMs[] = {300, 1000, 2000};
    static constexpr int cascadeOffset = 24;
    // How long quitting waits for cancelled transfers to end before the program stops.
    static constexpr int cancelledTransfersWaitMs = 10000;
    // How long the program's end waits for background work of the shared pool to stop.
    static constexpr int poolWaitAtExitMs = 3000;
    // How long the end of main waits for the threads of each of its stages (main.cpp) before the
    // process ends without its statics: a thread stuck in a system call (a hung network mount).
    static constexpr std::chrono::milliseconds stageWaitAtExit{5000};
    // How long the first window waits for the listing of the folder a launch opens.
    static constexpr std::chrono::milliseconds launchListingWait{50};

    // The program: settings, language, application object, this delegate, the event loop.
    static int main(int argc, char** argv);

    // `bus` is the session bus (a test's private bus); a disconnected one leaves the bus out.
    explicit AppDelegate(QDBusConnection bus, PaneFactory paneFactory = defaultPaneFactory());
    ~AppDelegate() override;

    static AppDelegate* current();

    // ---- Launch
    // The logger's level and size from the settings.
    static void configureLogger();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Whether the launch found another instance and handed it this launch's request.
    SessionBus* bus() const { return bus_.get(); }
    MainMenu* menu() const { return menu_.get(); }

    // ---- The window set
    MainWindowController* makeMainWindow(const std::optional<TabSnapshot>& tab,
                                         const std::optional<std::string>& frame) override;
    void saveWindows() override;
    // The current main window: the front window's selected tab, else the first window's.
    MainWindowController* mainWindowController() const;
    const std::vector<MainWindowController*>& windowControllers() const { return windowControllers_; }
    // The browser windows front to back, as this program last brought them forward.
    std::vector<BrowserWindow*> orderedWindows() const;
    void openMainWindow();
    void newMainWindow();
    void showMainWindow();
    void applicationShouldHandleReopen();
    bool restoringTabs() const { return restoringTabs_; }
    bool quitting() const { return quitting_; }
    bool launchNoticesShown() const { return launchNoticesShown_; }

    // ---- Requests to show items
    // A reveal (items shown in their folder) or an open (a single folder entered); queued while no
    // window exists.
    void show(std::vector<FileLocation> items, bool openFolders);
    const std::vector<PendingReveal>& pendingReveals() const { return pendingReveals_; }
    // Starts listing the folder a launch that opens `items` shows, while its first window is made.
    void listLaunchFolder(const std::vector<FileLocation>& items);
    // Applies "general.defaultFileViewer": the file manager interface on the bus, and the desktop's
    // default for folders (left alone when $SORVEL_APP_SUPPORT is set).
    void applyFileViewerSetting();

    // ---- Quitting
    // The quit path of every request (menu, signal, last window): asks first when transfers run.
    void terminate();
    // The same quit, after which a new instance starts (AppRelauncher); a refused quit starts none.
    void relaunch();
    // The quit for the swap the updater scheduled through `swapRoot` (none: it scheduled none): from now
    // on a second launch's hand-off is refused while the swap script runs, so that the launch waits
    // for the new version instead of handing its request to this program, which is about to end.
    void quitForUpdate(const std::optional<std::string>& swapRoot);
    // Copies, moves, deletions and moves to the Trash that run; archives do not count.
    static int runningTransfers();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return runningTransfers() == 0; }
    // The open quit question, for tests; null when none is shown.
    QMessageBox* quitQuestion() const { return quitQuestion_; }
    // What ends the event loop once the program is done (tests replace it).
    std::function<void()> exitEventLoop;

    // ---- The window-move signal
    void moveFrontWindow(const QRect& frame);

    // ---- Application commands
    bool respondsTo(Command command) const override;
    void validate(Command command, const QVariant& argument, CommandState& state) override;
    void perform(Command command, const QVariant& argument) override;

signals:
    void windowsChanged();

private:
    void closed(MainWindowController& controller);
    void restoreWindows(MainWindowController& primary);
    void keepRestoredFrames(std::vector<std::pair<QPointer<BrowserWindow>, QRect>> frames, int attempt);
    void showBrowserWindows();
    // Brings the window forward and notes it as the front one; noteInFront only notes it.
    void orderFront(BrowserWindow& window);
    void noteInFront(BrowserWindow& window);
    void listenForQuitRequests();
    void connectSessionBus();
    void moveRequested();
    void terminateReply(std::function<void(bool terminate)> answer);
    void finishTermination(QDeadlineTimer deadline);
    void applicationWillTerminate();
    void toggleFilenameExtensions();
    void showLogFolder();
    void mergeAllWindows();
    void handleOpenRequest(const QStringList& uris, bool openFolders);
    std::vector<CommandResponder*> responderChain();

    PaneFactory paneFactory_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<MainMenu> menu_;
    bool launchNoticesShown_ = false;
    bool restoringTabs_ = true;
    bool quitting_ = false;
    bool launched_ = false;
    bool terminating_ = false;
    bool relaunchOnQuit_ = false;
    std::vector<MainWindowController*> windowControllers_;
    std::vector<PendingReveal> pendingReveals_;
    std::vector<QPointer<BrowserWindow>> frontToBack_;
    QPointer<QMessageBox> quitQuestion_;
    LaunchListing launchListing_;
};

} // namespace sorvel::app
