// The disk-usage module's own string table, looked up by key ("category.images", "pseudo.hidden"),
// and the formatting of its texts with positional arguments.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::diskusage {

namespace DiskUsageLocalization {

// The text of a key in the current language; the key itself when the table lacks it.
std::string string(std::string_view key);

// Replaces the translations of the current language (key → text). Keys missing from it, and an empty
// table, fall back to the built-in English texts.
void setTable(std::map<std::string, std::string> table);

} // namespace DiskUsageLocalization

namespace L10n {

// The localised text of a key with its "%@" / "%N$@" placeholders filled in order.
std::string format(std::string_view key, const std::vector<std::string>& arguments);

} // namespace L10n

} // namespace sorvel::diskusage
