// The source side of drags over the X connection Qt already holds. Qt writes the drag's action list
// itself whenever its own choice changes; every answer of another program's window puts copy alone back
// before that program drops. Qt answers a drag's selection requests itself and at once; the XDS request
// is taken here before Qt sees it, because its answer may only go out once the copy has ended.
#include "Sorvel/FileList/DragOutSource.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QMimeData>
#include <QSysInfo>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app {

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

struct Atoms {
    xcb_atom_t directSave = XCB_ATOM_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t status = XCB_ATOM_NONE;
    xcb_atom_t textPlain = XCB_ATOM_NONE;
    xcb_atom_t actionList = XCB_ATOM_NONE;
    xcb_atom_t actionCopy = XCB_ATOM_NONE;
};

const Atoms& atoms(xcb_connection_t* c)
{
    static const Atoms known{atom(c, DragOutSource::type), atom(c, "XdndSelection"), atom(c, "XdndStatus"),
                             atom(c, "text/plain"),        atom(c, "XdndActionList"), atom(c, "XdndActionCopy")};
    return known;
}

// What the receiver put on the source window: the URI of the file it wants.
QByteArray readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    auto cookie = xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096 / 4);
    auto* reply = xcb_get_property_reply(c, cookie, nullptr);
    QByteArray value;
    if (reply != nullptr && reply->format == 8) {
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return value;
}

// "S" or "E" into the requestor's property, then the notice that the conversion is done.
void answer(xcb_connection_t* c, xcb_selection_request_event_t request, bool succeeded)
{
    xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    const char* reply = succeeded ? "S" : "E";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_STRING, 8, 1, reply);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
    Log::info(LogCategory::transfer, "Direct save answered", LogParams{{"result", reply}});
}

} // namespace

DragOutSource& DragOutSource::shared()
{
    static DragOutSource source;
    return source;
}

bool DragOutSource::isAvailable()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && connection() != nullptr;
}

std::string DragOutSource::targetPath(const QByteArray& uri, const QByteArray& hostName)
{
    auto refuse = [&]() -> std::string { throw SorvelError::invalidName(uri.toStdString()); };
    if (!uri.startsWith("file://")) {
        return refuse();
    }
    auto rest = uri.mid(7);
    auto slash = rest.indexOf('/');
    if (slash < 0) {
        return refuse();
    }
    auto host = rest.left(slash).toLower();
    if (!host.isEmpty() && host != "localhost" && host != hostName.toLower()) {
        return refuse();
    }
    // Each segment decoded by itself, so that an encoded "/" or NUL can never make a path of its own.
    std::string path;
    const auto segments = rest.mid(slash + 1).split('/');
    for (qsizetype index = 0; index < segments.size(); ++index) {
        const auto& segment = segments[index];
        std::string name;
        for (qsizetype i = 0; i < segment.size(); ++i) {
            if (segment[i] == '%') {
                int high = i + 2 < segment.size() ? PathCoding::hexValue(segment[i + 1]) : -1;
                int low = i + 2 < segment.size() ? PathCoding::hexValue(segment[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    return refuse();
                }
                name.push_back(static_cast<char>(high * 16 + low));
                i += 2;
            } else if (segment[i] == '?' || segment[i] == '#') {
                return refuse();
            } else {
                name.push_back(segment[i]);
            }
        }
        const bool last = index == segments.size() - 1;
        if (name.empty() && !last) {
            continue; // "//" inside the path
        }
        try {
            FileNameValidator::validate(name);
        } catch (const SorvelError&) {
            return refuse();
        }
        path += "/" + name;
    }
    return path;
}

void DragOutSource::prepare(QMimeData& data, const std::optional<FileItem>& directSave)
{
    if (!isAvailable()) {
        return;
    }
    if (!installed_) {
        qGuiApp->installNativeEventFilter(this);
        installed_ = true;
    }
    dragging_ = true;
    named_ = 0;
    offered_ = directSave;
    if (directSave) {
        data.setData(QString::fromLatin1(type), QByteArray());
    }
}

bool DragOutSource::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || (!dragging_ && !offered_)) {
        return false;
    }
    auto* c = connection();
    if (c == nullptr) {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const auto kind = event->response_type & 0x7f;
    const auto& known = atoms(c);
    if (kind == XCB_CLIENT_MESSAGE) {
        // Another program's window answered a position; the window it answers is the drag's source
        // window. Copy alone is put back on it, and the suggested name before the drop reaches that
        // program.
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (client->type != known.status) {
            return false;
        }
        xcb_atom_t copy = known.actionCopy;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, client->window, known.actionList, XCB_ATOM_ATOM, 32, 1, &copy);
        if (offered_ && client->window != named_) {
            named_ = client->window;
            const auto& name = offered_->name;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, client->window, known.directSave, known.textPlain, 8,
                                static_cast<std::uint32_t>(name.size()), name.data());
        }
        xcb_flush(c);
        return false;
    }
    if (kind != XCB_SELECTION_REQUEST) {
        return false;
    }
    auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
    if (request.selection != known.selection || request.target != known.directSave) {
        return false;
    }
    // One drop, one request: a second one for the same drag is answered "E".
    if (!offered_) {
        answer(c, request, false);
        return true;
    }
    auto item = *offered_;
    offered_.reset();
    const auto uri = readProperty(c, request.owner, known.directSave);
    std::string path;
    try {
        FileNameValidator::validate(item.name);
        path = targetPath(uri, QSysInfo::machineHostName().toUtf8());
    } catch (...) {
        Log::info(LogCategory::transfer, "Direct save refused", LogParams{{"target", uri.toStdString()}});
        if (operationServices().banners != nullptr) {
            operationServices().banners->report(std::current_exception(), L("Cannot copy “%@”", item.name),
                                                TransferIssue::Operation::copy, item.location, std::nullopt,
                                                TransferIssue::Stage::writeDestination, std::nullopt);
        }
        answer(c, request, false);
        return true;
    }
    DragOutCoordinator::shared().enqueue(item, path, [request](bool succeeded) {
        if (auto* c = connection()) {
            answer(c, request, succeeded);
        }
    });
    return true;
}

} // namespace sorvel::app
