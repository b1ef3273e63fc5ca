/*
 * Decides when the transfers window opens and closes by itself, where it stands and how tall it
 * is. Operations report their start, end and problems; these lead to a delayed or immediate
 * show(), or to a closing timer that looks at all listed records again when it fires. The first
 * show() builds the view, whose measured heights then feed fitToContent() through fitSoon_. The
 * window only reports events as signals, and the controller interprets them: fitting_ and
 * expectedSize_ tell its own resizing from the user's, and keyboardOwner_ tells an activation
 * nobody asked for from a wanted one. The window is hidden on closing, never rebuilt, so its view
 * and geometry last from one opening to the next.
 */
#include "Sorvel/Transfers/TransferWindowController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/TransferWindowGeometry.h"
#include "Sorvel/Transfers/TransferWindowView.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Widgets/CloseShortcut.h"
#include "Sorvel/Window/WindowActivation.h"
#include "Sorvel/Window/WindowFrameRestoration.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Qt's timers run on the monotonic clock, which stops while the machine sleeps; a wait of a second
// across a suspend makes no difference to a window that opens or closes.
class EventLoopTimers : public TransferTimers {
public:
    Id after(double seconds, std::function<void()> fire) override
    {
        // Counting starts at 1, so 0 is never the id of a timer.
        const Id id = ++next_;
        auto* timer = new QTimer(&owner_);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, &owner_, [this, id, fire = std::move(fire)] {
            // The entry goes first, so `fire` may start or cancel timers freely and its own id is
            // already unknown. The timer is deleted later rather than here, because the function
            // being run lives in its connection.
            cancel(id);
            fire();
        });
        timer->start(static_cast<int>(std::lround(seconds * 1000)));
        timers_[id] = timer;
        return id;
    }
    void cancel(Id id) override
    {
        // An id that has fired or was cancelled before is no longer found, and nothing happens;
        // callers need not keep track.
        auto entry = timers_.find(id);
        if (entry == timers_.end()) {
            return;
        }
        entry->second->stop();
        entry->second->deleteLater();
        timers_.erase(entry);
    }

private:
    // Owns the timers as their parent; the map merely finds them by id.
    QObject owner_;
    std::unordered_map<Id, QTimer*> timers_;
    Id next_ = 0;
};

bool setting(const char* key)
{
    // Read afresh at each call, so a changed setting counts from the next decision on, even for a
    // closing already scheduled.
    return SettingsStore::standard().boolValue(key);
}

// The band across a browser window from its frame's top to the bottom of its menu bar and toolbar, in
// the screen's coordinates.
QRectF menusOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    // Starts at the top of the content, so without visible bars the band is just the title bar.
    // With a frame from 100, content from 130 and a toolbar ending at 195, the band is 95 high.
    int bottom = window.geometry().top();
    const auto reach = [&](const QWidget* bar) {
        if (bar->isVisible()) {
            bottom = std::max(bottom, bar->mapToGlobal(QPoint(0, bar->height())).y());
        }
    };
    for (const auto* bar : window.findChildren<QMenuBar*>()) {
        reach(bar);
    }
    for (const auto* bar : window.findChildren<QToolBar*>()) {
        reach(bar);
    }
    return QRectF(frame.left(), frame.top(), frame.width(), bottom - frame.top());
}

} // namespace

std::unique_ptr<TransferTimers> TransferTimers::eventLoop()
{
    return std::make_unique<EventLoopTimers>();
}

// ---- The window

TransferWindow::TransferWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("transfers"));
    setWindowTitle(L("Transfers"));
    setMinimumSize(TransferWindowGeometry::minimumContentSize.toSize());
    resize(TransferWindowGeometry::defaultContentSize.toSize());
    // The automatic opening must not take the keyboard from the window the user types in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing must only hide the window: the controller goes on using it and the view inside it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    closeWithCtrlW(this);
    closeWithEscape(this);
}

// Runs for a real close only. The automatic closing calls hide(), which sends no close event, so
// it never passes for the user's doing.
void TransferWindow::closeEvent(QCloseEvent* event)
{
    emit closedByUser();
    QWidget::closeEvent(event);
}

void TransferWindow::enterEvent(QEnterEvent* event)
{
    pointerInside_ = true;
    QWidget::enterEvent(event);
}

