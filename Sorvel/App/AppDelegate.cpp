#include "Sorvel/App/AppDelegate.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "Sorvel/App/AppRelauncher.h"
#include "Sorvel/App/FileViewerRequests.h"
#include "Sorvel/App/LaunchDuringUpdate.h"
#include "Sorvel/App/MoveRequest.h"
#include "Sorvel/App/ServerConnections.h"
#include "Sorvel/App/SessionBus.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/DiskUsage/DiskUsageWindowController.h"
#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/InfoWindow.h"
#include "Sorvel/Issues/DiagnosticView.h"
#include "Sorvel/Issues/DiagnosticWindowController.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Issues/IssueExporter.h"
#include "Sorvel/Issues/ProcessQuit.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Pane/PaneProblemView.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Preferences/SettingsServices.h"
#include "Sorvel/Preferences/SettingsWindowController.h"
#include "Sorvel/Preview/RemotePreviewFetch.h"
#include "Sorvel/RemoteCache/RemoteCache.h"
#include "Sorvel/Sheets/SheetQuestions.h"
#include "Sorvel/Sidebar/NetworkComputers.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/State/WindowFrame.h"
#include "Sorvel/Transfers/IssueActionHooks.h"
#include "Sorvel/Transfers/IssueListView.h"
#include "Sorvel/Transfers/TransferWindowController.h"
#include "Sorvel/Update/UpdateManager.h"
#include "Sorvel/Update/UpdaterInstallation.h"
#include "Sorvel/Widgets/FileDialogLocale.h"
#include "Sorvel/Widgets/HeldIcons.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainMenu.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/WindowActivation.h"
#include "Sorvel/Window/WindowFrameRestoration.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "SorvelCore/Network/Discovery/NetworkBrowser.h"
#include "SorvelCore/OpenWith/FileViewerRegistration.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

#ifndef SORVEL_VERSION
#define SORVEL_VERSION ""
#endif
#ifndef SORVEL_BUILD
#define SORVEL_BUILD ""
#endif

