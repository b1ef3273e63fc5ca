// A small drag-and-drop peer on plain xcb, for the display tests: a window titled "XDND peer" that takes
// drops as a file manager's folder view does and gives one item away as a file manager's icon does.
//
// As a target it copies the local files of a text/uri-list drop into FOLDER, and for a drag that offers
// direct save (XdndDirectSave0) it names a file in FOLDER on the source window, asks the source to write
// it and reports the source's answer. As a source, a press in its window pulled past a few pixels drags
// OFFER (as a text/uri-list) with the action the held keys ask for: Ctrl copy, Shift move, none copy.
//
// Usage: xdnd_peer X Y WIDTH HEIGHT FOLDER [OFFER]. Prints, one line each:
//   "ready WINDOW"                      once the window shows
//   "dropped URI" / "copied PATH"       each URI of a text/uri-list drop and each file copied from it
//   "not copied URI: WHY"               a URI of a drop that was not copied
//   "xds asked URI"                     the file a direct save asked the source to write
//   "xds S|F|E URI"                     the source's answer to that direct save
//   "drag ACTION"                       OFFER dropped on a window that takes drops, with that action
//   "sent uri-list"                     the drag's data, as the receiver asked for it
//   "finished accepted|refused ACTION"  the receiver's word on the drop
//   "drag refused|timed out|abandoned"  a drag that ended without a drop or without that word
// It is a peer of its own, sharing no code with the program, so that both sides of each protocol step
// are checked against each other.
// Ends on SIGTERM.
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// Speaks both sides of the XDND protocol in one thread over one connection. main opens the
// connection, fills the atoms in `known`, makes the window and then loops over events: status and
// finished messages go to the drag side, kept in `outgoing`, other client messages to the drop
// side, kept in `incoming`, and selection events carry the data. The helpers below work on these
// globals, so the connection must be open before they talk to the server. Either side goes back to
// its default value when its drag or drop is over.
xcb_connection_t* c = nullptr;
xcb_window_t root = XCB_NONE;
xcb_window_t window = XCB_NONE;

// Flushes after each line, so that a test reading through a pipe can react to a step while the
// peer is still waiting for the next one.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE comes back only
// when the request fails. As with every xcb reply, the caller owns the memory; free() accepts
// null.
xcb_atom_t atom(const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

std::string atomName(xcb_atom_t value)
{
    // Zero is no valid atom and the server would answer it with an error, so it is named here. A
    // finished message for a refused drop carries it as its action.
    if (value == XCB_ATOM_NONE) {
        return "none";
    }
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr);
    // The name in the reply has no terminating zero, hence the explicit length.
    std::string name = reply != nullptr
                           ? std::string(xcb_get_atom_name_name(reply),
                                         static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)))
                           : std::string("?");
    std::free(reply);
    return name;
}

// main fills this by position from a list of atom() calls, so the fields and that list must stay
// in the same order. A field added in only one of them shifts the atoms after it.
struct Atoms {
    xcb_atom_t aware, enter, position, status, leave, drop, finished, selection, typeList;
    xcb_atom_t actionCopy, actionMove, directSave, uriList, textPlain, targets, data, name;
};
Atoms known{};

struct Property {
    bool present = false;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

// Returns `present` as false when the property does not exist, which keeps that apart from a
// property that exists and is empty. The length limit counts units of four bytes, so at most 4 MiB
// are read. With `remove`, the server deletes the property once it has been read to its end.
Property readProperty(xcb_window_t owner, xcb_atom_t property, bool remove = false)
{
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, remove ? 1 : 0, owner, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    Property value;
    if (reply != nullptr && reply->type != XCB_ATOM_NONE) {
        value.present = true;
        value.type = reply->type;
        value.format = reply->format;
        value.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply)) *
                               (reply->format / 8));
    }
    std::free(reply);
    return value;
}

