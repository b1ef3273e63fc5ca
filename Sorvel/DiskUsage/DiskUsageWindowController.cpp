/*
 * Opens a top-level window on disk usage and remembers where it stood. A call through the service
 * table that installDiskUsageWindow fills reaches show, which has makeWindow build model and
 * window together when there is no model yet, then passes on the target and brings the window
 * forward. The model's presence stands for the window's too, so the two must be made and dropped
 * together. The frame makes a round trip: makeWindow restores it from the application state, and
 * storeFrame writes it back after changes and at the end of each show.
 */
#include "Sorvel/DiskUsage/DiskUsageWindowController.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMetaObject>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Window/WindowFrameRestoration.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "SorvelDiskUsage/Scan/DiskScanner.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Source/LiveDiskUsageDataSource.h"
#include "SorvelDiskUsageUI/Views/DiskUsageView.h"
#include "SorvelDiskUsageUI/Views/DiskUsageWindow.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

using diskusage::DiskUsageViewModel;
using diskusage::DiskUsageWindow;

DiskUsageWindowController& DiskUsageWindowController::shared()
{
    // Held by a pointer that is not deleted, so no static destructor takes down a widget after the
    // application object has gone.
    static auto* controller = new DiskUsageWindowController;
    return *controller;
}

DiskUsageWindowController::~DiskUsageWindowController()
{
    reset();
}

bool DiskUsageWindowController::savedFrameUsable(std::string_view saved, const std::vector<ScreenArea>& screens)
{
    // The qualifier is needed: inside the class the plain name finds this two-argument member,
    // which hides the free function.
    return app::savedFrameUsable(saved, QSizeF(DiskUsageWindow::minimumWidth, DiskUsageWindow::minimumHeight),
                                 screens);
}

void DiskUsageWindowController::reset()
{
    // The order matters: the observation goes first, then the window, which was built on a
    // reference to the model, and the model last. A QPointer does not own its object, hence the
    // explicit delete, which does nothing when no window was made. The data source factory and the
    // Open in Pane callback stay set for the next show.
    volumeObservation_.reset();
    delete window_.data();
    model_.reset();
}

void DiskUsageWindowController::makeWindow(const std::optional<std::string>& initialPath)
{
    std::shared_ptr<diskusage::DiskUsageDataSource> source =
        dataSourceFactory_ ? dataSourceFactory_()
                           : std::make_shared<diskusage::LiveDiskUsageDataSource>(
                                 std::nullopt, diskusage::DiskScanner::Options::window());
    auto reveal = [](const std::string& path) {
        // The path is captured by copy, because the reference may have ended by the time a pool
        // thread runs the job.
        submitToPool([path] { core::OpenService::reveal({path}, core::OwnDesktopEntry::desktopID); });
    };
    // Looked up at each use, so that a later show redirects the action without touching the model.
    auto openInPane = [this](const std::string& path) {
        // A caller may pass an empty function, and calling one would throw.
        if (onOpenInPane_) {
            onOpenInPane_(path);
        }
    };
    model_ = std::make_unique<DiskUsageViewModel>(std::move(source), initialPath, std::nullopt,
                                                  SettingsStore::standard(), reveal, openInPane);
    window_ = new DiskUsageWindow(*model_);
    // Closing must leave the window alive. If it were deleted, window_ would turn null while
    // model_ stayed set, and the next show, which tests just the model, would go on to use a null
    // window.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The window has no menu bar of its own; the application's Settings key works in front of it too.
    auto* settings = new QAction(window_);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setShortcutContext(Qt::WindowShortcut);
    // The service is looked up when the key is pressed, so it may be installed after this window
    // is made.
    connect(settings, &QAction::triggered, this, [] {
        if (windowServices().showSettings) {
            windowServices().showSettings();
        }
    });
    // Being the action's parent is not enough: Qt honours the shortcut only once the action is
    // added to a widget.
    window_->addAction(settings);

    const auto& saved = AppStateStore::shared().state().diskUsageWindowFrame;
    // A missing or unusable frame leads to the default place. The check must come before
    // restoring, since the saved text may describe a screen that is no longer connected.
    if (saved && savedFrameUsable(*saved, currentScreenAreas())) {
        restoreFrame(*window_, *saved);
        // A size alone, saved where a Wayland compositor placed the window, tells no place.
        if (!WindowFrame::parse(*saved)) {
            centreOnScreen(*window_);
        }
    } else {
        window_->placeAtDefault();
    }
    keepFrameOnScreen(*window_);
    connect(window_, &DiskUsageWindow::frameChanged, this, &DiskUsageWindowController::storeFrame);

    // The observer holds this weak pointer instead of the controller. The view is touched only in
    // the queued call, which runs on the application object's thread; the window may have been
    // deleted between the notice and that call, so the pointer is tested there.
    QPointer<DiskUsageWindow> window = window_;
    volumeObservation_ = core::VolumeMonitor::shared().observe([window](std::vector<core::VolumeInfo>) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window] {
                if (window) {
                    window->view()->volumesMountedOrUnmounted();
                }
            },
            Qt::QueuedConnection);
    });
}

void DiskUsageWindowController::show(const std::optional<std::string>& initialPath,
                                     const std::optional<std::string>& selectingDiskOf, OpenInPane onOpenInPane)
{
    onOpenInPane_ = std::move(onOpenInPane);
    Log::info(LogCategory::diskUsage, "Disk usage window opened", LogParams{{"initialPath", initialPath.value_or("")}});
    // On a first show the path is used twice: the model is constructed with it, and then asked to
    // show it below like on later calls.
    if (!model_) {
        makeWindow(initialPath);
    }
    // Both are started, not awaited: the window is on screen before the path is shown.
    if (initialPath) {
        // A path wins over a disk: with both given, selectingDiskOf is ignored. With neither, the
        // window comes forward with its target unchanged.
        model_->show(*initialPath);
    } else if (selectingDiskOf) {
        model_->selectContaining(*selectingDiskOf);
    }
    if (window_->isMinimized()) {
        // Clears the minimized bit alone, so a window that was maximized before comes back
        // maximized.
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Placed before it showed, the window told no move the frame could be kept from.
    storeFrame();
}

void DiskUsageWindowController::storeFrame()
{
    // Moves made while the window is hidden, such as its placement in makeWindow, are not
    // recorded.
    if (!window_ || !window_->isVisible()) {
        return;
    }
    auto frame = savedFrame(*window_);
    // Showing a window that has not moved ends here, without a state update.
    if (AppStateStore::shared().state().diskUsageWindowFrame == frame) {
        return;
    }
    AppStateStore::shared().update([&](AppState& state) { state.diskUsageWindowFrame = frame; });
}

void installDiskUsageWindow()
{
    windowServices().showDiskUsage = [](const std::optional<std::string>& initialPath,
                                        const std::optional<std::string>& selectingDiskOf,
                                        std::function<void(const std::string&)> onOpenInPane) {
        // The controller is created by the first call of this function, not by installing it.
        DiskUsageWindowController::shared().show(initialPath, selectingDiskOf, std::move(onOpenInPane));
    };
}

} // namespace sorvel::app