void TransferWindow::leaveEvent(QEvent* event)
{
    // Cleared before the signal: the controller answers at once by trying to close, and would find
    // the pointer still inside and go on waiting.
    pointerInside_ = false;
    emit pointerLeft();
    QWidget::leaveEvent(event);
}

void TransferWindow::hideEvent(QHideEvent* event)
{
    // A hidden window gets no leave event; it gets an enter event when it shows under the pointer.
    pointerInside_ = false;
    QWidget::hideEvent(event);
}

void TransferWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes for losing the activation as well as for gaining it; only the gain is
    // reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        emit activated();
    }
}

void TransferWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Sent for resizing by the program as well as by hand; the controller tells the two apart.
    emit resized();
}

void TransferWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit moved();
}

// ---- The controller

TransferWindowController& TransferWindowController::shared()
{
    // Made on first use, which needs the application object to exist as it creates a widget, and
    // never deleted.
    static auto* controller = new TransferWindowController(OperationCenter::shared());
    return *controller;
}

TransferWindowController::TransferWindowController(OperationCenter& center,
                                                   std::unique_ptr<TransferTimers> timers, QObject* parent)
    : QObject(parent), center_(center), timers_(std::move(timers)), window_(new TransferWindow)
{
    connect(window_, &TransferWindow::closedByUser, this, &TransferWindowController::windowClosedByUser);
    connect(window_, &TransferWindow::pointerLeft, this, &TransferWindowController::pointerLeft);
    connect(window_, &TransferWindow::resized, this, &TransferWindowController::windowResized);
    connect(window_, &TransferWindow::moved, this, &TransferWindowController::windowMoved);
    connect(window_, &TransferWindow::activated, this, &TransferWindowController::windowActivated);
    // Kept as a replaceable function; referenceWindow() takes an empty one as no windows.
    browserWindows = [] {
        std::vector<QWidget*> windows;
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<BrowserWindow*>(widget) != nullptr && widget->isVisible()) {
                windows.push_back(widget);
            }
        }
        return windows;
    };
}

TransferWindowController::~TransferWindowController()
{
    // The waiting functions hold `this`, so none may fire once the controller is gone.
    for (const auto& [id, timer] : autoOpen_) {
        timers_->cancel(timer);
    }
    if (autoClose_) {
        timers_->cancel(*autoClose_);
    }
    if (keyboardReturn_) {
        timers_->cancel(*keyboardReturn_);
    }
    // The window has no parent that would delete it.
    delete window_.data();
}

bool TransferWindowController::isVisible() const
{
    return window_ && window_->isVisible();
}

// ---- Opening

void TransferWindowController::operationStarted(OperationRecord& record, bool immediately)
{
    // Comes before the setting is asked: even with automatic opening off, a window that is open
    // stays open for the new work.
    cancelAutoClose();
    if (!setting(SettingsKey::transferWindowAutoOpen)) {
        return;
    }
    if (immediately) {
        show(false);
        return;
    }
    // A second start of the same record replaces the pending opening; the old one fires into nothing.
    const QUuid id = record.id();
    // The record may be deleted while the timer waits; the guarded pointer then reads null and
    // nothing opens.
    QPointer<OperationRecord> held(&record);
    autoOpen_[id] = timers_->after(autoOpenDelay, [this, id, held] {
        autoOpen_.erase(id);
        if (!held || held->state() != OperationRecord::State::running) {
            return;
        }
        // A window already open is left as it is; show() would raise it over the others.
        if (!isVisible()) {
            show(false);
        }
    });
}

void TransferWindowController::operationFinished(OperationRecord& record)
{
    // An operation that ends within the delay without problems never makes the window flash up.
    if (auto pending = autoOpen_.find(record.id()); pending != autoOpen_.end()) {
        timers_->cancel(pending->second);
        autoOpen_.erase(pending);
    }
    // Problems open the window whatever the setting for automatic opening says, and no closing is
    // scheduled. A closing scheduled earlier does no harm: it finds the record with its problems
    // and gives up.
    if (record.hasProblems()) {
        if (!isVisible()) {
            show(false);
        }
        return;
    }
    scheduleAutoClose();
}

void TransferWindowController::problemReported(OperationRecord& record)
{
    if (isVisible()) {
        return;
    }
    // With automatic opening off, a problem in a running operation does not open the window;
    // operationFinished() does so at the end if the record still has problems.
    if (!setting(SettingsKey::transferWindowAutoOpen) && record.state() == OperationRecord::State::running) {
        return;
    }
    show(false);
}