std::vector<xcb_atom_t> atomsOf(const Property& property)
{
    std::vector<xcb_atom_t> list;
    // xcb carries 32-bit items as four bytes each, on 64-bit machines too. A property of any other
    // format, or a missing one, gives an empty list, which the callers take as "offers nothing" or
    // "takes no drops".
    if (property.format == 32) {
        list.resize(property.bytes.size() / 4);
        std::memcpy(list.data(), property.bytes.data(), list.size() * 4);
    }
    return list;
}

void send(xcb_window_t to, xcb_atom_t type, std::uint32_t l1, std::uint32_t l2, std::uint32_t l3,
          std::uint32_t l4)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    // The first word names this peer's window in each message sent here. The other side uses it to
    // know whom to answer, and onTargetMessage and onSourceMessage check the same word in what
    // they receive.
    message.data.data32[0] = window;
    message.data.data32[1] = l1;
    message.data.data32[2] = l2;
    message.data.data32[3] = l3;
    message.data.data32[4] = l4;
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // Without the flush the message could stay in xcb's buffer while the main loop sleeps in poll.
    xcb_flush(c);
}

std::string encodeUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    // Works on bytes, not characters: a space (0x20) becomes "%20", and a two-byte UTF-8 letter
    // such as C3 A9 becomes "%C3%A9". The unsigned type matters, because a negative char would
    // give a negative index into `hex`.
    for (unsigned char ch : path) {
        if (std::isalnum(ch) != 0 || std::strchr("-._~/", ch) != nullptr) {
            uri.push_back(static_cast<char>(ch));
        } else {
            uri += '%';
            uri += hex[ch >> 4];
            uri += hex[ch & 15];
        }
    }
    return uri;
}

// The local path of a "file" URI with an empty or "localhost" host; empty for anything else.
std::string decodeUri(const std::string& uri)
{
    std::string rest;
    if (uri.rfind("file:///", 0) == 0) {
        rest = uri.substr(7);
    } else if (uri.rfind("file://localhost/", 0) == 0) {
        rest = uri.substr(16);
    } else {
        return {};
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 1])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2])) != 0) {
            // Both digits were checked above, so stoi cannot throw here. "%20" gives 0x20, and the
            // loop then steps over the two digits. A percent sign without two hex digits after it
            // makes the whole URI invalid.
            path.push_back(static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (rest[i] == '%') {
            return {};
        } else {
            path.push_back(rest[i]);
        }
    }
    // An escape "%00" decodes to a zero byte, at which the system calls would cut the path short
    // and name another file. Such a URI is refused.
    return path.find('\0') == std::string::npos ? path : std::string();
}

// The window under a point of the screen that takes drops, below the top-level windows; none over this
// peer's own window.
xcb_window_t awareWindowAt(std::int16_t x, std::int16_t y, std::uint32_t& version)
{
    xcb_window_t at = root;
    for (int depth = 0; depth < 16; ++depth) {
        // Each pass asks which child of `at` holds the point and goes one level down. The search
        // has to go below the top level because a window manager may put a frame without XdndAware
        // around a program's window. The coordinates stay those of the root in every pass.
        auto* reply =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, root, at, x, y), nullptr);
        xcb_window_t child = reply != nullptr ? reply->child : static_cast<xcb_window_t>(XCB_NONE);
        std::free(reply);
        if (child == XCB_NONE || child == window) {
            return XCB_NONE;
        }
        auto aware = atomsOf(readProperty(child, known.aware));
        // Windows that announce a version below 3 are passed over and the search goes on inside
        // them. Otherwise the lower of both versions is used: 4 stays 4, and 6 becomes 5.
        // `version` is left alone when no window is found.
        if (!aware.empty() && aware.front() >= 3) {
            version = aware.front() < 5 ? aware.front() : 5;
            return child;
        }
        at = child;
    }
    return XCB_NONE;
}

