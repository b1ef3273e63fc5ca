// What the file list and the thumbnail grid share as a pane's item view: its host, the rename request
// and the inline editor's end handed to the controller, whether a click found the view focused, and as
// drag sources and drop targets the
// controller's callbacks, the drag handlers that ask them and answer Qt, and the item (or the whole
// view) outlined as where a drop goes. `View` is the Qt item view the pane's view is made of.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMetaObject>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>

#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/Widgets/PaneContentHost.h"

class QMimeData;

namespace sorvel::app {

template <typename View> class PaneItemView : public View {
public:
    using View::View;

    WeakPaneHost host;
    std::function<void()> onRenameRequest;
    // The controller's side of editing: an inline editor is ending with this hint.
    std::function<void(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)> onEditorClosing;

    // Closes an editor without another round through onEditorClosing; the view takes the focus.
    void finishEditor(QWidget* editor)
    {
        closingEditor_ = true;
        View::closeEditor(editor, QAbstractItemDelegate::NoHint);
        closingEditor_ = false;
        this->setFocus(Qt::OtherFocusReason);
    }

    std::function<void()> onDragLeft;
    std::function<std::unique_ptr<QMimeData>(const QModelIndexList& items)> onDragStart;
    std::function<void(QPoint screenPoint, Qt::DropAction action)> onDragEnd;
    std::function<DragOperation(const QDropEvent& event)> onDragMove;
    // What a drop did; none when it was refused.
    std::function<DragOperation(const QDropEvent& event)> onDrop;

    // Drops the callbacks above, for a controller that goes away before its view.
    void forgetDragCallbacks()
    {
        onDragLeft = nullptr;
        onDragStart = nullptr;
        onDragEnd = nullptr;
        onDragMove = nullptr;
        onDrop = nullptr;
    }

    // The item outlined as where a drop goes, or with `wholeView` the view itself.
    void setDropHighlight(const QModelIndex& item, bool wholeView)
    {
        if (QPersistentModelIndex(item) == dropItem_ && wholeView == dropOnView_) {
            return;
        }
        dropItem_ = QPersistentModelIndex(item);
        dropOnView_ = wholeView;
        this->viewport()->update();
    }

protected:
    void commitData(QWidget*) override
    {
        // Nothing is written through the model: the controller commits a rename through its host.
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        if (closingEditor_ || !onEditorClosing) {
            View::closeEditor(editor, QAbstractItemDelegate::NoHint);
            return;
        }
        onEditorClosing(editor, hint);
    }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        dragMoveEvent(event);
        DropLogic::followEntering(*event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // The base class scrolls near the edges; whether and how the drop may happen is decided here.
        View::dragMoveEvent(event);
        DropLogic::answerMove(*event, onDragMove ? onDragMove(*event) : DragOperation::none);
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        if (onDragLeft) {
            onDragLeft();
        }
        clearDropHighlight();
        View::dragLeaveEvent(event);
    }
    void dropEvent(QDropEvent* event) override
    {
        this->stopAutoScroll();
        this->setState(View::NoState);
        DragOperation operation = onDrop ? onDrop(*event) : DragOperation::none;
        clearDropHighlight();
        DropLogic::answerDrop(*event, operation);
    }

    // Whether the view had the keyboard focus before the mouse press being handled, asked once per
    // press. Qt gives a click's focus to the view just before the press arrives, so hasFocus() alone
    // cannot tell a click into an unfocused view from one into the focused view. Nor is the first
    // press after the focus came back from another window of the program (a dialog over this one
    // closed) a click into the focused view: the user was answering the dialog.
    bool hadFocusBeforePress()
    {
        const bool cameBack = std::exchange(focusCameBackWithWindow_, false);
        return this->hasFocus() && !focusedByPress_ && !cameBack;
    }
    // What the view's focusInEvent tells first.
    void noteFocusIn(const QFocusEvent& event)
    {
        if (event.reason() == Qt::ActiveWindowFocusReason) {
            focusCameBackWithWindow_ = std::exchange(focusWentToOwnWindow_, false);
            return;
        }
        if (event.reason() != Qt::MouseFocusReason) {
            return;
        }
        focusedByPress_ = true;
        // The press that brought the focus is handled in this same turn of the event loop; a focus that
        // came by a click elsewhere (the header) must not outlive it.
        QMetaObject::invokeMethod(this, [this] { focusedByPress_ = false; }, Qt::QueuedConnection);
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        // The window that takes the keyboard is already the active one when the focus leaves.
        QWidget* active = QApplication::activeWindow();
        focusWentToOwnWindow_ =
            event->reason() == Qt::ActiveWindowFocusReason && active != nullptr && active != this->window();
        View::focusOutEvent(event);
    }

    void clearDropHighlight() { setDropHighlight(QModelIndex(), false); }
    const QPersistentModelIndex& dropItem() const { return dropItem_; }
    bool dropOnView() const { return dropOnView_; }

private:
    bool closingEditor_ = false;
    bool focusedByPress_ = false;
    bool focusCameBackWithWindow_ = false;
    bool focusWentToOwnWindow_ = false;
    QPersistentModelIndex dropItem_;
    bool dropOnView_ = false;
};

} // namespace sorvel::app
