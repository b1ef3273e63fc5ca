// Where a downloaded item came from: the origin URLs Linux browsers and curl write, the where-from
// property list, and the quarantine record, which can be removed and put back for undo.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SorvelBase/Model/FileOrigin.h"
#include "SorvelCore/Local/XAttr.h"

namespace sorvel::core {

// Path → the decoded quarantine text; an empty text means the item has no quarantine attribute.
using SavedQuarantine = std::map<std::string, std::string>;

struct QuarantineRecord {
    std::optional<std::string> flags;
    std::optional<std::string> agent;
    std::optional<Date> date;
    std::optional<std::string> uuid;
    bool operator==(const QuarantineRecord&) const = default;
};

namespace OriginService {

// Logs a debug event "read origin".
std::optional<FileOrigin> origin(const std::string& path);
// None when the item has no origin attribute or they are all empty; with a name set, attributes the set
// lacks are not read.
std::optional<FileOrigin> origin(const std::string& path, const std::optional<std::set<std::string>>& xattrNames);
std::vector<std::string> parseWhereFroms(const XAttr::Bytes& bytes);
std::string decodeQuarantine(const XAttr::Bytes& bytes);
QuarantineRecord parseQuarantine(const std::string& text);
// All-or-nothing: on a failure the removed attributes are written back and the error thrown.
SavedQuarantine removeQuarantine(const std::vector<std::string>& paths);
// Tries every entry; the first failure is thrown at the end.
void restoreQuarantine(const SavedQuarantine& saved);

} // namespace OriginService

} // namespace sorvel::core