// The drop side.
struct Incoming {
    xcb_window_t source = XCB_NONE;
    std::vector<xcb_atom_t> types;
    // Says which request the next SelectionNotify answers. With `nothing`, onSelectionNotify
    // ignores the event.
    enum class Waiting { nothing, directSave, uris } waiting = Waiting::nothing;
    std::string directSaveUri;
    bool offers(xcb_atom_t type) const
    {
        for (auto t : types) {
            if (t == type) {
                return true;
            }
        }
        return false;
    }
};

// The drag side.
struct Outgoing {
    // These flags follow the drag in order: pressed, then dragging after enough movement, then
    // released, then dropped. The main loop looks at `deadline` only once `released` is set.
    bool pressed = false;
    bool dragging = false;
    std::int16_t pressX = 0, pressY = 0;
    std::int16_t x = 0, y = 0;
    std::uint16_t modifiers = 0;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    xcb_window_t target = XCB_NONE;
    // At most one position message is unanswered at a time. `moved` records that the pointer went
    // on meanwhile, so that the newest place is sent once the status arrives.
    bool waitingForStatus = false;
    bool moved = false;
    bool accepted = false;
    bool released = false;
    bool dropped = false;
    Clock::time_point deadline{};
};

std::string folder;
std::string offer;
Incoming incoming;
Outgoing outgoing;

void finishIncoming(bool accepted)
{
    // Has to be sent before the reset, which forgets the source's window. An accepted drop is
    // reported as a copy whatever action the source proposed, since this side never asks for a
    // move.
    send(incoming.source, known.finished, accepted ? 1 : 0,
         accepted ? known.actionCopy : xcb_atom_t{XCB_ATOM_NONE}, 0, 0);
    incoming = Incoming{};
}

void askFor(xcb_atom_t target, xcb_timestamp_t time)
{
    // Clears what an earlier transfer may have left, so that old bytes cannot pass for the new
    // answer. The data arrives later as a SelectionNotify, so `incoming.waiting` must be set
    // before control returns to the event loop.
    xcb_delete_property(c, window, known.data);
    xcb_convert_selection(c, window, known.selection, target, known.data, time);
    xcb_flush(c);
}

void onDrop(xcb_timestamp_t time)
{
    // Direct save comes first when the source offers both ways; the URI list then serves as the
    // fallback in onSelectionNotify.
    if (incoming.offers(known.directSave)) {
        auto name = readProperty(incoming.source, known.directSave).bytes;
        // The name is joined to FOLDER below, so one that holds a slash, or is "." or "..", would
        // not name a file directly in it.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
            name.find('\0') != std::string::npos) {
            say("xds no usable name \"" + name + "\"");
            finishIncoming(false);
            return;
        }
        incoming.directSaveUri = encodeUri(folder + "/" + name);
        // The full URI replaces the bare name on the source's window. This must go out before the
        // conversion request, because the source reads the property when it is asked to save;
        // requests on one connection are handled in order.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, incoming.source, known.directSave, known.textPlain, 8,
                            static_cast<std::uint32_t>(incoming.directSaveUri.size()),
                            incoming.directSaveUri.data());
        say("xds asked " + incoming.directSaveUri);
        incoming.waiting = Incoming::Waiting::directSave;
        askFor(known.directSave, time);
        return;
    }
    if (incoming.offers(known.uriList)) {
        incoming.waiting = Incoming::Waiting::uris;
        askFor(known.uriList, time);
        return;
    }
    say("dropped nothing usable");
    finishIncoming(false);
}

