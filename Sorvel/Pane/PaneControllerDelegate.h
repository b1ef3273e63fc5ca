// How a browser window and its two panes talk to each other. The window sees a pane through
// WindowPane (its model, its view, the active mark, the commands it carries out); a pane reaches its
// window through PaneControllerDelegate (becoming active, switching, the other pane, opening a folder in
// a new tab, the window's undo chain). The window makes its panes with a PaneFactory, so the pane's
// implementation can change without the window knowing.
#pragma once

#include <functional>
#include <memory>

#include "Sorvel/Commands/Command.h"

class QWidget;

namespace sorvel {
class FileLocation;
}

namespace sorvel::app {

class PaneModel;
class PaneControllerDelegate;
class UndoChain;

// One pane of a browser window, as the window uses it. Main thread.
class WindowPane : public CommandResponder {
public:
    ~WindowPane() override = default;

    // The window owns the model and outlives the pane.
    virtual PaneModel& model() = 0;
    // The pane's whole view; the window puts it into its pane split and takes it out again.
    virtual QWidget* view() = 0;
    // The active mark: shown while the pane is active and both panes are shown.
    virtual bool isActive() const = 0;
    virtual void setActive(bool active) = 0;
    // The view that takes the keyboard when the pane becomes active; null without content.
    virtual QWidget* firstResponderView() = 0;
    // Starts renaming the item at `location` in place; an item the pane does not show is ignored.
    virtual void beginRename(const FileLocation& location) = 0;
};

// What a pane needs of the window that holds it. Main thread.
class PaneControllerDelegate {
public:
    virtual ~PaneControllerDelegate() = default;

    // The pane's content became the keyboard's target or was clicked.
    virtual void paneDidBecomeActive(WindowPane& pane) = 0;
    // The target of copying or moving to the other pane: null while only one pane is shown.
    virtual WindowPane* otherPane(const WindowPane& pane) = 0;
    // The pane's location, listing, selection or view mode changed.
    virtual void paneStateChanged(WindowPane& pane) = 0;
    // The key that switches panes (Tab) was pressed in the pane's content.
    virtual void paneRequestsSwitch(WindowPane& pane) = 0;

    // Opens a new window tab on a folder beside this one; false when none could be opened.
    virtual bool openInNewTab(const FileLocation& location) = 0;
    // Where the file commands started from this window register their undo steps.
    virtual UndoChain& undoChain() = 0;
    // The window the pane's sheets and alerts belong to.
    virtual QWidget* dialogParent() = 0;
};

using PaneFactory = std::function<std::unique_ptr<WindowPane>(PaneModel&, PaneControllerDelegate&)>;

// The panes the program's windows use.
PaneFactory defaultPaneFactory();

} // namespace sorvel::app
