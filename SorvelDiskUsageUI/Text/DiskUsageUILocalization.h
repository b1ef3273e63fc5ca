// The disk-usage window's texts, looked up by dotted key ("toolbar.scan", "row.folded"). Each key
// stands for an English text that goes through the program's one translation table, so the window
// speaks the interface language like every other window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::diskusage {

namespace DiskUsageUILocalization {

// The template of a key in the interface language; the key itself when the table has no such key.
std::string string(std::string_view key);
// The template with its "%@" placeholders filled with the texts, in order.
std::string format(std::string_view key, const std::vector<std::string>& arguments);
// The template in the plural form of the first Count among the arguments ("1 row", "2 rows"), filled.
std::string formatCounted(std::string_view key, const std::vector<FormatArgument>& arguments);

// Every key of the table, for the tests.
std::vector<std::string> keys();

} // namespace DiskUsageUILocalization

} // namespace sorvel::diskusage
