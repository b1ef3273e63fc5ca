// Where a downloaded item came from (its where-from addresses) and its quarantine record, as the origin
// service reads them from the item's attributes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Model/Coding/DateCoding.h"

namespace sorvel {

struct FileOrigin {
    std::vector<std::string> whereFroms{};
    std::optional<std::string> quarantineRaw{};
    std::optional<std::string> quarantineAgent{};
    std::optional<Date> quarantineDate{};

    bool isQuarantined() const { return quarantineRaw.has_value(); }
    bool isEmpty() const { return whereFroms.empty() && !quarantineRaw; }
    // The percent-encoded host of the first where-from entry that reads as a URL with a non-empty host.
    std::optional<std::string> sourceHost() const;

    bool operator==(const FileOrigin&) const = default;
};

// JSON: "whereFroms" required; "quarantineRaw", "quarantineAgent" and "quarantineDate" (DateCoding's
// form) only when present.
void to_json(nlohmann::json& j, const FileOrigin& origin);
void from_json(const nlohmann::json& j, FileOrigin& origin);

} // namespace sorvel

template <> struct std::hash<sorvel::FileOrigin> {
    std::size_t operator()(const sorvel::FileOrigin& origin) const noexcept;
};