void TransferWindowController::requestCriticalAttention()
{
    // A duration of 0 keeps the alert up until the window becomes active.
    QApplication::alert(window_, 0);
}

void TransferWindowController::show(bool activate)
{
    cancelAutoClose();
    const auto& policy = WindowActivation::keyboardPolicy();
    // Holds back only an unasked opening from hidden, and only where the display can neither show
    // a window without activating it nor return the keyboard afterwards. The flag makes the log
    // mention it once until the window is really shown.
    if (!activate && !isVisible() && !policy.showsWithoutActivating && !policy.handsKeyboardBack) {
        // Shown now, it would keep the keyboard the user types into: it waits for the toolbar's
        // operations button or Window ▸ Transfers.
        if (!std::exchange(waitingToBeAsked_, true)) {
            Log::info(LogCategory::ui, "Transfers window waits until asked");
        }
        return;
    }
    waitingToBeAsked_ = false;
    if (view_ == nullptr) {
        view_ = new TransferWindowView(center_, window_);
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(view_);
        connect(view_, &TransferWindowView::cardsMeasured, this, &TransferWindowController::measuredCards);
        connect(view_, &TransferWindowView::footerMeasured, this, &TransferWindowController::measuredFooter);
        // What the view measured while it was made.
        measuredCards(std::max(0.0, view_->cardsHeight()));
        measuredFooter(std::max(0.0, view_->footerHeight()));
        // Only when the view is made: later openings start from the geometry the window still has.
        applySavedFrame();
    }
    if (!isVisible()) {
        // Each opening gets the full number of waits for its frame.
        framingWaits_ = 0;
        // First the screen, then the menus: the second step compares the window with the menus on
        // that screen. Both come before show(), so the window does not jump in view.
        placeOnActiveScreen();
        keepClearOfMenus();
        Log::info(LogCategory::ui, "Transfers window shown",
                  LogParams{{"activate", activate ? "true" : "false"}});
        if (!activate && !policy.showsWithoutActivating) {
            // The keyboard's owner, an open question before any window: it keeps the keyboard.
            QWidget* owner = SheetPresenter::openSheet();
            if (owner == nullptr && QApplication::activeWindow() != window_.data()) {
                owner = QApplication::activeWindow();
            }
            keyboardOwner_ = owner;
            // An earlier opening's timer would otherwise forget the new owner too soon.
            if (keyboardReturn_) {
                timers_->cancel(*keyboardReturn_);
            }
            // Only an activation within this time counts as the window system's own. Later the
            // owner is forgotten, and a click into the window keeps the keyboard there.
            keyboardReturn_ = timers_->after(keyboardReturnWindow, [this] {
                keyboardReturn_.reset();
                keyboardOwner_ = nullptr;
            });
        }
    }
    if (activate) {
        // The user wants the keyboard here, so windowActivated() must find nobody to give it back
        // to.
        keyboardOwner_ = nullptr;
    }
    // Has to be set before show(), which is when Qt reads it.
    window_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    // Asked for, a minimised window comes back: showing it alone leaves it in the task bar.
    if (activate && window_->isMinimized()) {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    }
    window_->show();
    window_->raise();
    if (activate) {
        window_->activateWindow();
    }
    // Asked for at every showing, since the screen or the menus may differ although the measured
    // heights do not.
    fitSoon_.request();
}

