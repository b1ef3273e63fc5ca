#include "SorvelBase/Format/Format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include <QLocale>
#include <QString>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel {

namespace {

std::string number(double value, int decimals)
{
    QLocale locale;
    QString text = locale.toString(value, 'f', decimals);
    // Trailing zeros of the fraction say nothing about a size ("2 MB", not "2.00 MB").
    if (decimals > 0) {
        QString point = locale.decimalPoint();
        while (text.endsWith(locale.zeroDigit())) {
            text.chop(1);
        }
        if (text.endsWith(point)) {
            text.chop(point.size());
        }
    }
    return text.toStdString();
}

// Languages whose percent sign stands apart from the number.
bool percentTakesSpace(QLocale::Language language)
{
    switch (language) {
    case QLocale::German:
    case QLocale::French:
    case QLocale::Spanish:
    case QLocale::Swedish:
    case QLocale::NorwegianBokmal:
    case QLocale::Danish:
    case QLocale::Finnish:
    case QLocale::Czech:
    case QLocale::Polish:
    case QLocale::Russian:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string Format::bytes(std::int64_t value)
{
    double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude < 1000) {
        // The singular is named here, where no English table may be installed; the count still picks
        // the form of a language whose singular covers more (French: "0 octet").
        return value == 1 || value == -1 ? L("%@ byte", count(value)) : L("%@ bytes", Count{value});
    }
    // The unit words are texts of the localisation table like any other ("%@ Mo" in French).
    static const std::array<const char*, 6> units = {"%@ KB", "%@ MB", "%@ GB", "%@ TB", "%@ PB", "%@ EB"};
    static const std::array<int, 6> decimals = {0, 1, 2, 2, 2, 2};
    auto rounded = [](double v, int places) {
        double scale = std::pow(10.0, places);
        return std::round(std::fabs(v) * scale) / scale;
    };
    double scaled = static_cast<double>(value) / 1000;
    std::size_t unit = 0;
    // A unit is left once the number, rounded as it will be shown, reaches 1000: 999,500 bytes read
    // "1 MB", never "1,000 KB".
    while (rounded(scaled, decimals[unit]) >= 1000 && unit + 1 < units.size()) {
        scaled /= 1000;
        ++unit;
    }
    return L(units[unit], number(scaled, decimals[unit]));
}

std::string Format::byteDelta(std::int64_t delta)
{
    if (delta == 0) {
        return "0";
    }
    if (delta == std::numeric_limits<std::int64_t>::min()) {
        return "\u2212" + bytes(std::numeric_limits<std::int64_t>::max());
    }
    return (delta > 0 ? "+" : "\u2212") + bytes(delta > 0 ? delta : -delta);
}

std::string Format::rate(double bytesPerSecond)
{
    double clamped = std::isfinite(bytesPerSecond) ? bytesPerSecond : 0;
    clamped = std::clamp(clamped, -9.2e18, 9.2e18);
    return bytes(static_cast<std::int64_t>(clamped)) + "/s";
}

std::string Format::count(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)).toStdString(); }

std::string Format::percent(double fraction, int digits)
{
    QLocale locale;
    QString text = locale.toString(fraction * 100, 'f', std::max(digits, 0));
    QString sign = locale.percent();
    if (percentTakesSpace(locale.language())) {
        // The space the locale's numbers use between groups where that is a space (French: U+202F),
        // so "12,5 %" and "1 234" agree; a no-break space elsewhere.
        QString group = locale.groupSeparator();
        bool groupIsSpace = group.size() == 1 && group.at(0).isSpace();
        return (text + (groupIsSpace ? group : QString(QChar(0x00A0))) + sign).toStdString();
    }
    return (text + sign).toStdString();
}

std::string Format::duration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    auto total = static_cast<std::int64_t>(std::min(seconds, 9.2e18));
    if (seconds >= 3600) {
        std::int64_t h = total / 3600;
        std::int64_t m = (total % 3600) / 60;
        return m == 0 ? L("%@h", count(h)) : L("%@h %@m", count(h), count(m));
    }
    if (seconds >= 60) {
        std::int64_t m = total / 60;
        std::int64_t s = total % 60;
        return s == 0 ? L("%@m", count(m)) : L("%@m %@s", count(m), count(s));
    }
    return L("%@s", count(total));
}

std::string Format::permissions(std::uint32_t mode)
{
    std::string out(9, '-');
    const char letters[3] = {'r', 'w', 'x'};
    for (int i = 0; i < 9; ++i) {
        if (mode & (1u << (8 - i))) {
            out[static_cast<std::size_t>(i)] = letters[i % 3];
        }
    }
    return out;
}

std::string Format::permissionsOctal(std::uint32_t mode)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%o", mode & 0777u);
    return buffer;
}

std::string Format::whereText(const FileLocation& location, const std::string& home)
{
    auto parent = location.parent();
    if (!parent) {
        return "/";
    }
    std::string text = parent->path();
    if (!location.isLocal()) {
        return text;
    }
    if (text == home) {
        return "~";
    }
    if (text.starts_with(home + "/")) {
        return "~" + text.substr(home.size());
    }
    return text;
}

PasteSource PasteSource::choose(bool hasOwnLocations, bool isRemoteClipboard, const std::vector<std::string>& paths,
                                bool hasFilePromises, const std::function<bool(const std::string&)>& fileExists)
{
    if (hasOwnLocations && !isRemoteClipboard) {
        return {OwnLocations{}};
    }
    if (!hasFilePromises) {
        return {FileURLs{paths}};
    }
    auto exists = fileExists ? fileExists : [](const std::string& p) {
        struct stat st{};
        return ::lstat(p.c_str(), &st) == 0;
    };
    for (const auto& p : paths) {
        if (!exists(p)) {
            return {Promises{}};
        }
    }
    return {FileURLs{paths}};
}

} // namespace sorvel
