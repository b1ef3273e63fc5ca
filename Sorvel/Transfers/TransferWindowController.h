// The one transfers window of the program and the decisions of when it shows and hides: it opens by
// itself, without taking the keyboard, 0.6 s after an operation starts (at once for a drag out of the
// program or a problem), and orders itself out 1.5 s after everything went well, once the pointer
// has left it, hiding the records it listed. It fits its height to its content until the user sizes
// it by hand, comes onto the screen of the user's window, and keeps its frame in the application
// state. The operation centre reaches it through TransferWindowHooks.
//
// On X11 the window is shown without activation and placed by the program; on Wayland the compositor
// places it and only its size is restored, and the compositor gives the keyboard to every window it
// shows: there the keyboard goes back at once to the window that had it (an open question first), or,
// where the compositor lets no program do that, the window waits until the user asks for it instead of
// opening by itself. Whether the pointer is inside is known from the window's own enter and leave
// events, which every platform gives (a Wayland client never learns where the pointer is outside its
// windows). The user's close is the window's close event; the automatic close only hides it. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Transfers/NextTurn.h"
#include "SorvelBase/Model/Coding/UuidText.h"

namespace sorvel::app {

class OperationCenter;
class OperationRecord;
class TransferWindowView;

// The delays of the automatic opening and closing. The program's run on timers of the event loop;
// tests run on a clock of their own that they advance by hand.
class TransferTimers {
public:
    using Id = std::uint64_t;
    virtual ~TransferTimers() = default;
    // Calls `fire` once, `seconds` from now, unless cancelled first.
    virtual Id after(double seconds, std::function<void()> fire) = 0;
    virtual void cancel(Id id) = 0;

    static std::unique_ptr<TransferTimers> eventLoop();
};

// The top-level window; it tells its controller what the window system does to it.
class TransferWindow : public QWidget {
    Q_OBJECT

public:
    explicit TransferWindow(QWidget* parent = nullptr);

    // Between the window's enter and leave events (or its hiding).
    bool pointerInside() const { return pointerInside_; }

signals:
    void closedByUser();
    void pointerLeft();
    void resized();
    void moved();
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool pointerInside_ = false;
};

class TransferWindowController : public QObject, public TransferWindowHooks {
    Q_OBJECT

public:
    static constexpr double autoOpenDelay = 0.6;
    static constexpr double autoCloseDelay = 1.5;

    // The program's controller; made at first use over the shared operation centre.
    static TransferWindowController& shared();

    explicit TransferWindowController(OperationCenter& center,
                                      std::unique_ptr<TransferTimers> timers = TransferTimers::eventLoop(),
                                      QObject* parent = nullptr);
    ~TransferWindowController() override;

    // The user's browser windows, front to back: the window to follow onto its screen when the key
    // window is none of them. All visible browser windows, unordered, until the start-up sets it.
    std::function<std::vector<QWidget*>()> browserWindows;

    // ---- TransferWindowHooks
    void show(bool activate) override;
    void operationStarted(OperationRecord& record, bool immediately) override;
    void operationFinished(OperationRecord& record) override;
    void problemReported(OperationRecord& record) override;
    void requestCriticalAttention() override;

    // The menu's Window ▸ Transfers.
    void showTransfers() { show(true); }

    // Heights the content measured; each queues one fit for the turn of the event loop.
    void measuredCards(double height);
    void measuredFooter(double height);
    void measuredNotice(double height);

    TransferWindow& window() { return *window_; }
    // The content, once the window was first shown.
    TransferWindowView* view() const { return view_; }
    bool isVisible() const;
    bool userSized() const { return userSized_; }
    // Whether the automatic close waits for the pointer to leave the window.
    bool waitingForPointer() const { return waitingForPointer_; }
    // Whether an automatic opening was held back until the user asks for the window.
    bool waitingToBeAsked() const { return waitingToBeAsked_; }

    // How long after an automatic opening the window that had the keyboard is given it back once the
    // desktop activates the transfers window.
    static constexpr double keyboardReturnWindow = 1.0;

private:
    void fitToContent();
    void cancelAutoClose();
    void scheduleAutoClose();
    void closeIfAllWentWell();
    void pointerLeft();
    void windowActivated();
    void placeOnActiveScreen();
    // The browser window the user works in: the active one, else the first shown; none without one.
    QWidget* referenceWindow() const;
    // That window's title bar, menu bar and toolbar, which this window never covers; empty without one.
    QRectF referenceMenus() const;
    void keepClearOfMenus();
    // Whether the window shows without the frame the window manager gives the main window.
    bool awaitingFrame() const;
    void applySavedFrame();
    void windowResized();
    void windowMoved();
    void windowClosedByUser();
    // Changes the window's frame without that counting as the user's.
    void setFrame(const QRect& frame);

    OperationCenter& center_;
    std::unique_ptr<TransferTimers> timers_;
    QPointer<TransferWindow> window_;
    TransferWindowView* view_ = nullptr;
    std::unordered_map<QUuid, TransferTimers::Id> autoOpen_;
    std::optional<TransferTimers::Id> autoClose_;
    double cardsHeight_ = 0;
    double footerHeight_ = 0;
    double noticeHeight_ = 0;
    NextTurn fitSoon_{this, [this] { fitToContent(); }};
    bool userSized_ = false;
    bool fitting_ = false;
    bool waitingForPointer_ = false;
    bool waitingToBeAsked_ = false;
    // The window to give the keyboard back to when the desktop activates this one after it showed by
    // itself, until the return window is over.
    QPointer<QWidget> keyboardOwner_;
    std::optional<TransferTimers::Id> keyboardReturn_;
    // The size the program last gave the window: a resize to any other size while it shows is the user's.
    std::optional<QSize> expectedSize_;
    // How often, and how long each time, a fit waits for the window's frame after it was shown.
    static constexpr int maximumFramingWaits = 25;
    static constexpr int framingWait = 20; // ms
    int framingWaits_ = 0;
};

} // namespace sorvel::app
