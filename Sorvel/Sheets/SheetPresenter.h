// Shows the view of a blocking question as a sheet: window-modal on the window that asked, or, without
// one, a centred window kept above the main windows. The asker is told the view's first answer; the UI
// thread never waits for it. Two sheets asked on one window are shown one after the other.
//
// A sheet never leaves its asker without an answer: whatever ends it from outside its view (the window
// manager's close or Alt+F4, the program hiding it, its parent window closing or going away, the asker
// withdrawing it) answers the presentation's `unanswered` value once, and closes it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QSize>

namespace sorvel::app {

class SheetDialog;

class SheetPresentation : public std::enable_shared_from_this<SheetPresentation> {
public:
    // Made by SheetPresenter::present.
    SheetPresentation(QWidget* parent, std::optional<QSize> size);
    ~SheetPresentation();
    SheetPresentation(const SheetPresentation&) = delete;
    SheetPresentation& operator=(const SheetPresentation&) = delete;

    // Ends the sheet with the unanswered value, as a close from outside does; nothing once ended.
    void withdraw();
    bool isFinished() const { return finished_; }
    // The window on screen; null while the sheet waits for an earlier one on its window, and once ended.
    QDialog* window() const;

    // The first step of every answer: marks the end, closes the window and shows the next sheet of
    // the same window. False when the sheet had ended already, so the answer is dropped.
    bool end();
    // Queues the sheet on its window, or shows it at once. `build` makes the view when it is shown;
    // `unanswered` ends it from outside.
    void begin(std::function<QWidget*()> build, std::function<void()> unanswered);

private:
    friend class SheetDialog;
    void show();
    void dialogGone();
    void parentHidden();

    QPointer<QWidget> parent_;
    const bool hadParent_;
    const std::optional<QSize> size_;
    std::function<QWidget*()> build_;
    std::function<void()> unanswered_;
    QPointer<SheetDialog> dialog_;
    bool finished_ = false;
};

// The window of one sheet: titled only, sized by its view (or the size asked for).
class SheetDialog : public QDialog {
    Q_OBJECT

public:
    SheetDialog(SheetPresentation& presentation, QWidget* parent);
    ~SheetDialog() override;
    // The presentation has ended: nothing more reaches it from this window.
    void detach() { presentation_ = nullptr; }

    // The window manager's close and Escape without a cancel button of the view's own.
    void reject() override;

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SheetPresentation* presentation_;
    QPointer<QWidget> parentWindow_;
};

namespace SheetPresenter {

// The window of the question shown last that is still open, or null: it keeps the keyboard.
QDialog* openSheet();

// Main thread. `content` gets the finish callback and makes the view; the view may call the callback
// any number of times, and only the first call reaches `done`. Without a size the window takes the
// view's own size. The returned handle may be kept to withdraw the sheet; the sheet lives without it.
template <typename T>
std::shared_ptr<SheetPresentation> present(QWidget* parent, std::optional<QSize> size, T unanswered,
                                           std::function<QWidget*(std::function<void(T)> finish)> content,
                                           std::function<void(T)> done)
{
    auto presentation = std::make_shared<SheetPresentation>(parent, size);
    std::weak_ptr<SheetPresentation> weak = presentation;
    std::function<void(T)> finish = [weak, done = std::move(done)](T value) {
        auto shown = weak.lock();
        if (shown && shown->end()) {
            done(std::move(value));
        }
    };
    presentation->begin([content = std::move(content), finish] { return content(finish); },
                        [finish, unanswered = std::move(unanswered)] { finish(unanswered); });
    return presentation;
}

} // namespace SheetPresenter

} // namespace sorvel::app
