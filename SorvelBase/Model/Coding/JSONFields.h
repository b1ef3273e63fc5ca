// Strict readers for the members of stored JSON objects: a missing member or one of the wrong type
// throws DecodingError with a text that names the member, so no half-read value ever escapes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <QUuid>
#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::JSONFields {

// The text of the failure when an enumeration stored as one key holds none or several of its cases.
inline constexpr const char* invalidKeyCount = "Invalid number of keys found, expected one.";

// `j` itself, or DecodingError naming `what` when it is not an object.
const nlohmann::json& object(const nlohmann::json& j, std::string_view what);
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
std::string string(const nlohmann::json& object, std::string_view key);
bool boolean(const nlohmann::json& object, std::string_view key);
std::int64_t integer(const nlohmann::json& object, std::string_view key);
// UUID text in either case (see uuidFromText).
QUuid uuid(const nlohmann::json& object, std::string_view key);
// Missing and null both read as none; any other non-string fails.
std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key);

// The one member of `object` whose key is among `cases` (other members are ignored); DecodingError
// with `invalidKeyCount` when there are none or several.
std::pair<std::string, const nlohmann::json*> oneCase(const nlohmann::json& object,
                                                      std::initializer_list<std::string_view> cases);

} // namespace sorvel::JSONFields
