/*
 * Brings a window to the front and asks for the keyboard, by a route that depends on the platform
 * and on the token of the request being handled. A TokenScope puts that token in a static slot,
 * present() reads it from there, and the scope's end empties the slot. On Wayland the token
 * reaches Qt through the environment; on X11 the startup id's server time goes into messages sent
 * over Qt's own xcb connection; otherwise Qt's plain activation is used. The keyboard policy is
 * worked out once, on first use.
 */
#include "Sorvel/Window/WindowActivation.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// One slot without a lock, filled by TokenScope's constructor and emptied by its destructor. A
// second scope opened inside the first would replace the token and, on ending, leave the outer one
// with none.
std::optional<ActivationToken>& scopedToken()
{
    static std::optional<ActivationToken> token;
    return token;
}

bool onWayland()
{
    // A prefix test, because Qt's Wayland platform names include variants such as "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A bad value is dropped whole, not shortened, since a cut token would no longer match what the
// desktop issued: 512 characters pass, 513 give an empty string. Empty means "no token" to the
// callers.
std::string checkedValue(std::string value)
{
    if (value.size() > ActivationToken::maximumLength) {
        return {};
    }
    // Bytes beyond ASCII fail whether char is signed or not: as negative numbers they fall below
    // the space, as positive ones above '~'.
    for (char c : value) {
        // Printable ASCII without space, quote or backslash: the startup message carries it unquoted.
        if (c <= ' ' || c > '~' || c == '"' || c == '\\') {
            return {};
        }
    }
    return value;
}

std::string environment(const char* name)
{
    // getenv() gives null for an unset variable, which must not reach std::string's constructor.
    // Unset and empty therefore read the same.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Whether the compositor of $WAYLAND_DISPLAY offers a global of this interface. Asked over a
// connection of its own, once: Qt keeps its own connection to itself. A local round trip.
bool compositorOffers(const char* interface)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    struct Search {
        const char* interface;
        bool found = false;
    } search{interface};
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, std::uint32_t, const char* name, std::uint32_t) {
            auto* wanted = static_cast<Search*>(data);
            // Globals are announced one by one, so a match is kept when later names differ.
            wanted->found = wanted->found || std::strcmp(name, wanted->interface) == 0;
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &search);
    // Waits until the compositor has answered the registry request, by which time the listener has
    // seen the globals on offer. The listener must be attached before this, and `search` must
    // outlive it.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return search.found;
}

// ---- X11: the startup id's time makes the activation the launch's, not an old one of this program.

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 lets the server create a name it does not know yet. Each call waits for a reply, which
    // xcb allocates and the caller frees; a failed request gives XCB_ATOM_NONE.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen != nullptr ? screen->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

bool windowManagerSupports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t wanted)
{
    // The limit of 4096 counts 32-bit units, while the value length below is in bytes, hence the
    // division by 4. A missing property has format 0 and counts as unsupported.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (reply != nullptr && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i) {
            found = atoms[i] == wanted;
        }
    }
    std::free(reply);
    return found;
}

// Ends the launch's startup notification (the desktop's busy pointer): the launch that began it ended
// without a window of its own.
void sendStartupRemove(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, const std::string& id)
{
    // The text travels in pieces of 20 bytes, the first typed as the beginning and the others as
    // continuations. A 30-character id makes 11 + 30 + 1 = 42 bytes, so three events carrying 20,
    // 20 and 2; the NUL tells the receiver where the text ends.
    const std::string message = "remove: ID=" + id;
    const std::size_t length = message.size() + 1; // with its NUL
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    for (std::size_t offset = 0; offset < length; offset += sizeof event.data.data8) {
        event.type = offset == 0 ? begin : more;
        // The event is reused, so without clearing, a short last piece would carry bytes of the
        // one before.
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.c_str() + offset,
                    std::min(length - offset, sizeof event.data.data8));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

// Returns false before anything is sent when there is no xcb connection or the id holds no usable
// time, so that present() can fall back to Qt's activation.
bool presentOnX11(QWidget& window, const std::string& startupId)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    const auto time = static_cast<xcb_timestamp_t>(WindowActivation::startupTime(startupId));
    if (c == nullptr || time == 0) {
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = rootOf(c);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_STARTUP_ID"), atom(c, "UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(startupId.size()), startupId.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1,
                        &time);
    const xcb_atom_t activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
    if (windowManagerSupports(c, root, activeWindow)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = activeWindow;
        event.data.data32[0] = 1; // asked by an application
        event.data.data32[1] = time;
        QWindow* focused = QGuiApplication::focusWindow();
        // The window of this program that has the focus now, or 0 when none has.
        event.data.data32[2] = focused != nullptr ? static_cast<std::uint32_t>(focused->winId()) : 0;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    } else {
        // No window manager: the server itself takes focus changes no older than its last one.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, time);
    }
    sendStartupRemove(c, root, id, startupId);
    // xcb only queues requests; without the flush they could wait until something else is sent.
    xcb_flush(c);
    return true;
}