// Takes the lines one by one. A failure does not stop the rest but makes the result false, so the
// source hears "refused" even if other files were copied. A list without any URI gives true.
bool copyUris(const std::string& list)
{
    bool all = true;
    std::size_t start = 0;
    while (start < list.size()) {
        auto end = list.find('\n', start);
        auto line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? list.size() : end + 1;
        // The lines of a URI list end in CR LF and the split is at LF, so the CR is still there. A
        // zero byte at the end of the data is dropped the same way.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        say("dropped " + line);
        auto path = decodeUri(line);
        std::error_code error;
        auto destination = std::filesystem::path(folder) / std::filesystem::path(path).filename();
        if (path.empty()) {
            say("not copied " + line + ": not a local file");
        } else if (std::filesystem::exists(std::filesystem::symlink_status(destination, error))) {
            // symlink_status looks at the entry itself, so a link that points nowhere also counts
            // as existing and is not written through.
            say("not copied " + line + ": " + destination.string() + " exists");
        } else if (std::filesystem::copy(path, destination, std::filesystem::copy_options::recursive, error);
                   error) {
            say("not copied " + line + ": " + error.message());
        } else {
            say("copied " + destination.string());
            continue;
        }
        // Only the failing branches get here; a copied file has already gone on to the next line.
        all = false;
    }
    return all;
}

void onSelectionNotify(const xcb_selection_notify_event_t& notify)
{
    if (notify.requestor != window || incoming.waiting == Incoming::Waiting::nothing) {
        return;
    }
    // A notify without a property means that the owner refused the conversion. It becomes a
    // Property that is not present, and the two ways below each report it.
    auto value = notify.property != XCB_ATOM_NONE ? readProperty(window, known.data, true) : Property{};
    if (incoming.waiting == Incoming::Waiting::directSave) {
        std::string reply = value.present ? value.bytes : std::string("none");
        say("xds " + reply + " " + incoming.directSaveUri);
        xcb_delete_property(c, incoming.source, known.directSave);
        // "F" says the source could not write the file itself. The same drop then goes on with the
        // URI list, so no finished message is sent yet. Without a list to fall back on, any answer
        // but "S" ends as refused.
        if (reply == "F" && incoming.offers(known.uriList)) {
            incoming.waiting = Incoming::Waiting::uris;
            askFor(known.uriList, notify.time);
            return;
        }
        finishIncoming(reply == "S");
        return;
    }
    if (!value.present) {
        say("dropped nothing: the source gave no text/uri-list");
        finishIncoming(false);
        return;
    }
    finishIncoming(copyUris(value.bytes));
}

void onTargetMessage(const xcb_client_message_event_t& message)
{
    const auto* l = message.data.data32;
    if (message.type == known.enter) {
        // A new enter replaces whatever state was left, so a source that vanished without a leave
        // does not block the next drag.
        incoming = Incoming{};
        incoming.source = l[0];
        // The message has room for three types. The low bit says there are more, and then the
        // whole list is read from the source's window; otherwise unused places hold zero and are
        // skipped.
        if ((l[1] & 1) != 0) {
            incoming.types = atomsOf(readProperty(incoming.source, known.typeList));
        } else {
            for (int i = 2; i < 5; ++i) {
                if (l[i] != XCB_ATOM_NONE) {
                    incoming.types.push_back(l[i]);
                }
            }
        }
        return;
    }
    // Drops messages from a window other than the one that entered last. The second test is needed
    // because a first word of zero would equal the empty source.
    if (l[0] != incoming.source || incoming.source == XCB_NONE) {
        return;
    }
    if (message.type == known.position) {
        const bool takes = incoming.offers(known.uriList) || incoming.offers(known.directSave);
        // Bit 0 accepts the drop and bit 1 asks for a position message at every move, so 3 means
        // yes and 2 means no. The two zeros are an empty rectangle, which leaves no area where the
        // source may stay silent.
        send(incoming.source, known.status, takes ? 3 : 2, 0, 0,
             takes ? known.actionCopy : xcb_atom_t{XCB_ATOM_NONE});
    } else if (message.type == known.leave) {
        incoming = Incoming{};
    } else if (message.type == known.drop) {
        onDrop(l[2]);
    }
}

