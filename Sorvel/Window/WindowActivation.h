// Bringing a window to the keyboard on the desktop's terms. A launch may carry the desktop's token for
// it ($XDG_ACTIVATION_TOKEN on Wayland, the startup id $DESKTOP_STARTUP_ID on X11): a second launch hands
// it to the running instance, which presents its window with it, so that the desktop's prevention of
// focus stealing lets that window come forward. The layer also says what the desktop lets a window do
// with the keyboard: X11 shows a window without activating it; a Wayland compositor activates what it
// maps, and gives the keyboard back to another window of the program only where it offers the
// activation protocol (xdg-activation-v1). Main thread.
#pragma once

#include <cstddef>
#include <string>

class QWidget;

namespace sorvel::app {

// What the desktop gave a launch to activate its window with; either may be empty.
struct ActivationToken {
    // The bounds of what is taken from the environment or the bus: printable ASCII, no spaces.
    static constexpr std::size_t maximumLength = 512;

    std::string activationToken; // Wayland's xdg-activation token
    std::string startupId;       // the X11 startup-notification id, "…_TIME<server time>"

    bool empty() const { return activationToken.empty() && startupId.empty(); }
    bool operator==(const ActivationToken&) const = default;

    // Both values, each dropped when it is too long or holds anything but printable ASCII.
    static ActivationToken checked(std::string activationToken, std::string startupId);
};

namespace WindowActivation {

// The token of this launch, from the environment. Read before the application object exists: Qt's X11
// support takes the startup id out of the environment when it connects.
ActivationToken launchToken();

// The X server time a startup id ends with ("_TIME" and decimal digits); 0 when it has none.
unsigned long startupTime(const std::string& startupId);

// While one lives, present() uses its token: the request being handled came with it. Not nested.
class TokenScope {
public:
    explicit TokenScope(ActivationToken token);
    ~TokenScope();
    TokenScope(const TokenScope&) = delete;
    TokenScope& operator=(const TokenScope&) = delete;
};

// Shows the window, raises it and gives it the keyboard, with the token of the request being handled
// when there is one. Logs "Window presented" with "token": "activation-token", "startup-id" or "none".
void present(QWidget& window);

// What the desktop lets the program do with the keyboard when a window shows by itself.
struct KeyboardPolicy {
    // The window can be shown without taking the keyboard (X11: Qt::WA_ShowWithoutActivating works).
    bool showsWithoutActivating = true;
    // The program can give the keyboard to another of its windows by itself.
    bool handsKeyboardBack = true;
};

// The running desktop's, found at first use; tests put their own in place.
KeyboardPolicy& keyboardPolicy();

} // namespace WindowActivation

} // namespace sorvel::app
