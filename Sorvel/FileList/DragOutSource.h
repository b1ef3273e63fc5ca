// The X11 side of drags out of the panes, over the X connection Qt holds. Other programs are offered
// copy alone (the program's own views, which Qt serves without X, keep copy and move), so that no other
// file manager takes a dragged item away from its place. One server item goes by the direct-save
// protocol (XDS): the drag offers the type "XdndDirectSave0" and a suggested name on the source window,
// the receiver puts the URI of the file it wants there and asks for that type, and the program's own
// copy writes the file and then answers "S", or "E" when the copy failed, was cancelled or was refused.
#pragma once

#include <optional>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include "SorvelBase/Model/FileItem.h"

class QMimeData;

namespace sorvel::app {

class DragOutSource : public QAbstractNativeEventFilter {
public:
    static constexpr const char* type = "XdndDirectSave0";

    static DragOutSource& shared();

    // Only on X11; Wayland has no such protocol.
    static bool isAvailable();
    // The local path a receiver's XDS URI names: a "file" URI whose host is empty, "localhost" or this
    // machine's, with an absolute path whose every segment, decoded, is a name a file may take. Throws
    // SorvelError::invalidName with the URI for anything else.
    static std::string targetPath(const QByteArray& uri, const QByteArray& hostName);

    // The drag about to start offers other programs copy alone; with an item, that item by XDS in `data`
    // (the last offer replaces any before).
    void prepare(QMimeData& data, const std::optional<FileItem>& directSave);

    // The drag is over: the action list is left to Qt again. A direct save asked for after the drop is
    // still answered.
    void dragEnded() { dragging_ = false; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    DragOutSource() = default;

    std::optional<FileItem> offered_;
    // The window the suggested name was put on, once the receiver answered the first position.
    std::uint32_t named_ = 0;
    bool dragging_ = false;
    bool installed_ = false;
};

} // namespace sorvel::app