// The action the keys held during the drag ask for.
xcb_atom_t wantedAction()
{
    // Control is tested first, so holding both keys means copy.
    if ((outgoing.modifiers & XCB_MOD_MASK_CONTROL) != 0) {
        return known.actionCopy;
    }
    if ((outgoing.modifiers & XCB_MOD_MASK_SHIFT) != 0) {
        return known.actionMove;
    }
    return known.actionCopy;
}

void endDrag(const char* line)
{
    // The line may be null, which ends the drag without a word. The state is reset in any case, so
    // callers must send a leave or drop before calling this.
    if (line != nullptr) {
        say(line);
    }
    if (outgoing.dragging) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    outgoing = Outgoing{};
}

void sendPosition()
{
    outgoing.waitingForStatus = true;
    outgoing.moved = false;
    // The x goes into the upper 16 bits and the y into the lower: (300, 200) is sent as 300 *
    // 65536 + 200 = 19661000. The cast to 16 unsigned bits keeps a negative y from filling the
    // upper half with ones: -1 becomes 0xFFFF.
    send(outgoing.target, known.position, 0,
         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(outgoing.x)) << 16) |
             static_cast<std::uint16_t>(outgoing.y),
         outgoing.time, wantedAction());
}

void sendDrop()
{
    say("drag " + atomName(wantedAction()));
    outgoing.dropped = true;
    // The receiver sends its finished message only after it has fetched the data, so this wait is
    // longer than the one for a status in onRelease.
    outgoing.deadline = Clock::now() + std::chrono::seconds(60);
    send(outgoing.target, known.drop, 0, outgoing.time, 0, 0);
}

void onMotion(std::int16_t x, std::int16_t y, std::uint16_t state, xcb_timestamp_t time)
{
    outgoing.x = x;
    outgoing.y = y;
    outgoing.modifiers = state;
    outgoing.time = time;
    if (!outgoing.dragging) {
        // Adds the distances along both axes: 5 across and 2 down make 7 and are still a click,
        // while 5 and 3 make 8 and start the drag.
        if (std::abs(x - outgoing.pressX) + std::abs(y - outgoing.pressY) < 8) {
            return;
        }
        outgoing.dragging = true;
        // With the grab, motion and the release reach this peer while the pointer is over other
        // windows. The selection is claimed next, before any target hears of the drag, as a target
        // may ask for the data from then on.
        xcb_grab_pointer(c, 0, window,
                         XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_RELEASE |
                             XCB_EVENT_MASK_BUTTON_PRESS,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, time);
        xcb_set_selection_owner(c, window, known.selection, time);
        xcb_flush(c);
    }
    std::uint32_t version = 5;
    auto target = awareWindowAt(x, y, version);
    // The old target gets its leave before the new one gets its enter. A status the old one still
    // owes is no longer waited for, and onSourceMessage drops it by its window if it comes late.
    if (target != outgoing.target) {
        if (outgoing.target != XCB_NONE) {
            send(outgoing.target, known.leave, 0, 0, 0, 0);
        }
        outgoing.target = target;
        outgoing.waitingForStatus = false;
        outgoing.accepted = false;
        if (target != XCB_NONE) {
            // The protocol version sits in the top byte, so version 5 is sent as 0x05000000. The
            // low bit stays clear, as the single offered type fits into the message.
            send(target, known.enter, version << 24, known.uriList, XCB_ATOM_NONE, XCB_ATOM_NONE);
        }
    }
    if (outgoing.target == XCB_NONE) {
        return;
    }
    if (outgoing.waitingForStatus) {
        outgoing.moved = true;
    } else {
        sendPosition();
    }
}

