// A main window whose left pane shows a local folder and whose right pane shows a folder of a server
// (OpenSSH's sftp-server over pipes, behind the program's own SFTP client, provider and transfer
// service), for dragging items out onto another file manager and opening server files under Xvfb.
//
// Usage: dragout_harness LOCAL_FOLDER SERVER_FOLDER. Prints, one line each:
//   "row left|right NAME X Y"          the screen centre of each row's icon, once both panes listed
//   "copy ORIGIN into FOLDER"          each copy as it starts (ORIGIN "app" or "dragOut")
//   "record STATE FOLDER [PROBLEM]"    each copy as it ends: succeeded, failed, cancelled, or problems
//                                      when it ended with items that did not arrive
//   "edited PATH"                       a cached copy that was edited elsewhere
//   "button TITLE X Y"                 the screen centre of a button that showed: the banner's Upload,
//                                      the sheets' Replace and Continue Anyway
// Ends on SIGTERM or when its window closes.
#include <csignal>
#include <cstdio>
#include <memory>
#include <map>
#include <set>

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/FileList/FileListController.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/RemoteCache/RemoteCache.h"
#include "Sorvel/Sheets/SheetQuestions.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainWindowController.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "tests/Support/ChildSFTPServer.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace {

using namespace sorvel;
using namespace sorvel::app;

const QUuid serverID = QUuid::fromString(QStringLiteral("{0d5e7a21-8c3f-4b6e-a1d2-9f8e7d6c5b4a}"));

class HarnessRegistry : public ProviderRegistry {
public:
    explicit HarnessRegistry(std::shared_ptr<FileProvider> provider) : provider_(std::move(provider)) {}
    std::shared_ptr<FileProvider> provider(const QUuid& id) override { return id == serverID ? provider_ : nullptr; }
    std::shared_ptr<FileProvider> connect(const ServerConfig&) override { return provider_; }

private:
    std::shared_ptr<FileProvider> provider_;
};

int quitPipe[2];

