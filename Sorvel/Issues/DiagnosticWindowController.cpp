/*
 * Opens a top-level window over a diagnostic model and its view, and keeps a process-wide list of
 * the controllers whose windows are open. The window is the root of ownership: model, view, layout
 * and controller are its children and go when it is deleted on close. A controller is taken off
 * the list at the accepted close event and again in its destructor, where the second removal finds
 * nothing if the first has run. The list has no lock, so all of this belongs to the main thread.
 */
#include "Sorvel/Issues/DiagnosticWindowController.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "Sorvel/Issues/DiagnosticModel.h"
#include "Sorvel/Issues/DiagnosticView.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/CloseShortcut.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

std::vector<DiagnosticWindowController*>& openList()
{
    static std::vector<DiagnosticWindowController*> open;
    return open;
}

// The window leaves the list when it closes; it is deleted on the next turn of the event loop.
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(DiagnosticWindowController* controller) : QObject(controller), controller_(controller) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && event->isAccepted()) {
            auto& open = openList();
            open.erase(std::remove(open.begin(), open.end(), controller_), open.end());
        }
        // The base answers false, so the close event goes on to the window.
        return QObject::eventFilter(watched, event);
    }

private:
    DiagnosticWindowController* controller_;
};

// Tries the given widget, then the active window, then the primary screen. The answer can be null
// when there is no screen, so the caller checks it.
QScreen* screenNear(QWidget* near)
{
    if (near == nullptr) {
        near = QApplication::activeWindow();
    }
    if (near != nullptr && near->screen() != nullptr) {
        return near->screen();
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

DiagnosticWindowController* DiagnosticWindowController::show(const std::string& path,
                                                             core::WriteOperation operation,
                                                             bool focusProcesses, QWidget* near)
{
    Log::info(LogCategory::diagnostics, "Diagnostic window",
              LogParams{{"path", path},
                        {"operation", std::string(core::rawValue(operation))},
                        {"processes", focusProcesses ? "true" : "false"}});
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(L("Diagnostic — %@", DisplayText::sanitized(RemotePath::lastComponent(path))));
    auto* model = new DiagnosticModel(path, operation, focusProcesses, window);
    auto* view = new DiagnosticView(*model, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->resize(windowWidth, windowHeight);
    closeWithCtrlW(window);

    auto* controller = new DiagnosticWindowController(window, model, view);
    openList().push_back(controller);
    window->installEventFilter(new CloseWatcher(controller));

    if (auto* screen = screenNear(near)) {
        // With 1920×1080 available from the origin and no frame margins, a 620×560 window lands at
        // (650, 260).
        auto frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    model->run();
    return controller;
}

const std::vector<DiagnosticWindowController*>& DiagnosticWindowController::openControllers()
{
    return openList();
}

// Parented to the window and borrowing all three pointers. The destructor must not touch the model
// or the view: as sibling children they may already be gone.
DiagnosticWindowController::DiagnosticWindowController(QWidget* window, DiagnosticModel* model,
                                                       DiagnosticView* view)
    : QObject(window), window_(window), model_(model), view_(view)
{
}

DiagnosticWindowController::~DiagnosticWindowController()
{
    // Covers a window that is deleted without having been closed, which would otherwise leave a
    // dangling pointer in the list.
    auto& open = openList();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

} // namespace sorvel::app
