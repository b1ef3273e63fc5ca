// A copy that waits in its conflict sheet on a real X display. A window that opens by itself without
// the focus (as the transfers window does) over the sheet must leave the sheet on top. Then a close
// request is sent to the sheet as a window manager sends it (WM_DELETE_WINDOW over the X protocol, from
// a client of its own). The copy must end cancelled with the sheet gone; the caller checks that the
// destination is unchanged.
//
// Usage: sheet_harness SOURCE_FILE DESTINATION_FOLDER. Prints what it saw; exits 0 when the copy
// ended cancelled and the sheet closed, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Sheets/ConflictSheet.h"
#include "Sorvel/Sheets/SheetQuestions.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

using namespace sorvel;
using namespace sorvel::app;

namespace {

template <typename Predicate> bool waitFor(Predicate done, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// What a window manager does on the close button or Alt+F4.
bool sendDeleteWindow(xcb_window_t window)
{
    auto* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // A round trip before leaving: a server that sees the connection close may drop requests it has
    // not yet read, and the close request with them.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return true;
}

// Whether `upper` lies above `lower` in the stacking order of the root window's children (bottom to
// top), as they are without a window manager.
std::optional<bool> stackedAbove(xcb_window_t upper, xcb_window_t lower)
{
    auto* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    std::optional<bool> above;
    if (tree != nullptr) {
        const auto* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        int upperAt = -1;
        int lowerAt = -1;
        for (int index = 0; index < count; ++index) {
            upperAt = children[index] == upper ? index : upperAt;
            lowerAt = children[index] == lower ? index : lowerAt;
        }
        if (upperAt >= 0 && lowerAt >= 0) {
            above = upperAt > lowerAt;
        }
    }
    std::free(tree);
    xcb_disconnect(connection);
    return above;
}

} // namespace

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    if (argc != 3) {
        std::fprintf(stderr, "usage: sheet_harness SOURCE_FILE DESTINATION_FOLDER\n");
        return 2;
    }
    QApplication application(argc, argv);
    operationServices().questions = &SheetQuestions::shared();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Sheet harness"));
    window.resize(900, 600);
    window.show();

    std::optional<bool> completed;
    auto& center = OperationCenter::shared();
    center.transfer(core::FileOperationKind::copy, {core::LocalFileProvider::shared().stat(FileLocation::local(argv[1]))},
                    FileLocation::local(argv[2]), &window, nullptr, OperationCenter::TransferOrigin::app, {},
                    [&](bool ok) { completed = ok; });

    QPointer<ConflictView> view;
    const bool shown = waitFor([&] {
        view = window.findChild<ConflictView*>();
        return !view.isNull() && view->window()->isVisible() && view->window()->windowHandle() != nullptr &&
               view->window()->windowHandle()->isExposed();
    });
    std::printf("sheet shown: %s\n", shown ? "yes" : "no");
    if (!shown) {
        return 1;
    }
    QPointer<QWidget> sheet = view->window();
    std::printf("sheet window-modal: %s\n", sheet->windowModality() == Qt::WindowModal ? "yes" : "no");

    QWidget cover;
    cover.setWindowTitle(QStringLiteral("Shown without the focus"));
    cover.setAttribute(Qt::WA_ShowWithoutActivating);
    cover.setGeometry(sheet->frameGeometry().adjusted(-40, -40, 40, 40));
    cover.show();
    cover.raise();
    waitFor([&] { return cover.windowHandle() != nullptr && cover.windowHandle()->isExposed(); });
    std::optional<bool> above;
    waitFor([&] {
        above = stackedAbove(static_cast<xcb_window_t>(sheet->winId()), static_cast<xcb_window_t>(cover.winId()));
        return above.value_or(false);
    }, 3000);
    std::printf("sheet above a window shown without the focus: %s\n",
                !above ? "unknown" : *above ? "yes" : "no");
    if (!sendDeleteWindow(static_cast<xcb_window_t>(sheet->winId()))) {
        std::printf("no X connection\n");
        return 1;
    }
    const bool ended = waitFor([&] { return completed.has_value(); });
    const bool closed = waitFor([&] { return sheet.isNull() || !sheet->isVisible(); });
    const auto state = center.records().empty() ? OperationRecord::State::running : center.records().front()->state();
    std::printf("copy ended: %s\n", ended ? (*completed ? "succeeded" : "not succeeded") : "no");
    std::printf("record: %s\n", std::string(rawValue(state)).c_str());
    std::printf("sheet closed: %s\n", closed ? "yes" : "no");
    std::fflush(stdout);
    return ended && closed && state == OperationRecord::State::cancelled ? 0 : 1;
}
