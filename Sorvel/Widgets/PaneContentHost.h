// What a pane's content (the list, or the thumbnail grid) asks of the pane controller that shows it.
// A content holds its host weakly (WeakPaneHost) and checks it before every call. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include "Sorvel/Commands/Selection.h"
#include "Sorvel/Panes/ItemList.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"

class QMenu;

namespace sorvel::app {

class PaneModel;

class PaneContentHost {
public:
    virtual ~PaneContentHost() = default;

    // The object whose end is the end of the host; contents hold their host through it.
    virtual QObject* hostObject() = 0;

    virtual PaneModel& model() = 0;
    // Ctrl+Down in the content: one navigable item is shown in the pane, files open in their
    // applications.
    virtual void open(const std::vector<FileItem>& items) = 0;
    // A double click on one item: with Ctrl held a navigable item opens in a new tab, else open({item}).
    virtual void openFromDoubleClick(const FileItem& item) = 0;
    // The Space key: shows or hides the preview of the selected items.
    virtual void toggleQuickLook() = 0;
    // A drop of the program's own locations or of file URLs into a folder; `copy` false moves. The
    // host logs "Drop" and starts the copy or move through the operation centre.
    virtual void handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination,
                            bool copy) = 0;
    // The content's inner view took the keyboard focus, or was clicked: the window's
    // paneDidBecomeActive.
    virtual void activatePane() = 0;
    // Tab (or Shift+Tab) in the content: the window's paneRequestsSwitch.
    virtual void requestPaneSwitch() = 0;
    // The context menu for these items (none: the folder's own menu); the caller owns it.
    virtual std::unique_ptr<QMenu> contextMenu(const ItemView& items) = 0;
    // An inline rename ended with a changed name that passed the file-name check. The pane controller
    // hands it to the operation centre with its window's undo chain; the rename never replaces another
    // item, and a change of letter case alone goes through the engine's case-only rename.
    virtual void commitRename(const FileItem& item, const std::string& newName) = 0;
    // A rename asked for two or more selected items: the pane controller's batch rename.
    virtual void renameSelection() = 0;
};

// A rename asked for the selection: one item is renamed in place by `inPlace`, two or more go to the
// host's batch rename, none does nothing.
void renameSelected(const PaneModel& model, PaneContentHost* host,
                    const std::function<void(const FileLocation&)>& inPlace);

// The keys the file list and the thumbnail grid answer alike, the desktop's: Tab and Shift+Tab ask for
// the other pane (isPaneSwitchKey; the view asks, since it also drops a pending rename).
bool isPaneSwitchKey(const QKeyEvent& event);
// F2 calls `rename` (one item in place, several in the batch rename), Return and Enter open the
// selection as a double click does, Space shows or hides the preview, Ctrl+Down opens. True when the
// key was one of them; with no host it is still taken, and nothing happens.
bool answerItemKey(const QKeyEvent& event, PaneContentHost* host, const std::function<void()>& rename);

// A host held weakly: get() is null once the host's object is gone.
class WeakPaneHost {
public:
    WeakPaneHost() = default;
    explicit WeakPaneHost(PaneContentHost* host) : object_(host ? host->hostObject() : nullptr), host_(host) {}

    PaneContentHost* get() const { return object_ ? host_ : nullptr; }
    PaneContentHost* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> object_;
    PaneContentHost* host_ = nullptr;
};

} // namespace sorvel::app
