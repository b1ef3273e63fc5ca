// Free names for new items: the wanted name or its next numbered variant.
#pragma once

#include <set>
#include <string>

namespace sorvel::core::NameUtil {

// A name not in `taken`; with caseInsensitive, "Report.pdf" is taken by "report.pdf". The result keeps
// its own letter case.
std::string unique(const std::string& wanted, const std::set<std::string>& taken, bool caseInsensitive);

} // namespace sorvel::core::NameUtil
