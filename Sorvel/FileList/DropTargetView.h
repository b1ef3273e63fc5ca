// What the file list and the thumbnail grid share as drag sources and drop targets: the controller's
// callbacks, the drag handlers that ask them and answer Qt, and the item (or the whole view) outlined
// as where a drop goes. `View` is the Qt item view the pane's view is made of.
#pragma once

#include <functional>
#include <memory>

#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>

#include "Sorvel/FileList/DropLogic.h"

class QMimeData;

namespace sorvel::app {

template <typename View> class DropTargetView : public View {
public:
    using View::View;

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

    void clearDropHighlight() { setDropHighlight(QModelIndex(), false); }
    const QPersistentModelIndex& dropItem() const { return dropItem_; }
    bool dropOnView() const { return dropOnView_; }

private:
    QPersistentModelIndex dropItem_;
    bool dropOnView_ = false;
};

} // namespace sorvel::app
