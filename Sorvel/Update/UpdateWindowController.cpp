/*
 * Keeps a single top-level window alive and gives it a fresh content view for each offer. The
 * constructor builds the window empty; show() then puts in the view, fixes the window's size to
 * it, centres it and brings it to the front. The view reports its dismissal through a callback,
 * which cancels the installation in the manager before the window closes.
 */
#include "Sorvel/Update/UpdateWindowController.h"

#include <algorithm>

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "Sorvel/State/Localization.h"
#include "Sorvel/Update/UpdateAvailableView.h"
#include "Sorvel/Update/UpdateManager.h"
#include "Sorvel/Widgets/CloseShortcut.h"

namespace sorvel::app {

UpdateWindowController& UpdateWindowController::shared()
{
    // Never deleted, because a static object holding a widget would be destroyed after main
    // returns, when the QApplication may already be gone.
    static auto* controller = new UpdateWindowController(UpdateManager::shared());
    return *controller;
}

UpdateWindowController::UpdateWindowController(UpdateManager& manager, QObject* parent)
    : QObject(parent), manager_(manager)
{
    // Titled and closable; neither resized nor minimised.
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint |
                                                     Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setWindowTitle(L("Software Update"));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    window_->resize(windowWidth, windowHeight);
    closeWithCtrlW(window_.get());
}

UpdateWindowController::~UpdateWindowController() = default;

UpdateAvailableView* UpdateWindowController::view() const
{
    return view_;
}

void UpdateWindowController::show(const update::UpdateManifest& manifest)
{
    if (!window_) {
        return;
    }
    auto* view =
        new UpdateAvailableView(manifest, manager_, [guard = QPointer<UpdateWindowController>(this)] {
            if (!guard) {
                return;
            }
            guard->manager_.cancelInstall();
            if (guard->window_) {
                // This only hides the window, as it has no delete-on-close attribute, so the next
                // show() can use it again.
                guard->window_->close();
            }
        });
    view->setMinimumHeight(windowHeight);
    auto* layout = window_->layout();
    if (view_) {
        layout->removeWidget(view_);
        delete view_.data();
    }
    view_ = view;
    layout->addWidget(view);
    // The content's own size, set at once, so that the window is placed by it.
    const auto content = view->sizeHint().expandedTo(QSize(windowWidth, windowHeight));
    window_->setFixedSize(content);

    auto* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const auto margins = window_->frameGeometry().size() - window_->geometry().size();
        // move() places the outer frame, so the title bar counts: with margins of 0 by 28, content
        // of 480 by 360 is centred as 480 by 388.
        QRect frame(QPoint(), content + margins);
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace sorvel::app
