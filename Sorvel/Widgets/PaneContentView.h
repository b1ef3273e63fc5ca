// What a pane controller asks of the content it shows: the list, or the thumbnail grid. The controller
// calls reloadItems() when the model's listing changed (itemsChanged) and when display options changed,
// and syncSelectionFromModel() when the model's selection changed (selectionChanged). Main thread only.
#pragma once

#include <optional>

#include <QRect>

#include "SorvelBase/Model/FileLocation.h"

class QWidget;

namespace sorvel::app {

class PaneContentView {
public:
    virtual ~PaneContentView() = default;

    // The widget the pane embeds.
    virtual QWidget* view() const = 0;
    // The widget inside it that takes the keyboard focus when the pane becomes active.
    virtual QWidget* firstResponderView() const = 0;
    // Rebuilds what is shown from the model's current listing.
    virtual void reloadItems() = 0;
    // Shows the model's selection.
    virtual void syncSelectionFromModel() = 0;
    // Starts renaming that item in place; nothing for an item that is not shown.
    virtual void beginRename(const FileLocation& location) = 0;
    // Scrolls that item into view; to the first item when it is not shown or none is given.
    virtual void scrollToItem(const std::optional<FileLocation>& location) = 0;
    // Where that item's icon is on the screen (global coordinates); none when it is not shown.
    virtual std::optional<QRect> iconFrameOnScreen(const FileLocation& location) const = 0;
};

} // namespace sorvel::app
