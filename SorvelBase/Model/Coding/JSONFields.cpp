#include "SorvelBase/Model/Coding/JSONFields.h"

#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Text/UTF8.h"

namespace sorvel::JSONFields {

namespace {

[[noreturn]] void wrongType(std::string_view key, std::string_view expected)
{
    throw DecodingError("The member \"" + std::string(key) + "\" is not " + std::string(expected) + ".");
}

} // namespace

const nlohmann::json& object(const nlohmann::json& j, std::string_view what)
{
    if (!j.is_object()) {
        throw DecodingError("Expected an object for " + std::string(what) + ".");
    }
    return j;
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end()) {
        throw DecodingError("The member \"" + std::string(key) + "\" is missing.");
    }
    return *it;
}

std::string string(const nlohmann::json& object, std::string_view key)
{
    const auto& value = member(object, key);
    if (!value.is_string()) {
        wrongType(key, "a string");
    }
    return value.get<std::string>();
}

bool boolean(const nlohmann::json& object, std::string_view key)
{
    const auto& value = member(object, key);
    if (!value.is_boolean()) {
        wrongType(key, "a Boolean");
    }
    return value.get<bool>();
}

std::int64_t integer(const nlohmann::json& object, std::string_view key)
{
    const auto& value = member(object, key);
    if (value.is_number_integer() &&
        (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT64_MAX : true)) {
        return value.get<std::int64_t>();
    }
    wrongType(key, "a 64-bit integer");
}

QUuid uuid(const nlohmann::json& object, std::string_view key)
{
    auto text = string(object, key);
    auto parsed = uuidFromText(text);
    if (!parsed) {
        throw DecodingError("The member \"" + std::string(key) + "\" is not UUID text: \"" + text + "\".");
    }
    return *parsed;
}

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        wrongType(key, "a string");
    }
    return it->get<std::string>();
}

std::pair<std::string, const nlohmann::json*> oneCase(const nlohmann::json& object,
                                                      std::initializer_list<std::string_view> cases)
{
    std::pair<std::string, const nlohmann::json*> found{{}, nullptr};
    for (auto name : cases) {
        auto it = object.find(name);
        if (it == object.end()) {
            continue;
        }
        if (found.second != nullptr) {
            throw DecodingError(invalidKeyCount);
        }
        found = {std::string(name), &*it};
    }
    if (found.second == nullptr) {
        throw DecodingError(invalidKeyCount);
    }
    return found;
}

std::string displayText(std::string_view text) { return UTF8::replacingInvalid(text); }

nlohmann::json displayTexts(const std::map<std::string, std::string>& texts)
{
    auto out = nlohmann::json::object();
    for (const auto& [key, value] : texts) {
        out[displayText(key)] = displayText(value);
    }
    return out;
}

} // namespace sorvel::JSONFields