void TransferWindowController::applySavedFrame()
{
    const auto& saved = AppStateStore::shared().state().transferWindowFrame;
    const bool usable = saved && TransferWindowGeometry::savedFrameUsable(*saved, currentScreenAreas());
    // A size saved where the position was unknown (under Wayland) tells no place: on a display where
    // the program places its windows, the window opens centred at that size, not at the screen's corner.
    if (usable && (WindowFrame::parse(*saved) || !windowsCanBePlaced())) {
        // Without an expected size windowResized() takes no resize for the user's. The size that
        // results from restoring becomes the expected one afterwards.
        expectedSize_.reset();
        restoreFrame(*window_, *saved);
        expectedSize_ = window_->size();
        return;
    }
    // A saved size is raised to the minimum in each direction separately: 300 × 900 with a minimum
    // of 360 × 200 becomes 360 × 900.
    const QSize size = usable ? WindowFrame::savedSize(*saved)->toSize().expandedTo(window_->minimumSize())
                              : TransferWindowGeometry::defaultContentSize.toSize();
    QRect frame(QPoint(0, 0), size);
    if (auto* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    setFrame(frame);
}

// The corner goes to move(), which places the frame, the size to resize(), which sizes the content
// without its title bar. Callers have to pass a content size.
void TransferWindowController::setFrame(const QRect& frame)
{
    // Resize events sent during the call are covered by fitting_, those that come later by
    // matching expectedSize_. The former value is put back rather than false, so a call within
    // another fit does not end that fit's cover.
    const bool wasFitting = std::exchange(fitting_, true);
    expectedSize_ = frame.size();
    window_->resize(frame.size());
    if (windowsCanBePlaced()) {
        window_->move(frame.topLeft());
    }
    fitting_ = wasFitting;
}

// The active browser window wins, otherwise the first visible one that browserWindows names. Null
// means there is nothing to go by, and the placing functions then leave the window where it is.
QWidget* TransferWindowController::referenceWindow() const
{
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != window_.data() && qobject_cast<BrowserWindow*>(active->window()) != nullptr) {
        return active->window();
    }
    for (auto* candidate : browserWindows ? browserWindows() : std::vector<QWidget*>{}) {
        if (candidate != window_.data() && candidate->isVisible()) {
            return candidate;
        }
    }
    return nullptr;
}

QRectF TransferWindowController::referenceMenus() const
{
    QWidget* reference = referenceWindow();
    return reference != nullptr ? menusOf(*reference) : QRectF();
}

void TransferWindowController::keepClearOfMenus()
{
    QWidget* reference = referenceWindow();
    if (reference == nullptr || reference->screen() == nullptr || !windowsCanBePlaced()) {
        return;
    }
    const QRectF frame(window_->frameGeometry());
    // clearOfMenus() works with whole frames, so the title bar is added to the minimum height here
    // and taken off the result below: a placed frame 530 high with a 30 high title bar leaves 500
    // for the content.
    const double titleBar = frame.height() - window_->height();
    const QRectF placed =
        TransferWindowGeometry::clearOfMenus(frame, menusOf(*reference), QRectF(reference->screen()->availableGeometry()),
                                             TransferWindowGeometry::minimumContentSize.height() + titleBar);
    if (placed == frame) {
        return;
    }
    setFrame(QRect(placed.topLeft().toPoint(),
                   QSize(window_->width(), static_cast<int>(std::lround(placed.height() - titleBar)))));
    Log::info(LogCategory::ui, "Transfers window moved off the main window's menus",
              LogParams{{"frame", WindowFrame::logText(placed)}});
}

void TransferWindowController::placeOnActiveScreen()
{
    QWidget* reference = referenceWindow();
    if (reference == nullptr || !windowsCanBePlaced()) {
        return;
    }
    QScreen* screen = reference->screen();
    if (screen == nullptr) {
        return;
    }
    auto screens = currentScreenAreas();
    const auto all = QGuiApplication::screens();
    // The index is found in Qt's list but used on `screens`, so currentScreenAreas() must keep the
    // same order.
    auto index =
        static_cast<std::size_t>(std::distance(all.begin(), std::find(all.begin(), all.end(), screen)));
    auto placed = TransferWindowGeometry::placementOnScreen(QRectF(window_->geometry()), screens, index);
    // No placement means that the window stays where it is.
    if (!placed) {
        return;
    }
    setFrame(placed->toRect());
    Log::info(LogCategory::ui, "Transfers window moved to the active screen",
              LogParams{{"screen", screen->name().toStdString()}, {"frame", WindowFrame::logText(*placed)}});
}

// ---- Fitting

void TransferWindowController::measuredCards(double height)
{
    Log::debug(LogCategory::ui, "Transfers cards measured",
               LogParams{{"height", std::to_string(static_cast<long long>(height))}});
    // Stored only; the fit is requested instead of run inside the view's signal, and reads
    // whichever heights are the latest by then.
    cardsHeight_ = height;
    fitSoon_.request();
}

void TransferWindowController::measuredFooter(double height)
{
    footerHeight_ = height;
    fitSoon_.request();
}

