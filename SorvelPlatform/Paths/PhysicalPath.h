// The path at which an item really lies: the links of its nearest existing folder resolved, the rest
// kept as it stands. Two spellings of one place (through a link, a bind of /tmp, "..") compare equal in
// this form, which the Trash and its undo rely on.
#pragma once

#include <string>

namespace sorvel::platform {

std::string physicalPath(const std::string& path);

} // namespace sorvel::platform
