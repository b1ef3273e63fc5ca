// A window with one pane's file list, for looking at the list and driving it under Xvfb until the
// pane controller puts it into the main window. Usage: filelist_harness [folder [file-to-tag…]]: the
// files named after the folder get three coloured tags first. What the list asks
// of its pane is printed on standard output; renames go through the real engine.
#include <cstdio>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>

#include "Sorvel/FileList/FileListController.h"
#include "Sorvel/FileList/InfoWindow.h"
#include "Sorvel/Panes/PaneModel.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace {

using namespace sorvel;
using namespace sorvel::app;

// Answers what the file list asks of its pane, either by acting on the one PaneModel or by
// printing a line. main builds the model first, then this host on it, then the list controller on
// both, and connects the model's signals back to the list. Opening a folder therefore goes from
// the list through open() into the model, and comes back to the list as a signal.
class HarnessHost : public QObject, public PaneContentHost {
public:
    explicit HarnessHost(PaneModel& pane) : pane_(pane) {}

    QObject* hostObject() override { return this; }
    PaneModel& model() override { return pane_; }
    void open(const std::vector<FileItem>& items) override
    {
        // Only a single navigable item moves the pane. Two folders opened together are not entered
        // but end in the printed line "open 2 items".
        if (items.size() == 1 && items.front().isNavigable()) {
            pane_.navigate(items.front().location);
            return;
        }
        std::printf("open %zu items\n", items.size());
    }
    void openFromDoubleClick(const FileItem& item) override { open({item}); }
    void toggleQuickLook() override { std::printf("quick look\n"); }
    void handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination, bool copy) override
    {
        std::printf("drop %zu items into %s (%s)\n", locations.size(), destination.path().c_str(), copy ? "copy" : "move");
    }
    void activatePane() override {}
    void requestPaneSwitch() override { std::printf("pane switch\n"); }
    std::unique_ptr<QMenu> contextMenu(const ItemView& shown) override
    {
        auto menu = std::make_unique<QMenu>();
        // The action keeps its own result of copies(), because it is triggered after this method
        // has returned and must not rely on the reference `shown`.
        menu->addAction(QStringLiteral("Get Info"), [items = shown.copies()] {
            for (const auto& item : items) {
                InfoWindowController::show(item);
            }
        });
        return menu;
    }
    void commitRename(const FileItem& item, const std::string& newName) override
    {
        // The provider is a shared object that the engine must not own, so the shared_ptr gets a
        // deleter that does nothing. An ordinary one would delete the provider when the last
        // pointer to it goes.
        core::FileOperationEngine engine([](const FileLocation&) { return std::shared_ptr<FileProvider>(&core::LocalFileProvider::shared(), [](FileProvider*) {}); },
                                         [](const QUuid&) { return nullptr; });
        try {
            engine.rename(item, newName);
            std::printf("renamed %s to %s\n", item.name.c_str(), newName.c_str());
        } catch (const std::exception& error) {
            std::printf("rename refused: %s\n", error.what());
        }
        // Runs after a refused rename too, so that the list is read again from the folder in both
        // cases.
        pane_.reload(true);
    }
    void renameSelection() override { std::printf("batch rename\n"); }

private:
    PaneModel& pane_;
};

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so it is destroyed last, after the application, the model and the window.
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    SettingsKey::registerDefaults(SettingsStore::standard());
    QApplication application(argc, argv);
    for (int i = 2; i < argc; ++i) {
        core::TagService::setTags({{"Red", TagColor::red}, {"Work", TagColor::blue}, {"Green", TagColor::green}}, argv[i]);
    }
    // Line buffering lets a reader at the other end of a pipe see each line as it is printed, not
    // when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PaneSnapshot snapshot;
    snapshot.location = argc > 1 ? FileLocation::local(argv[1]) : FileLocation::home();
    PaneModel pane(0, snapshot);
    pane.setPersists(false);
    HarnessHost host(pane);
    FileListController list(pane, &host);
    // The list is the context object of these three connections, so they end with it. They are
    // made before the first reload below, whose signals would otherwise be missed.
    QObject::connect(&pane, &PaneModel::itemsChanged, &list, [&list] { list.reloadItems(); });
    QObject::connect(&pane, &PaneModel::selectionChanged, &list, [&list] { list.syncSelectionFromModel(); });
    QObject::connect(&pane, &PaneModel::locationChanged, &list, [&list] { list.updateOriginColumnVisibility(); });

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("File list"));
    window.setCentralWidget(list.view());
    auto* info = new QAction(&window);
    info->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    QObject::connect(info, &QAction::triggered, [&pane] {
        for (const auto& item : selectedItems(pane)) {
            InfoWindowController::show(item);
        }
    });
    window.addAction(info);
    auto* up = new QAction(&window);
    up->setShortcut(QKeySequence(QStringLiteral("Alt+Up")));
    QObject::connect(up, &QAction::triggered, [&pane] { pane.goUp(); });
    window.addAction(up);
    window.resize(1100, 700);
    window.show();
    pane.reload(true);
    int status = application.exec();
    // A main window deletes its central widget. Taking the view out first keeps `window`, which is
    // destroyed before `list`, from deleting the controller's view.
    window.takeCentralWidget();
    return status;
}