void TransferWindowController::measuredNotice(double height)
{
    noticeHeight_ = height;
    fitSoon_.request();
}

bool TransferWindowController::awaitingFrame() const
{
    // Equal frame and content mean that no decoration is known for this window. That counts as
    // waiting only if the main window has one; where windows carry no decoration at all, both are
    // equal and the fit goes ahead.
    if (!windowsCanBePlaced() || !window_->isVisible() || window_->frameGeometry() != window_->geometry()) {
        return false;
    }
    QWidget* reference = referenceWindow();
    return reference != nullptr && reference->frameGeometry() != reference->geometry();
}

void TransferWindowController::fitToContent()
{
    // A size chosen by hand is respected until the user closes the window. A footer height of 0
    // means it has not been measured, and a fit would come out too short.
    if (!window_ || view_ == nullptr || userSized_ || footerHeight_ <= 0) {
        return;
    }
    // Just shown, the window may not be framed by the window manager yet, which frames the main
    // window: its frame is not known, and a move now would place its content, not its frame, where
    // asked. The fit waits a little for the frame.
    if (awaitingFrame() && framingWaits_ < maximumFramingWaits) {
        // The number of waits is limited: if no frame ever comes, the fit is made with what is
        // known.
        ++framingWaits_;
        QTimer::singleShot(framingWait, this, [this] { fitSoon_.request(); });
        return;
    }
    QScreen* screen = window_->screen() != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect frame = window_->frameGeometry();
    const QRect content = window_->geometry();
    // The heights measured are content heights while the screen and the menus limit the frame. A
    // frame of 630 around a content of 600 gives 30, the amount to convert by in both directions.
    const double titleBar = frame.height() - content.height();
    const double target = TransferWindowGeometry::fittedContentHeight(
        cardsHeight_, footerHeight_, noticeHeight_, visible.height(), titleBar);
    const double current = content.height();
    // Growing, it never climbs over the main window's menus: short of room below them it ends at the
    // screen's bottom, its cards scrolling. Where it keeps its height, a frame that reaches below the
    // screen (one saved on another screen) comes up the same way, and its whole frame then lies on the
    // screen. (Where the program does not place its windows, their place is unknown.)
    const double wanted = std::abs(current - target) <= 1 ? current : target;
    const bool placed = windowsCanBePlaced();
    // Where the position is unknown, a value far above any screen takes the upper limit away.
    const double highest =
        placed ? TransferWindowGeometry::highestTop(QRectF(frame), referenceMenus(), QRectF(visible)) : -1e9;
    QRect next = TransferWindowGeometry::fittedFrame(QRectF(frame), current, wanted, QRectF(visible), highest)
                     .toRect();
    if (placed && visible.isValid()) {
        // The minimum is given as a frame size too, with the decoration added to the content's
        // minimum.
        next = frameOnScreen(next, visible, window_->minimumSize() + (frame.size() - content.size()));
    }
    // Back from the frame to the content, which is what resize() takes; the width loses the side
    // borders in the same way.
    const int height = next.height() - static_cast<int>(titleBar);
    const QSize size(next.width() - (frame.width() - content.width()), height);
    // Ends a fit that would change nothing, with one pixel of tolerance in height for rounding.
    // Repeated measurements thus neither move the window nor fill the log.
    if (std::abs(height - current) <= 1 && size.width() == content.width() &&
        (!placed || next.topLeft() == frame.topLeft())) {
        return;
    }
    Log::info(LogCategory::ui, "Transfers window fitted to its content",
              LogParams{{"cards", std::to_string(static_cast<long long>(cardsHeight_))},
                        {"footer", std::to_string(static_cast<long long>(footerHeight_))},
                        {"notice", std::to_string(static_cast<long long>(noticeHeight_))},
                        {"from", std::to_string(static_cast<long long>(current))},
                        {"to", std::to_string(height)},
                        {"frame", WindowFrame::logText(QRectF(next))}});
    // move() places the frame; resize() sizes the content.
    const bool wasFitting = std::exchange(fitting_, true);
    // Set before resizing, so that the resize events find the size they bring already expected.
    expectedSize_ = size;
    window_->resize(size);
    if (placed && next.topLeft() != frame.topLeft()) {
        window_->move(next.topLeft());
    }
    fitting_ = wasFitting;
}

// ---- Closing

