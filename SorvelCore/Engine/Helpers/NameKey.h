// The key under which a name is matched at a destination: its Unicode lower-case form on a volume that
// ignores case, the name's own bytes everywhere else.
#pragma once

#include <string>

namespace sorvel::core {

std::string nameKey(const std::string& name, bool caseInsensitive);

} // namespace sorvel::core
