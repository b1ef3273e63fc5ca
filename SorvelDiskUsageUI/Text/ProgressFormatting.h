// The window's one-line texts made from numbers: a scan's percentage, its progress details, the
// summary of a held result, a volume's title in the picker and a date as the window shows dates.
// Parts are joined with " · ".
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "SorvelDiskUsage/Scan/ScanProgress.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"
#include "SorvelDiskUsage/Volumes/DiskVolume.h"

namespace sorvel::diskusage::ProgressFormatting {

inline constexpr const char* separator = " \u00B7 ";

std::string joined(const std::vector<std::string>& parts);
// "≈ " for an estimate, then the percentage: one fraction digit below 10 %, none from there on.
std::string percentage(const ScanProgress& progress);
// Items, bytes, elapsed time and the rate, in that order.
std::string details(const ScanProgress& progress);
// Capacity (when the scope knows it), what was scanned, and when.
std::string summary(const ScanResult& result);
std::string volumeLabel(const DiskVolume& volume);
// The abbreviated date with the short time of the current locale.
std::string dateText(std::chrono::system_clock::time_point date);
// A share as the outline and the tooltips write it: one fraction digit below `oneDigitBelow`.
std::string share(double fraction, double oneDigitBelow);

} // namespace sorvel::diskusage::ProgressFormatting