void TransferWindowController::cancelAutoClose()
{
    // Calls off both stages of closing: the running delay, and the wait for the pointer that may
    // follow it.
    if (autoClose_) {
        timers_->cancel(*autoClose_);
        autoClose_.reset();
    }
    waitingForPointer_ = false;
}

void TransferWindowController::scheduleAutoClose()
{
    if (!setting(SettingsKey::transferWindowAutoClose) || !isVisible()) {
        return;
    }
    // The delay starts over, so after several operations in a row it counts from the last one that
    // ended well.
    cancelAutoClose();
    autoClose_ = timers_->after(autoCloseDelay, [this] {
        autoClose_.reset();
        closeIfAllWentWell();
    });
}

void TransferWindowController::closeIfAllWentWell()
{
    // Asked again although scheduleAutoClose() did: setting and window may have changed during the
    // delay, and pointerLeft() comes here without any timer.
    if (!setting(SettingsKey::transferWindowAutoClose) || !isVisible()) {
        return;
    }
    const auto records = listedTransferRecords(center_);
    for (auto* record : records) {
        // One running or troubled record keeps the window open. A running one gets a new chance to
        // close it through operationFinished().
        if (record->state() == OperationRecord::State::running || record->hasProblems()) {
            return;
        }
    }
    // The window does not vanish under the pointer. The flag hands the closing over to
    // pointerLeft(), which tries again with all the checks.
    if (window_->pointerInside()) {
        if (waitingForPointer_) {
            return;
        }
        waitingForPointer_ = true;
        Log::info(LogCategory::ui, "Transfers window closes once the pointer leaves it");
        return;
    }
    // All of these ended without problems, so they are put away with the window. Closing by hand
    // leaves the records as they are.
    for (auto* record : records) {
        record->setHiddenInTransfersWindow(true);
    }
    Log::info(LogCategory::ui, "Transfers window closed automatically");
    // As this is no close event, userSized_ stays set, and a height chosen by hand survives an
    // automatic closing.
    window_->hide();
}

void TransferWindowController::pointerLeft()
{
    if (!waitingForPointer_) {
        return;
    }
    // Cleared first, so the new attempt can set it again if the pointer has come back in the
    // meantime.
    waitingForPointer_ = false;
    closeIfAllWentWell();
}

// ---- What the window system did

void TransferWindowController::windowActivated()
{
    // Taken out before use, so the keyboard goes back once only; the next activation is the user's
    // and stands. An owner deleted or hidden since then gets nothing.
    QPointer<QWidget> owner = std::exchange(keyboardOwner_, nullptr);
    if (!owner || !owner->isVisible()) {
        return;
    }
    owner->activateWindow();
    Log::info(LogCategory::ui, "Keyboard given back from the transfers window");
}

void TransferWindowController::windowResized()
{
    // By hand means: visible, outside the controller's own resizing, and different from the size
    // it last set. With 420 × 300 expected, a drag to 420 × 500 sets userSized_ and stops further
    // fits.
    if (!fitting_ && window_->isVisible() && expectedSize_ && window_->size() != *expectedSize_ &&
        !userSized_) {
        userSized_ = true;
        Log::info(LogCategory::ui, "Transfers window resized by hand");
    }
    // The saved frame includes the size, so a resize is stored the same way as a move.
    windowMoved();
}

void TransferWindowController::windowMoved()
{
    // Until the view is made the window has merely its default size, which must not replace the
    // frame saved last time.
    if (view_ == nullptr) {
        return;
    }
    auto frame = savedFrame(*window_);
    // Moving a window brings a stream of events; the store is updated only when the frame differs.
    if (AppStateStore::shared().state().transferWindowFrame == frame) {
        return;
    }
    AppStateStore::shared().update([&](AppState& state) { state.transferWindowFrame = frame; });
}

void TransferWindowController::windowClosedByUser()
{
    // The next opening fits itself to the content again.
    userSized_ = false;
    waitingForPointer_ = false;
    long long running = 0;
    for (auto* record : center_.records()) {
        // Records without a kind are not counted. The number is only for the log: closing the
        // window stops no operation.
        running += record->kind() && record->state() == OperationRecord::State::running ? 1 : 0;
    }
    Log::info(LogCategory::ui, "Transfers window closed", LogParams{{"running", std::to_string(running)}});
}

} // namespace sorvel::app
