#include "SorvelCore/Network/Discovery/LocalNetworkAccess.h"

namespace sorvel::core::LocalNetworkAccess {

std::string_view rawValue(State state)
{
    switch (state) {
    case State::granted:
        return "granted";
    case State::denied:
        return "denied";
    case State::unknown:
        break;
    }
    return "unknown";
}

std::optional<State> state(std::string_view raw)
{
    for (auto candidate : {State::unknown, State::granted, State::denied}) {
        if (rawValue(candidate) == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

Action action(State state)
{
    switch (state) {
    case State::unknown:
        return {Action::Kind::startBrowsing, {}};
    case State::granted:
        return {Action::Kind::none, {}};
    case State::denied:
        break;
    }
    return {Action::Kind::openSystemSettings, std::string(settingsURL)};
}

State state(std::optional<std::int32_t> errorCode, bool hasResults)
{
    if (errorCode && *errorCode == policyDeniedError) {
        return State::denied;
    }
    return hasResults ? State::granted : State::unknown;
}

} // namespace sorvel::core::LocalNetworkAccess