void onRelease(std::uint16_t state, xcb_timestamp_t time)
{
    // The button came up before the pointer had moved far enough. No grab was made and no window
    // was told, so resetting the state is all there is to do.
    if (!outgoing.dragging) {
        outgoing = Outgoing{};
        return;
    }
    outgoing.modifiers = state;
    outgoing.time = time;
    outgoing.released = true;
    xcb_ungrab_pointer(c, time);
    xcb_flush(c);
    if (outgoing.target == XCB_NONE) {
        endDrag("drag refused");
    } else if (outgoing.waitingForStatus) {
        // The drop follows the answer to the last position.
        outgoing.deadline = Clock::now() + std::chrono::seconds(10);
    } else if (outgoing.accepted) {
        sendDrop();
    } else {
        // The last status said no, so the target gets a leave in place of a drop.
        send(outgoing.target, known.leave, 0, 0, 0, 0);
        endDrag("drag refused");
    }
}

void onSourceMessage(const xcb_client_message_event_t& message)
{
    const auto* l = message.data.data32;
    // Ignores late answers from a window the pointer has already left, and any answer while there
    // is no target.
    if (l[0] != outgoing.target || outgoing.target == XCB_NONE) {
        return;
    }
    if (message.type == known.status && !outgoing.dropped) {
        outgoing.waitingForStatus = false;
        outgoing.accepted = (l[1] & 1) != 0;
        // The button was released while this status was still due, so the decision that onRelease
        // put off is made here.
        if (outgoing.released) {
            if (outgoing.accepted) {
                sendDrop();
            } else {
                send(outgoing.target, known.leave, 0, 0, 0, 0);
                endDrag("drag refused");
            }
        } else if (outgoing.moved) {
            // The pointer moved while the last position was unanswered. Only its newest place is
            // sent, and the places in between are skipped.
            sendPosition();
        }
    } else if (message.type == known.finished && outgoing.dropped) {
        std::string line =
            std::string("finished ") + ((l[1] & 1) != 0 ? "accepted " : "refused ") + atomName(l[2]);
        endDrag(line.c_str());
    }
}

void onSelectionRequest(const xcb_selection_request_event_t& request)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    // Stays zero unless data is stored below. The notify goes out either way, since a requestor
    // that gets no answer would keep waiting; zero tells it that the request was refused.
    notify.property = XCB_ATOM_NONE;
    // Old clients may leave the property out; by X convention the target's atom then serves as the
    // property's name.
    const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    if (request.selection == known.selection && !offer.empty()) {
        if (request.target == known.targets) {
            xcb_atom_t list[] = {known.targets, known.uriList};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2,
                                list);
            notify.property = property;
        } else if (request.target == known.uriList) {
            auto list = encodeUri(offer) + "\r\n";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, known.uriList, 8,
                                static_cast<std::uint32_t>(list.size()), list.data());
            notify.property = property;
            say("sent uri-list");
        }
    }
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

