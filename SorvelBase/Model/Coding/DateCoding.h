// Dates inside stored JSON: ISO 8601 in UTC with as many fractional digits as the time needs, down to
// nanoseconds ("2024-05-01T12:30:00.25Z"), so that a date reads back exactly as it was written.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace sorvel {

using Date = std::chrono::system_clock::time_point;

namespace DateCoding {

std::string encode(Date date);
// Also reads a "+hh:mm"/"-hh:mm" offset in place of "Z". DecodingError for any other text and for
// years outside 0000 to 9999.
Date decode(std::string_view text);

} // namespace DateCoding

} // namespace sorvel
