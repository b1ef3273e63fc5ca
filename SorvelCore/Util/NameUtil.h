// Free names for new items: the wanted name or its next numbered variant; and the one way names are
// compared without regard to letter case.
#pragma once

#include <set>
#include <string>

namespace sorvel::core::NameUtil {

// The key under which names compare without regard to case: the Unicode default lower-case form, which
// does not depend on the locale. Bytes that are not valid UTF-8 stay those bytes, so names that differ
// only in them stay apart.
std::string caseKey(const std::string& name);
bool equalIgnoringCase(const std::string& a, const std::string& b);

// A name not in `taken`; with caseInsensitive, "Report.pdf" is taken by "report.pdf". The result keeps
// its own letter case.
std::string unique(const std::string& wanted, const std::set<std::string>& taken, bool caseInsensitive);

} // namespace sorvel::core::NameUtil
