// One server item dragged onto another application on X11 goes by the direct-save protocol (XDS): the
// drag offers the type "XdndDirectSave0" and a suggested name on the source window, the receiver puts
// the URI of the file it wants there and asks for that type, and the program's own copy writes the file
// and then answers "S", or "E" when the copy failed, was cancelled or was refused.
#pragma once

#include <optional>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include "SorvelBase/Model/FileItem.h"

class QMimeData;

namespace sorvel::app {

class DragOutDirectSave : public QAbstractNativeEventFilter {
public:
    static constexpr const char* type = "XdndDirectSave0";

    static DragOutDirectSave& shared();

    // Only on X11; Wayland has no such protocol.
    static bool isAvailable();
    // The local path a receiver's XDS URI names: a "file" URI whose host is empty, "localhost" or this
    // machine's, with an absolute path whose every segment, decoded, is a name a file may take. Throws
    // SorvelError::invalidName with the URI for anything else.
    static std::string targetPath(const QByteArray& uri, const QByteArray& hostName);

    // Offers the item by XDS in `data` for the drag about to start; the last offer replaces any before.
    void offer(const FileItem& item, QMimeData& data);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    DragOutDirectSave() = default;

    std::optional<FileItem> offered_;
    // The window the suggested name was put on, once the receiver answered the first position.
    std::uint32_t named_ = 0;
    bool installed_ = false;
};

} // namespace sorvel::app
