/*
 * Turns a stored setting into text and writes the log line of its change. logChange() hands the
 * value to settingValueText(), which picks the form by the type the variant holds and leaves
 * decimals to decimalText().
 */
#include "Sorvel/Preferences/SettingChange.h"

#include <charconv>
#include <cmath>

#include <QDateTime>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

std::string decimalText(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // to_chars ignores the locale, so the decimal sign is a point everywhere. 104 comes out as
    // "104" and gets ".0"; 0.5 stays, and so does 1e+20, because its "e" is found.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

std::string settingValueText(const SettingValue& value)
{
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                return x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                return decimalText(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else {
                // The remaining type must have time_since_epoch(), or this branch does not
                // compile. Finer parts than a millisecond are cut off.
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(x.time_since_epoch()).count();
                return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
            }
        },
        value);
}

void logChange(const std::string& key, const SettingValue& value)
{
    Log::info(LogCategory::settings, "Setting changed",
              LogParams{{"key", key}, {"value", settingValueText(value)}});
}

} // namespace sorvel::app
