// Whether the program may use the local network, as the network browser derives it from what
// discovery reports, and what the user interface offers for each state. Linux has no such permission:
// no DNS-SD call is ever refused for it, so `denied` does not arise here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::core::LocalNetworkAccess {

enum class State { unknown, granted, denied };

std::string_view rawValue(State state);
std::optional<State> state(std::string_view rawValue);

struct Action {
    enum class Kind { openSystemSettings, none, startBrowsing };
    Kind kind = Kind::none;
    // For openSystemSettings: the address to open.
    std::string url;
    bool operator==(const Action&) const = default;
};

// The DNS-SD error of a refused local-network access (kDNSServiceErr_PolicyDenied).
inline constexpr std::int32_t policyDeniedError = -65570;
// The privacy pane of the system settings where the access is given.
inline constexpr std::string_view settingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_LocalNetwork";

// unknown: start browsing (which makes the system ask); granted: nothing; denied: the settings pane.
Action action(State state);
// denied for the policy-denied error whatever was found, else granted with results, else unknown.
State state(std::optional<std::int32_t> errorCode, bool hasResults);

} // namespace sorvel::core::LocalNetworkAccess