namespace sorvel::app {

namespace {

AppDelegate*& currentDelegate()
{
    static AppDelegate* delegate = nullptr;
    return delegate;
}

std::string orUnknown(const QString& value)
{
    return value.isEmpty() ? "?" : value.toStdString();
}

// The first of the user's languages: the interface language the user chose in the settings, else the
// system's first.
QString preferredLanguage(const SettingsStore& settings)
{
    auto chosen = settings.string(SettingsKey::languageOverride).value_or("");
    return chosen.empty() ? QLocale::system().uiLanguages().value(0) : QString::fromStdString(chosen);
}

bool environmentHas(const char* name)
{
    return std::getenv(name) != nullptr;
}

std::string workingDirectory()
{
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? std::string("/") : path.string();
}

// What the transfers window's remedy, export and copy buttons reach.
class TransferIssueReporting : public IssueActionHooks {
public:
    void perform(const core::IssueAction& action, const ExplainedIssue& problem, OperationRecord* record,
                 std::function<void(bool)> done) override
    {
        IssueActionPerformer::perform(action, problem, record, std::move(done));
    }
    void exportList(OperationRecord& record, QWidget* window) override
    {
        IssueExporter::exportProblems(record, window);
    }
    void copyToPasteboard(OperationRecord& record) override { IssueExporter::copyToPasteboard(record); }
};

// The transfers window becomes what the operation centre tells about operations, and what the menu's
// Window ▸ Transfers, the toolbar and the status bar open; it follows the user's browser windows.
void installTransferWindow(AppDelegate& delegate)
{
    auto& controller = TransferWindowController::shared();
    controller.browserWindows = [&delegate] {
        std::vector<QWidget*> windows;
        for (auto* window : delegate.orderedWindows()) {
            windows.push_back(window);
        }
        return windows;
    };
    operationServices().transferWindow = &controller;
    static TransferIssueReporting reporting;
    issueActionHooks() = &reporting;
    // The pane's problem view and the banners carry remedies out with no operation around them.
    IssueActionPerformer::remedyPerformer() = [](const core::IssueAction& action, const ExplainedIssue& problem,
                                            std::function<void(bool)> done) {
        IssueActionPerformer::perform(action, problem, nullptr, std::move(done));
    };
    IssueActionPerformer::mainWindowController() = [&delegate] { return delegate.mainWindowController(); };
    windowServices().showTransfers = [] { TransferWindowController::shared().showTransfers(); };
    IssueListView::mainUndoChain() = [&delegate]() -> UndoChain* {
        auto* controller = delegate.mainWindowController();
        return controller != nullptr ? &controller->undoChain() : nullptr;
    };
}

// The panes' "Diagnose Write Access…" and "Which App Is Using This?" and the remedy "Diagnose…" open a
// diagnostic window; its Quit buttons ask the question every quit of another program asks.
void installDiagnosticWindow()
{
    windowServices().showDiagnostics = [](const std::string& path, bool focusProcesses) {
        DiagnosticWindowController::show(path, core::WriteOperation::write, focusProcesses);
    };
    IssueActionPerformer::diagnosticWindow() = [](const std::string& path, core::WriteOperation operation,
                                                  bool focusProcesses) {
        DiagnosticWindowController::show(path, operation, focusProcesses);
    };
    DiagnosticView::quitConfirmation() = [](const DiagnosticView::QuitRequest& request, QWidget* window,
                                            std::function<void(bool)> answer) {
        ProcessQuit::Target target;
        target.pid = request.pid;
        target.name = request.name.toStdString();
        if (!request.executable.isEmpty()) {
            target.executablePath = request.executable.toStdString();
        }
        ProcessQuit::ask(target, window, std::move(answer));
    };
}

// The application's Settings command opens the settings window, whose General tab reaches the
// file-viewer registration and the relaunch.
void installSettingsWindow(AppDelegate& delegate)
{
    windowServices().showSettings = [] { SettingsWindowController::shared().show(); };
    settingsServices().applyFileViewerSetting = [&delegate] { delegate.applyFileViewerSetting(); };
    settingsServices().relaunch = [&delegate] { AppRelauncher::relaunch(delegate); };
}

// ShowItemProperties of the file manager interface: the Get Info window of each item, as the pane's
// Get Info opens it, each read off the main thread. At most as many windows as the pane's command opens.
void showInformation(const std::vector<FileLocation>& items)
{
    for (std::size_t i = 0; i < items.size() && i < PaneFileCommands::infoWindowLimit; ++i) {
        InfoWindowController::show(items[i], qApp);
    }
}

} // namespace

int AppDelegate::main(int argc, char** argv)
{
    // Where this copy was started from, read first: an update's swap moves the copy it replaces away
    // from the program's path, and /proc/self/exe follows it.
    const auto place = update::UpdateInstaller::programPlace(update::UpdateInstaller::runningExecutable());
    AppRelauncher::waitForPredecessor();
    // Fontconfig reads its configuration and font caches (about 5 ms) when the first text is measured.
    // Begun here on the pool, that is done by the time the first window lays out its texts. (Not before
    // the wait for a predecessor: a successor starts no thread while the old process still runs.)
    submitToPool([] { FcInit(); });
    SettingsKey::registerDefaults(SettingsStore::standard());
    LanguageOverride::apply();
    // Before the application object: Qt's X11 support takes the startup id out of the environment, and
    // the application its own options out of argv.
    const ActivationToken launchToken = WindowActivation::launchToken();
    const std::vector<std::string> commandLine(argv, argv + argc);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvel"));
    QApplication::setOrganizationName(QStringLiteral("Sorvel"));
    QApplication::setApplicationVersion(QStringLiteral(SORVEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel.Sorvel"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Where icon themes are looked for is set before anything asks for an icon: setting it later makes
    // Qt read the themes' indexes again.
    IconProvider::shared();
    HeldIcons::useInStyle(application);
    FileDialogLocale::install(application);

    // QApplication has taken its own options out of argv; what is left are the paths to open.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    QStringList uris = FileViewerRequests::urisFromArguments(arguments, workingDirectory());

    int status = 0;
    {
        configureLogger();
        // An update being installed, or one that replaced this copy since it started: the program at its
        // path starts instead, once the swap is over.
        if (const auto found = LaunchDuringUpdate::find(place)) {
            return LaunchDuringUpdate::startAtItsPath(*found, commandLine, launchToken);
        }
        AppDelegate delegate(QDBusConnection::sessionBus());
        QString error;
        switch (delegate.bus_->claimOrHandOff(uris, launchToken, &error)) {
        case SessionBus::Start::first:
            // The instance this launch looked for may have quit for an update scheduled meanwhile.
            if (const auto found = LaunchDuringUpdate::find(place)) {
                delegate.bus_->releaseInstance();
                return LaunchDuringUpdate::startAtItsPath(*found, commandLine, launchToken);
            }
            break;
        case SessionBus::Start::handedOff:
            return 0;
        case SessionBus::Start::updateBeingInstalled:
            // The running instance scheduled its swap after this launch first looked.
            if (const auto found = LaunchDuringUpdate::find(place)) {
                return LaunchDuringUpdate::startAtItsPath(*found, commandLine, launchToken);
            }
            return LaunchDuringUpdate::tellUpdateUnderWay();
        case SessionBus::Start::failed:
            std::fprintf(stderr, "sorvel: the running Sorvel did not answer: %s\n",
                         error.toLocal8Bit().constData());
            return 1;
        }
        const std::vector<FileLocation> launchItems = FileViewerRequests::locations(uris);
        delegate.listLaunchFolder(launchItems);
        installTransferWindow(delegate);
        installDiagnosticWindow();
        installDiskUsageWindow();
        installSettingsWindow(delegate);
        ServerConnections::install(delegate);
        installNetworkBrowser(core::NetworkBrowser::shared());
        installUpdater([&delegate] { delegate.quitForUpdate(UpdateManager::shared().scheduledSwap()); });
        delegate.applicationWillFinishLaunching();
        delegate.show(launchItems, true);
        delegate.applicationDidFinishLaunching();
        status = QApplication::exec();
        // What follows the delegate ends with it.
        TransferWindowController::shared().browserWindows = nullptr;
        UpdateManager::shared().terminate = nullptr;
        IssueListView::mainUndoChain() = nullptr;
        IssueActionPerformer::mainWindowController() = nullptr;
        IssueActionPerformer::remedyPerformer() = nullptr;
    }
    // The windows are gone and their panes have cancelled what they listed; what still runs on the
    // shared pool (the servers' connections closing, among others) ends first, then every connection
    // still open is closed and every thread of the process joined (main.cpp) before its statics go.
    waitForPoolIdle(std::chrono::milliseconds(poolWaitAtExitMs));
    return status;
}

AppDelegate::AppDelegate(QDBusConnection bus, PaneFactory paneFactory)
    : paneFactory_(std::move(paneFactory)), bus_(std::make_unique<SessionBus>(std::move(bus)))
{
    currentDelegate() = this;
    WindowSet::setCurrent(this);
    exitEventLoop = [] { QCoreApplication::quit(); };
}

AppDelegate::~AppDelegate()
{
    std::set<BrowserWindow*> windows;
    for (auto* controller : windowControllers_) {
        if (controller->window() != nullptr) {
            windows.insert(controller->window());
        }
    }
    for (auto* window : windows) {
        window->setClosesTabs(false);
    }
    auto controllers = std::move(windowControllers_);
    for (auto* controller : controllers) {
        controller->onClose = nullptr;
        delete controller;
    }
    for (auto* window : windows) {
        delete window;
    }
    BrowserWindow::setMenuInstaller(nullptr);
    if (WindowSet::current() == this) {
        WindowSet::setCurrent(nullptr);
    }
    if (currentDelegate() == this) {
        currentDelegate() = nullptr;
    }
}

AppDelegate* AppDelegate::current()
{
    return currentDelegate();
}

// ---- Launch

void AppDelegate::configureLogger()
{
    auto& settings = SettingsStore::standard();
    auto& logger = SorvelLogger::shared();
    logger.setMinimumLevel(logLevelFromSetting(settings.integer(SettingsKey::logLevel)));
    logger.setMaxSizeMB(settings.integer(SettingsKey::logMaxSizeMB));
}

void AppDelegate::applicationWillFinishLaunching()
{
    auto& settings = SettingsStore::standard();
    configureLogger();
    Log::info(LogCategory::app, "Launch",
              LogParams{{"version", orUnknown(QStringLiteral(SORVEL_VERSION))},
                        {"build", orUnknown(QStringLiteral(SORVEL_BUILD))},
                        {"os", orUnknown(QSysInfo::prettyProductName())},
                        {"language", orUnknown(preferredLanguage(settings))}});
    // Every failure that no other view owns reaches the user as a banner of the error centre, unless
    // the banners were given another home before the launch (tests record them).
    if (operationServices().banners == nullptr) {
        operationServices().banners = &ErrorCenter::shared();
    }
    // Unless the test gave it another home before the launch.
    if (!windowServices().showInfo) {
        windowServices().showInfo = showInformation;
    }
    // The copies a drag out's receiver asks for and the uploads of edited cached copies ask their
    // questions in, and register their undo with, the current main window.
    DragOutCoordinator::shared().undoChain = [this]() -> UndoChain* {
        auto* main = mainWindowController();
        return main != nullptr ? &main->undoChain() : nullptr;
    };
    RemoteCache::shared().setUploadWindow([this]() -> std::pair<QObject*, UndoChain*> {
        auto* main = mainWindowController();
        if (main == nullptr) {
            return {nullptr, nullptr};
        }
        return {main->dialogParent(), &main->undoChain()};
    });
    // The preview shows server files from the cache's copies; a newer preview request supersedes the
    // older one there, and closing the preview cancels its request.
    remotePreviewFetch() = [](const std::vector<FileItem>& files, RemotePreviewFetch::Done done) {
        const auto request = RemoteCache::shared().fetch(files, RemoteCache::Purpose::preview, std::move(done));
        return std::function<void()>([request] { RemoteCache::shared().cancel(request); });
    };

    menu_ = std::make_unique<MainMenu>(
        [this] { return responderChain(); },
        [this] {
            std::vector<MainMenu::WindowEntry> entries;
            auto front = orderedWindows();
            for (auto* window : orderedWindows()) {
                entries.push_back({window->windowTitle(), window == front.front()});
            }
            return entries;
        });
    menu_->setTarget(Command::showTransfers, this);
    // Conflicts, data loss and the removal alerts are asked in sheets on the command's window.
    operationServices().questions = &SheetQuestions::shared();
    BrowserWindow::setMenuInstaller([this](QMainWindow& window) { menu_->install(window); });
    connect(this, &AppDelegate::windowsChanged, menu_.get(), &MainMenu::scheduleValidation);
    // A window the user brings to the keyboard is the front one now. Only noted: the window manager
    // stacks it, and raising it here would fight desktops where focus follows the mouse.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        for (auto* window : orderedWindows()) {
            if (focused != nullptr && window->windowHandle() == focused) {
                noteInFront(*window);
                break;
            }
        }
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && windowServices().refreshNetworkBrowser) {
            windowServices().refreshNetworkBrowser();
        }
        if (state == Qt::ApplicationHidden) {
            core::DirectoryListingCache::shared().removeAll();
        }
    });

    connectSessionBus();

    if (!environmentHas("SORVEL_APP_SUPPORT")) {
        try {
            core::OwnDesktopEntry::install();
        } catch (...) {
            // Logged by the installer; the program runs on without its entry.
        }
    }
    applyFileViewerSetting();
}

