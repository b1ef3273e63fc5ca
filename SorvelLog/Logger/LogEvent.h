// The vocabulary of the action log: levels, outcomes, errors as the log keeps them, and one event with
// the exact JSON form of a journal line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelLog/Logger/LoggedError.h"

namespace sorvel {

using LogParams = std::map<std::string, std::string>;

enum class LogLevel : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4 };

std::string_view name(LogLevel level);
std::optional<LogLevel> logLevelFromRaw(std::int64_t raw);
const std::vector<LogLevel>& allLogLevels();
// The setting "log.level": anything outside the known levels means error.
LogLevel logLevelFromSetting(std::int64_t raw);

enum class ActionOutcome { started, succeeded, failed, cancelled };

std::string_view rawValue(ActionOutcome outcome);
std::optional<ActionOutcome> actionOutcomeFromRaw(std::string_view raw);

struct LogEvent {
    WallClock::time_point ts;
    std::string level;
    std::string category;
    std::string message;
    std::optional<std::string> action;
    std::optional<std::string> actionID;
    std::optional<LogParams> params;
    std::optional<std::string> outcome;
    std::optional<double> durationMs;
    std::optional<LoggedError> error;

    bool operator==(const LogEvent&) const = default;
};

// The journal's time stamp: UTC, millisecond precision, "2025-03-03T09:04:05.123Z".
std::string isoTimestamp(WallClock::time_point ts);
std::optional<WallClock::time_point> parseIsoTimestamp(std::string_view text);
// Milliseconds rounded half away from zero to three decimals.
double roundedMilliseconds(double ms);

void to_json(nlohmann::json& j, const LogEvent& event);
// Throws DecodingError when a required key is missing or a value has the wrong type.
void from_json(const nlohmann::json& j, LogEvent& event);

// One journal line without its line feed: compact, keys sorted at every depth, "/" unescaped, and
// invalid UTF-8 replaced rather than refused.
std::string journalLine(const LogEvent& event);

} // namespace sorvel