// ---- Wayland: Qt's xdg-shell support activates with the token of $XDG_ACTIVATION_TOKEN.

void presentOnWayland(QWidget& window, const std::string& token)
{
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    window.activateWindow();
    // A compositor without the protocol leaves it unread; programs started from here must not inherit it.
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace

// Each value is judged alone, so a bad startup id does not cost the activation token.
ActivationToken ActivationToken::checked(std::string activationToken, std::string startupId)
{
    return {checkedValue(std::move(activationToken)), checkedValue(std::move(startupId))};
}

ActivationToken WindowActivation::launchToken()
{
    return ActivationToken::checked(environment("XDG_ACTIVATION_TOKEN"), environment("DESKTOP_STARTUP_ID"));
}

unsigned long WindowActivation::startupTime(const std::string& startupId)
{
    const auto at = startupId.rfind("_TIME");
    // Ten digits are enough for the largest 32-bit time, 4294967295, and cannot overflow the
    // 64-bit sum below. "app-1_TIME12345" has its mark at 5, so the digits start at 10 and give
    // 12345; "_TIME4294967296" passes here but is turned into 0 by the last line.
    if (at == std::string::npos || at + 5 == startupId.size() || startupId.size() - at - 5 > 10) {
        return 0;
    }
    unsigned long long time = 0;
    for (std::size_t i = at + 5; i < startupId.size(); ++i) {
        if (startupId[i] < '0' || startupId[i] > '9') {
            return 0;
        }
        time = time * 10 + static_cast<unsigned>(startupId[i] - '0');
    }
    return time <= 0xffffffffULL ? static_cast<unsigned long>(time) : 0;
}

WindowActivation::TokenScope::TokenScope(ActivationToken token)
{
    scopedToken() = std::move(token);
}

WindowActivation::TokenScope::~TokenScope()
{
    scopedToken().reset();
}

void WindowActivation::present(QWidget& window)
{
    // A window the X server has not mapped yet cannot take the focus; Qt activates it once it is mapped.
    const bool wasShown = window.isVisible();
    window.show();
    window.raise();
    const ActivationToken token = scopedToken().value_or(ActivationToken{});
    std::string used = "none";
    if (onWayland() && !token.activationToken.empty()) {
        presentOnWayland(window, token.activationToken);
        used = "activation-token";
    } else if (!onWayland() && wasShown && !token.startupId.empty() &&
               presentOnX11(window, token.startupId)) {
        used = "startup-id";
    } else {
        // Also reached when presentOnX11() declined; the log then says "none" although the request
        // brought an id.
        window.activateWindow();
    }
    Log::info(LogCategory::ui, "Window presented", LogParams{{"token", used}});
}

// The first call settles the policy for the whole run, so it must come after the application
// object has chosen its platform. Callers get a reference and can overwrite it. Outside Wayland
// the defaults stand and no connection is opened.
WindowActivation::KeyboardPolicy& WindowActivation::keyboardPolicy()
{
    static KeyboardPolicy policy = [] {
        KeyboardPolicy found;
        if (onWayland()) {
            found.showsWithoutActivating = false;
            found.handsKeyboardBack = compositorOffers("xdg_activation_v1");
        }
        return found;
    }();
    return policy;
}

} // namespace sorvel::app
