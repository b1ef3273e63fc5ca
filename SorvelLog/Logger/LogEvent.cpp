#include "SorvelLog/Logger/LogEvent.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 5> levelNames = {"debug", "info", "notice", "warning", "error"};
constexpr std::array<std::string_view, 4> outcomeNames = {"started", "succeeded", "failed", "cancelled"};

bool parseDigits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool hasAt(std::string_view text, std::size_t at, char c)
{
    return at < text.size() && text[at] == c;
}

} // namespace

std::string_view name(LogLevel level)
{
    return levelNames.at(static_cast<std::size_t>(level));
}

std::optional<LogLevel> logLevelFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 4) {
        return std::nullopt;
    }
    return static_cast<LogLevel>(raw);
}

const std::vector<LogLevel>& allLogLevels()
{
    static const std::vector<LogLevel> levels = {LogLevel::debug, LogLevel::info, LogLevel::notice,
                                                 LogLevel::warning, LogLevel::error};
    return levels;
}

LogLevel logLevelFromSetting(std::int64_t raw)
{
    return logLevelFromRaw(raw).value_or(LogLevel::error);
}

std::string_view rawValue(ActionOutcome outcome)
{
    return outcomeNames.at(static_cast<std::size_t>(outcome));
}

std::optional<ActionOutcome> actionOutcomeFromRaw(std::string_view raw)
{
    for (std::size_t i = 0; i < outcomeNames.size(); ++i) {
        if (outcomeNames[i] == raw) {
            return static_cast<ActionOutcome>(i);
        }
    }
    return std::nullopt;
}

std::string isoTimestamp(WallClock::time_point ts)
{
    auto ms = std::chrono::floor<std::chrono::milliseconds>(ts).time_since_epoch().count();
    auto seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    auto millis = static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 96> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return buffer.data();
}

std::optional<WallClock::time_point> parseIsoTimestamp(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!parseDigits(text, 0, 4, year) || !hasAt(text, 4, '-') || !parseDigits(text, 5, 2, month) ||
        !hasAt(text, 7, '-') || !parseDigits(text, 8, 2, day) || !hasAt(text, 10, 'T') ||
        !parseDigits(text, 11, 2, hour) || !hasAt(text, 13, ':') || !parseDigits(text, 14, 2, minute) ||
        !hasAt(text, 16, ':') || !parseDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (hasAt(text, at, '.')) {
        ++at;
        std::int64_t scale = 100'000'000;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            nanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
            ++digits;
        }
        if (digits == 0) {
            return std::nullopt;
        }
    }
    if (at + 1 != text.size() || text[at] != 'Z') {
        return std::nullopt;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    auto seconds = timegm(&utc);
    return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

double roundedMilliseconds(double ms)
{
    return std::round(ms * 1000.0) / 1000.0;
}

void to_json(nlohmann::json& j, const LogEvent& event)
{
    j = nlohmann::json::object();
    j["ts"] = isoTimestamp(event.ts);
    j["level"] = event.level;
    j["category"] = event.category;
    j["message"] = event.message;
    if (event.action) {
        j["action"] = *event.action;
    }
    if (event.actionID) {
        j["actionID"] = *event.actionID;
    }
    if (event.params && !event.params->empty()) {
        j["params"] = *event.params;
    }
    if (event.outcome) {
        j["outcome"] = *event.outcome;
    }
    if (event.durationMs && std::isfinite(*event.durationMs)) {
        j["duration_ms"] = *event.durationMs;
    }
    if (event.error) {
        j["error"] = *event.error;
    }
}

void from_json(const nlohmann::json& j, LogEvent& event)
{
    try {
        auto ts = parseIsoTimestamp(j.at("ts").get<std::string>());
        if (!ts) {
            throw DecodingError("A log event's time stamp is not an ISO 8601 date-time.");
        }
        LogEvent decoded;
        decoded.ts = *ts;
        j.at("level").get_to(decoded.level);
        j.at("category").get_to(decoded.category);
        j.at("message").get_to(decoded.message);
        if (j.contains("action")) {
            decoded.action = j.at("action").get<std::string>();
        }
        if (j.contains("actionID")) {
            decoded.actionID = j.at("actionID").get<std::string>();
        }
        if (j.contains("params")) {
            decoded.params = j.at("params").get<LogParams>();
        }
        if (j.contains("outcome")) {
            decoded.outcome = j.at("outcome").get<std::string>();
        }
        if (j.contains("duration_ms")) {
            decoded.durationMs = j.at("duration_ms").get<double>();
        }
        if (j.contains("error")) {
            decoded.error = j.at("error").get<LoggedError>();
        }
        event = std::move(decoded);
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError(std::string("A log event is malformed: ") + e.what());
    }
}

std::string journalLine(const LogEvent& event)
{
    nlohmann::json j = event;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace sorvel