void draw(xcb_gcontext_t gc)
{
    const std::string label = offer.empty() ? folder : std::filesystem::path(offer).filename().string();
    xcb_rectangle_t icon{20, 20, 48, 40};
    xcb_poly_fill_rectangle(c, window, gc, 1, &icon);
    // The request holds the text length in one byte, so a longer label is cut at 255.
    xcb_image_text_8(c, static_cast<std::uint8_t>(label.size() < 255 ? label.size() : 255), window, gc, 20,
                     80, label.c_str());
    xcb_flush(c);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "usage: xdnd_peer X Y WIDTH HEIGHT FOLDER [OFFER]\n");
        return 2;
    }
    folder = argv[5];
    offer = argc == 7 ? argv[6] : "";
    c = xcb_connect(nullptr, nullptr);
    // xcb_connect never returns null; a failed connection shows only through this check.
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "xdnd_peer: no X display\n");
        return 1;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root = screen->root;
    known = {atom("XdndAware"),     atom("XdndEnter"),      atom("XdndPosition"),   atom("XdndStatus"),
             atom("XdndLeave"),     atom("XdndDrop"),       atom("XdndFinished"),   atom("XdndSelection"),
             atom("XdndTypeList"),  atom("XdndActionCopy"), atom("XdndActionMove"), atom("XdndDirectSave0"),
             atom("text/uri-list"), atom("text/plain"),     atom("TARGETS"),        atom("XDND_PEER_DATA"),
             atom("_NET_WM_NAME")};

    window = xcb_generate_id(c);
    // xcb reads these values in the order of the mask's bits, not of the arguments: the background
    // pixel first, then the event mask. The values for the graphics context below follow the same
    // rule.
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                        XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, static_cast<std::int16_t>(std::atoi(argv[1])),
                      static_cast<std::int16_t>(std::atoi(argv[2])),
                      static_cast<std::uint16_t>(std::atoi(argv[3])),
                      static_cast<std::uint16_t>(std::atoi(argv[4])), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "XDND peer";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, known.name, atom("UTF8_STRING"), 8,
                        sizeof title - 1, title);
    const std::uint32_t version = 5;
    // Marks the window as taking drops. It is set before the window is mapped, so a source that
    // finds the window on the screen also finds the mark.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, known.aware, XCB_ATOM_ATOM, 32, 1, &version);

    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 5, "fixed");
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t gcValues[] = {screen->black_pixel, screen->white_pixel, font};
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, gcValues);
    xcb_map_window(c, window);
    xcb_flush(c);

    bool ready = false;
    pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        // Empties the queue before sleeping. xcb may have read events from the socket while it
        // waited for some reply, and poll would not wake up for those.
        while (auto* event = xcb_poll_for_event(c)) {
            // The top bit marks events made with SendEvent, as the messages of this protocol are.
            // Without the mask they would match no case.
            switch (event->response_type & 0x7f) {
            case XCB_EXPOSE:
                draw(gc);
                // Reported at the first expose, when the window is really on the screen; later
                // exposes only redraw.
                if (!ready) {
                    ready = true;
                    say("ready " + std::to_string(window));
                }
                break;
            case XCB_BUTTON_PRESS: {
                auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
                // A press while an earlier drop still waits for its answer starts afresh.
                if (press->detail == 1 && !offer.empty() && (!outgoing.dragging || outgoing.released)) {
                    if (outgoing.dragging) {
                        endDrag("drag abandoned");
                    }
                    outgoing = Outgoing{};
                    outgoing.pressed = true;
                    // Root coordinates, because onMotion compares against them and awareWindowAt
                    // searches from the root.
                    outgoing.pressX = press->root_x;
                    outgoing.pressY = press->root_y;
                }
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                if (outgoing.pressed && !outgoing.released) {
                    onMotion(motion->root_x, motion->root_y, motion->state, motion->time);
                }
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* release = reinterpret_cast<xcb_button_release_event_t*>(event);
                if (release->detail == 1 && outgoing.pressed && !outgoing.released) {
                    onRelease(release->state, release->time);
                }
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                // These two types are sent by a target to a source, so they belong to the drag
                // side. The split lets the peer take a drop from its own drag's counterpart
                // without mixing the two states.
                if (message->type == known.status || message->type == known.finished) {
                    onSourceMessage(*message);
                } else {
                    onTargetMessage(*message);
                }
                break;
            }
            case XCB_SELECTION_REQUEST:
                onSelectionRequest(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_NOTIFY:
                onSelectionNotify(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
                break;
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c) != 0) {
            return 1;
        }
        // Checked on every turn, and the poll below returns after 100 ms without events, so a
        // silent target cannot hold the drag for ever.
        if (outgoing.released && Clock::now() > outgoing.deadline) {
            // A target that has not had the drop still believes the drag is over it, and needs a
            // leave. After a drop the protocol has no leave to send.
            if (!outgoing.dropped && outgoing.target != XCB_NONE) {
                send(outgoing.target, known.leave, 0, 0, 0, 0);
            }
            endDrag("drag timed out");
        }
        ::poll(&descriptor, 1, 100);
    }
}