void printRows(MainWindowController& window)
{
    const char* sides[] = {"left", "right"};
    for (std::size_t index = 0; index < 2; ++index) {
        auto& pane = static_cast<PaneViewController&>(*window.panes()[index]);
        for (const auto& item : pane.model().items()) {
            if (auto frame = pane.list()->iconFrameOnScreen(item.location)) {
                std::printf("row %s %s %d %d\n", sides[index], item.name.c_str(), frame->center().x(),
                            frame->center().y());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    if (argc != 3) {
        std::fprintf(stderr, "usage: dragout_harness LOCAL_FOLDER SERVER_FOLDER\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SettingsKey::registerDefaults(SettingsStore::standard());
    QApplication application(argc, argv);

    sorvel::testing::ChildSFTPServer server;
    auto client = std::make_shared<sftp::SFTPClient>(server.channel(), 16);
    auto provider = std::make_shared<sftp::SFTPFileProvider>(serverID, client);
    auto service = std::make_shared<sftp::SFTPTransferService>(client, nullptr, TransferSettings{});
    ProviderResolution::install(std::make_shared<HarnessRegistry>(provider));
    auto& services = operationServices();
    services.engine = std::make_shared<const core::FileOperationEngine>(
        [provider](const FileLocation& location) -> std::shared_ptr<FileProvider> {
            if (location.isRemote()) {
                return location.serverID() == serverID ? provider : nullptr;
            }
            return std::shared_ptr<FileProvider>(&core::LocalFileProvider::shared(), [](FileProvider*) {});
        },
        [service](const QUuid& id) -> std::shared_ptr<RemoteTransferring> { return id == serverID ? service : nullptr; });
    services.banners = &ErrorCenter::shared();
    services.questions = &SheetQuestions::shared();

    TabSnapshot tab;
    PaneSnapshot left;
    left.location = FileLocation::local(argv[1]);
    PaneSnapshot right;
    right.location = FileLocation::remote(serverID, argv[2]);
    tab.panes = {left, right};
    tab.secondPaneVisible = true;
    // A tab whose window closes deletes itself later, as in the program.
    auto& window = *new MainWindowController(tab, std::nullopt);
    DragOutCoordinator::shared().undoChain = [&window] { return &window.undoChain(); };
    RemoteCache::shared().setUploadWindow([&window]() -> std::pair<QObject*, UndoChain*> {
        return {window.dialogParent(), &window.undoChain()};
    });
    window.window()->setWindowTitle(QStringLiteral("Drag out harness"));
    window.window()->setGeometry(20, 40, 1100, 700);
    window.window()->show();

    // Rows are told once both listings are in and the window has settled.
    auto* rows = new QTimer(&application);
    rows->setInterval(200);
    QObject::connect(rows, &QTimer::timeout, [&window, rows] {
        for (const auto& pane : window.panes()) {
            if (pane->model().isLoading() || pane->model().items().empty()) {
                return;
            }
        }
        rows->stop();
        printRows(window);
    });
    rows->start();

    // Copies as the log tells them (with their origin), and how each record ended.
    SorvelLogger::shared().addObserver([](const LogEvent& event) {
        if (event.action == "copy" && event.outcome == "started" && event.params && event.params->count("origin") != 0) {
            std::printf("copy %s into %s\n", event.params->at("origin").c_str(), event.params->at("destination").c_str());
        }
    });
    std::set<OperationRecord*> told;
    auto* records = new QTimer(&application);
    records->setInterval(100);
    QObject::connect(records, &QTimer::timeout, [&told] {
        for (auto* record : OperationCenter::shared().records()) {
            if (record->state() == OperationRecord::State::running || !told.insert(record).second) {
                continue;
            }
            auto destination = record->retryOrigin() && record->retryOrigin()->destination
                                   ? record->retryOrigin()->destination->path()
                                   : std::string("?");
            // A copy that ended with problems of single items did not bring all of them.
            std::string state(rawValue(record->state()));
            std::string problem = record->failure() ? " " + record->failure()->issue.message : "";
            if (!record->issues().empty()) {
                state = "problems";
                problem = " " + record->issues().front().issue.message;
            }
            std::printf("record %s %s%s\n", state.c_str(), destination.c_str(), problem.c_str());
        }
    });
    records->start();

    QObject::connect(&RemoteCache::shared(), &RemoteCache::editedCopiesChanged, [] {
        for (const auto& copy : RemoteCache::shared().editedCopies()) {
            std::printf("edited %s\n", copy.path.c_str());
        }
    });
    // The buttons a script presses once they show: the banner's Upload, then the sheets' answers.
    // A button is told once it stands still: banners slide in.
    std::set<QPushButton*> shown;
    std::map<QPushButton*, QPoint> seen;
    auto* buttons = new QTimer(&application);
    buttons->setInterval(200);
    QObject::connect(buttons, &QTimer::timeout, [&shown, &seen] {
        const QStringList wanted{app::L("Upload"), app::L("Replace"), app::L("Continue Anyway")};
        for (auto* top : QApplication::topLevelWidgets()) {
            for (auto* button : top->findChildren<QPushButton*>()) {
                if (!button->isVisible() || !wanted.contains(button->text()) || shown.count(button) != 0) {
                    continue;
                }
                auto centre = button->mapToGlobal(button->rect().center());
                auto [last, first] = seen.try_emplace(button, centre);
                if (first || last->second != centre) {
                    last->second = centre;
                    continue;
                }
                shown.insert(button);
                std::printf("button %s %d %d\n", button->text().toStdString().c_str(), centre.x(), centre.y());
            }
        }
    });
    buttons->start();

    // SIGTERM ends the event loop as a close would.
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe);
    std::signal(SIGTERM, [](int) { (void)!::write(quitPipe[1], "q", 1); });
    QSocketNotifier quit(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &application, &QApplication::quit);

    int status = application.exec();
    client->shutdown();
    return status;
}
