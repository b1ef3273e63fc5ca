// Strict readers for the members of stored JSON objects: a missing member or one of the wrong type
// throws DecodingError with a text that names the member, so no half-read value ever escapes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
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

// Writers: a JSON string must be valid UTF-8, and outside input need not be. Display text becomes
// valid with U+FFFD in place of what was not (a path goes through PathCoding instead, losslessly).
std::string displayText(std::string_view text);
// A map of display texts (an issue's facts) as a JSON object, keys and values made valid alike.
nlohmann::json displayTexts(const std::map<std::string, std::string>& texts);

// The one member of `object` whose key is among `cases` (other members are ignored); DecodingError
// with `invalidKeyCount` when there are none or several.
std::pair<std::string, const nlohmann::json*> oneCase(const nlohmann::json& object,
                                                      std::initializer_list<std::string_view> cases);

} // namespace sorvel::JSONFields