// Requests to show items: the file manager interface and second launches. Each comes with the token,
// if any, that the desktop gave the asking program to bring a window forward.
void AppDelegate::connectSessionBus()
{
    connect(bus_.get(), &SessionBus::showItemsRequested, this,
            [this](const QStringList& uris, bool open, const ActivationToken& token) {
                WindowActivation::TokenScope scope(token);
                handleOpenRequest(uris, open);
            });
    connect(bus_.get(), &SessionBus::showPropertiesRequested, this,
            [this](const QStringList& uris, const ActivationToken& token) {
                auto items = FileViewerRequests::locations(uris);
                {
                    WindowActivation::TokenScope scope(token);
                    handleOpenRequest(uris, false);
                }
                if (windowServices().showInfo && !items.empty()) {
                    windowServices().showInfo(items);
                }
            });
    connect(bus_.get(), &SessionBus::openRequested, this,
            [this](const QStringList& uris, const ActivationToken& token) {
                WindowActivation::TokenScope scope(token);
                handleOpenRequest(uris, true);
            });
    connect(bus_.get(), &SessionBus::activateRequested, this, [this](const ActivationToken& token) {
        WindowActivation::TokenScope scope(token);
        applicationShouldHandleReopen();
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    listenForQuitRequests();
    openMainWindow();
    launched_ = true;
    // Items a batch rename left under hidden names when the program last ended between its two phases
    // get their names back (off the main thread; what cannot be given back is reported in a banner).
    OperationCenter::shared().recoverInterruptedRenames();
}

void AppDelegate::openMainWindow()
{
    if (!windowControllers_.empty()) {
        showBrowserWindows();
        return;
    }
    MainWindowController* primary = makeMainWindow(std::nullopt, AppStateStore::shared().state().windowFrame);
    // The folder a request names is entered before the window first appears, so that the window shows
    // it from the start (with its entries when they were listed in time); the window comes forward once
    // the saved windows are restored around it.
    const auto reveals = std::exchange(pendingReveals_, {});
    if (!reveals.empty()) {
        launchListing_.wait(launchListingWait);
        for (const auto& request : reveals) {
            FileViewerRequests::enter(request.items, request.open, *primary);
        }
    }
    primary->window()->show();
    restoreWindows(*primary);
    if (!reveals.empty()) {
        FileViewerRequests::present(*primary);
    }
    if (launchNoticesShown_) {
        return;
    }
    launchNoticesShown_ = true;
    // No gate like Full Disk Access exists here, so the launch notice has nothing to say; then the
    // updater tells a failed swap of the last update and schedules its launch check.
    if (windowServices().checkAtLaunchIfDue) {
        windowServices().checkAtLaunchIfDue();
    }
}

void AppDelegate::listenForQuitRequests()
{
    connect(bus_.get(), &SessionBus::quitRequested, this, [this] {
        Log::info(LogCategory::app, "Quit requested by notification");
        terminate();
    });
    connect(bus_.get(), &SessionBus::moveRequested, this, &AppDelegate::moveRequested);
    bus_->listenForNotifications();
}

void AppDelegate::moveRequested()
{
    auto path = MoveRequest::path();
    if (!path) {
        return;
    }
    if (auto frame = MoveRequest::read(*path)) {
        moveFrontWindow(*frame);
    }
}

void AppDelegate::moveFrontWindow(const QRect& frame)
{
    MainWindowController* controller = mainWindowController();
    BrowserWindow* window = controller != nullptr ? controller->window() : nullptr;
    if (window == nullptr) {
        return;
    }
    // Where the compositor places windows only the size is applied, and only that is logged and saved.
    if (windowsCanBePlaced()) {
        window->move(frame.topLeft());
    }
    window->resize(frame.size());
    QScreen* screen = window->screen();
    Log::info(LogCategory::app, "Window moved by notification",
              LogParams{{"frame", frameLogText(*window)},
                        {"display", screen != nullptr ? screen->name().toStdString() : "-"}});
}

// ---- Requests to show items

void AppDelegate::handleOpenRequest(const QStringList& uris, bool openFolders)
{
    show(FileViewerRequests::locations(uris), openFolders);
    // After launch a request that finds no window (the last one closed while transfers ran) brings one.
    if (launched_ && windowControllers_.empty() && !pendingReveals_.empty()) {
        openMainWindow();
    }
}

void AppDelegate::show(std::vector<FileLocation> items, bool openFolders)
{
    if (items.empty()) {
        return;
    }
    if (MainWindowController* controller = mainWindowController()) {
        FileViewerRequests::show(items, openFolders, *controller);
        return;
    }
    pendingReveals_.push_back({std::move(items), openFolders});
}

void AppDelegate::listLaunchFolder(const std::vector<FileLocation>& items)
{
    if (auto shown = FileViewerRequests::shownFolder(items, true)) {
        launchListing_ = LaunchListing(shown->folder);
    }
}

void AppDelegate::applyFileViewerSetting()
{
    bool enabled = SettingsStore::standard().boolValue(SettingsKey::defaultFileViewer);
    bus_->setFileManager(enabled);
    if (environmentHas("SORVEL_APP_SUPPORT")) {
        return;
    }
    try {
        core::MimeAppsPreferenceStore store;
        core::FileViewerRegistration::apply(enabled, core::FileViewerRegistration::desktopID, store);
    } catch (...) {
        Log::warning(LogCategory::app, "File viewer preference not applied", std::nullopt,
                     std::current_exception());
    }
}

// ---- Quitting

int AppDelegate::runningTransfers()
{
    return OperationCenter::shared().runningTransfers();
}

void AppDelegate::terminate()
{
    if (quitting_ || terminating_) {
        if (quitQuestion_) {
            quitQuestion_->raise();
            quitQuestion_->activateWindow();
        }
        return;
    }
    terminating_ = true;
    terminateReply([this](bool now) {
        terminating_ = false;
        if (!now) {
            relaunchOnQuit_ = false;
            return;
        }
        saveWindows();
        quitting_ = true;
        finishTermination(QDeadlineTimer(cancelledTransfersWaitMs));
    });
}

void AppDelegate::quitForUpdate(const std::optional<std::string>& swapRoot)
{
    if (swapRoot) {
        bus_->refuseHandOffsDuringSwap(*swapRoot);
    }
    terminate();
}

void AppDelegate::relaunch()
{
    relaunchOnQuit_ = true;
    terminate();
}

void AppDelegate::terminateReply(std::function<void(bool)> answer)
{
    int count = runningTransfers();
    if (count == 0 || environmentHas("SORVEL_UI_TOUR_QUIT")) {
        answer(true);
        return;
    }
    MainWindowController* controller = mainWindowController();
    auto* alert =
        new QMessageBox(controller != nullptr ? static_cast<QWidget*>(controller->window()) : nullptr);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Sorvel"));
    alert->setText(count == 1 ? L("An operation is still in progress.")
                              : L("%d operations are still in progress.", Count{count}));
    alert->setInformativeText(
        L("Quitting now stops them; what has already been copied, moved or deleted stays that way."));
    QPushButton* finish = alert->addButton(L("Let Them Finish"), QMessageBox::RejectRole);
    QPushButton* quit = alert->addButton(L("Quit Anyway"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(finish);
    alert->setEscapeButton(finish);
    alert->setWindowModality(Qt::ApplicationModal);
    quitQuestion_ = alert;
    connect(alert, &QMessageBox::finished, this, [alert, quit, count, answer = std::move(answer)] {
        bool quitAnyway = alert->clickedButton() == quit;
        Log::info(LogCategory::app, "Quit with running transfers",
                  LogParams{{"running", std::to_string(count)}, {"quit", quitAnyway ? "true" : "false"}});
        if (quitAnyway) {
            OperationCenter::shared().cancelAllTransfers(); // each logs "Operation cancel requested"
        }
        answer(quitAnyway);
    });
    alert->open();
}

void AppDelegate::finishTermination(QDeadlineTimer deadline)
{
    // Cancelled transfers remove what they left half-written; the program waits for that, a while.
    if (runningTransfers() > 0 && !deadline.hasExpired()) {
        QTimer::singleShot(50, this, [this, deadline] { finishTermination(deadline); });
        return;
    }
    applicationWillTerminate();
    if (exitEventLoop) {
        exitEventLoop();
    }
}

void AppDelegate::applicationWillTerminate()
{
    saveWindows();
    AppStateStore::shared().saveNow();
    if (windowServices().disconnectAll) {
        windowServices().disconnectAll();
    }
    if (std::exchange(relaunchOnQuit_, false)) {
        AppRelauncher::startSuccessor();
    }
    Log::info(LogCategory::app, "Quit");
    SorvelLogger::shared().flush();
}

// ---- Application commands

std::vector<CommandResponder*> AppDelegate::responderChain()
{
    // The key browser window's chain; while another window of the program is key (a dialog, the
    // transfers window), the front browser window's, as the main window's chain follows the key one's.
    std::vector<CommandResponder*> chain;
    if (MainWindowController* front = mainWindowController()) {
        chain = front->responders();
    }
    chain.push_back(this);
    return chain;
}

bool AppDelegate::respondsTo(Command command) const
{
    const auto& services = windowServices();
    switch (command) {
    case Command::orderFrontStandardAboutPanel:
    case Command::terminate:
    case Command::newMainWindow:
    case Command::showMainWindow:
    case Command::toggleFilenameExtensions:
    case Command::showLogFolder:
    case Command::mergeAllWindows:
    case Command::activateWindow:
        return true;
    case Command::checkForUpdates:
        return static_cast<bool>(services.checkForUpdates);
    case Command::showSettings:
        return static_cast<bool>(services.showSettings);
    case Command::showDiskUsageGlobal:
        return static_cast<bool>(services.showDiskUsage);
    case Command::showTransfers:
        return static_cast<bool>(services.showTransfers);
    default:
        return false;
    }
}

void AppDelegate::validate(Command command, const QVariant& argument, CommandState& state)
{
    switch (command) {
    case Command::toggleFilenameExtensions:
        state.checked = SettingsStore::standard().boolValue(SettingsKey::showExtensions);
        break;
    case Command::mergeAllWindows:
        state.enabled = orderedWindows().size() > 1;
        break;
    case Command::activateWindow: {
        auto windows = orderedWindows();
        int index = argument.toInt();
        state.checked = !windows.empty() && index == 0;
        state.enabled = index >= 0 && index < static_cast<int>(windows.size());
        break;
    }
    default:
        break;
    }
}

void AppDelegate::perform(Command command, const QVariant& argument)
{
    const auto& services = windowServices();
    switch (command) {
    case Command::orderFrontStandardAboutPanel: {
        QString version = QStringLiteral(SORVEL_VERSION);
        if (!QStringLiteral(SORVEL_BUILD).isEmpty()) {
            version += QStringLiteral(" (%1)").arg(QStringLiteral(SORVEL_BUILD));
        }
        auto* about = new QMessageBox(QMessageBox::NoIcon, L("About Sorvel"), QStringLiteral("<b>Sorvel</b>"),
                                      QMessageBox::Ok,
                                      mainWindowController() ? mainWindowController()->window() : nullptr);
        about->setInformativeText(L("Version %@", version));
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->open();
        break;
    }
    case Command::terminate:
        terminate();
        break;
    case Command::newMainWindow:
        newMainWindow();
        break;
    case Command::showMainWindow:
        showMainWindow();
        break;
    case Command::toggleFilenameExtensions:
        toggleFilenameExtensions();
        break;
    case Command::showLogFolder:
        showLogFolder();
        break;
    case Command::mergeAllWindows:
        mergeAllWindows();
        break;
    case Command::activateWindow: {
        auto windows = orderedWindows();
        int index = argument.toInt();
        if (index >= 0 && index < static_cast<int>(windows.size())) {
            windows[index]->showNormal();
            orderFront(*windows[index]);
            windows[index]->activateWindow();
        }
        break;
    }
    case Command::checkForUpdates:
        services.checkForUpdates();
        break;
    case Command::showSettings:
        services.showSettings();
        break;
    case Command::showDiskUsageGlobal:
        if (!windowControllers_.empty()) {
            windowControllers_.front()->showDiskUsage();
        }
        break;
    case Command::showTransfers:
        services.showTransfers();
        break;
    default:
        break;
    }
}

void AppDelegate::toggleFilenameExtensions()
{
    auto& settings = SettingsStore::standard();
    bool on = !settings.boolValue(SettingsKey::showExtensions);
    settings.set(SettingsKey::showExtensions, on);
    Log::info(LogCategory::ui, "Show filename extensions", LogParams{{"on", on ? "true" : "false"}});
    NotificationCenter::shared().post(sorvelDisplayOptionsChanged);
}

void AppDelegate::showLogFolder()
{
    Log::info(LogCategory::app, "Open log folder");
    const std::string& folder = SorvelLogger::shared().logDirectory();
    AppPaths::createDirectories(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

} // namespace sorvel::app
