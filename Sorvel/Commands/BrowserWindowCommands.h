// The commands of a browser window that the parts shown inside it (the sidebar) and the issues' remedies
// call, so that they need not know the window's controller. The controller of each window tab implements them.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Servers/ServerConfig.h"

class QWidget;

namespace sorvel::app {

class UndoChain;

// Main thread.
class BrowserWindowCommands {
public:
    virtual ~BrowserWindowCommands() = default;

    // The object whose end is the end of these commands.
    virtual QObject* commandObject() = 0;
    // Connects a server and shows it in the active pane, or in the other one.
    virtual void openServer(const ServerConfig& server) = 0;
    virtual void openServerInOtherPane(const ServerConfig& server) = 0;
    virtual void openInOtherPane(const FileLocation& location) = 0;
    // The connect sheet on the window.
    virtual void connectToServer() = 0;
    // Starts renaming an item in place in the active pane.
    virtual void beginRename(const FileLocation& location) = 0;
    // Shows the item selected in the active pane, its folder entered, and brings the window forward.
    virtual void reveal(const FileLocation& location) = 0;
    // Reveals the item, then asks which application opens it (Open With › Other…) and opens it with
    // the one chosen.
    virtual void openWithOther(const FileLocation& location) = 0;
    // The disk-usage window showing `initialPath`, or else on the disk of `selectingDiskOf`.
    virtual void showDiskUsage(const std::optional<std::string>& initialPath,
                               const std::optional<std::string>& selectingDiskOf) = 0;
    // Opens a new tab beside this one; null when none could be opened.
    virtual BrowserWindowCommands* openInNewTabController(const FileLocation& location) = 0;
    // Where the commands started from this window register their undo steps.
    virtual UndoChain& undoChain() = 0;
    // The window the sheets and alerts belong to.
    virtual QWidget* dialogParent() = 0;
};

// A window's commands held weakly: null once the window's controller is gone.
class WindowCommandsRef {
public:
    WindowCommandsRef() = default;
    explicit WindowCommandsRef(BrowserWindowCommands* commands)
        : object_(commands != nullptr ? commands->commandObject() : nullptr), commands_(commands)
    {
    }

    BrowserWindowCommands* get() const { return object_ ? commands_ : nullptr; }
    BrowserWindowCommands* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> object_;
    BrowserWindowCommands* commands_ = nullptr;
};

// The banner "Cannot connect to “name”" for a failed connection on the way to `location`.
void reportConnectionFailure(const std::exception_ptr& error, const ServerConfig& server, const FileLocation& location);

} // namespace sorvel::app
