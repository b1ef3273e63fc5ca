/*
 * Turns scan figures into short display texts: the numbers are formatted first, then set into
 * localized templates, and the finished parts are strung together by joined(). The functions keep
 * no state and only read what they are given, so they may be called in any order. A figure the
 * scan does not know leads to a shorter text or a fallback value, not to an error.
 */
#include "SorvelDiskUsageUI/Text/ProgressFormatting.h"

#include <cmath>

#include <QDateTime>
#include <QLocale>

#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"

namespace sorvel::diskusage::ProgressFormatting {

// The separator goes in only once some text exists, so empty parts at the start leave no trace. An
// empty part further on still brings its separator; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

// The limit is compared with the unrounded fraction and is itself excluded: with a limit of 0.1, a
// fraction of 0.05 gets one digit and 0.1 gets none.
std::string share(double fraction, double oneDigitBelow)
{
    return Format::percent(fraction, fraction < oneDigitBelow ? 1 : 0);
}

std::string percentage(const ScanProgress& progress)
{
    return (progress.isEstimate ? "\u2248 " : "") + share(progress.fraction, 0.1);
}

std::string details(const ScanProgress& progress)
{
    // A rate that is infinite or not a number becomes 0, because converting such a value to an
    // integer is undefined. Other rates lose their fraction: 1234.9 is shown as 1234.
    const double rate = std::isfinite(progress.itemsPerSecond) ? std::trunc(progress.itemsPerSecond) : 0;
    return joined({
        DiskUsageUILocalization::formatCounted("progress.items", {Count{progress.itemsScanned}}),
        DiskUsageUILocalization::format("progress.bytes", {Format::bytes(progress.bytesScanned)}),
        DiskUsageUILocalization::format("progress.elapsed", {Format::duration(progress.elapsed)}),
        DiskUsageUILocalization::format("progress.rate", {Format::count(static_cast<std::int64_t>(rate))}),
    });
}

std::string summary(const ScanResult& result)
{
    const ScanScope& scope = result.plan.scope;
    std::vector<std::string> parts;
    if (scope.capacity && scope.free) {
        // The scope's own figure for used space wins; the subtraction is the fallback, so a
        // capacity of 500 with 120 free counts as 380 used. Both optionals were tested above,
        // which makes the dereferences valid.
        const std::int64_t used = scope.totalUsed.value_or(*scope.capacity - *scope.free);
        parts.push_back(DiskUsageUILocalization::format(
            "summary.capacity", {Format::bytes(*scope.capacity), Format::bytes(used), Format::bytes(*scope.free)}));
    }
    // Files and directories are added into one Count, which also selects the plural form of the
    // sentence.
    parts.push_back(DiskUsageUILocalization::formatCounted(
        "summary.scanned",
        {Format::bytes(result.stats.consumedBytes), Count{result.stats.files + result.stats.directories},
         Format::duration(result.stats.duration)}));
    parts.push_back(DiskUsageUILocalization::format("summary.date", {dateText(result.date)}));
    return joined(parts);
}

std::string volumeLabel(const DiskVolume& volume)
{
    return DiskUsageUILocalization::format(
        "toolbar.volumeLabel", {volume.displayName, Format::bytes(volume.used), Format::bytes(volume.capacity)});
}

std::string dateText(std::chrono::system_clock::time_point date)
{
    // Qt takes whole milliseconds since the epoch, so finer parts are dropped. The resulting
    // QDateTime is in local time.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds), QLocale::ShortFormat).toStdString();
}

} // namespace sorvel::diskusage::ProgressFormatting
