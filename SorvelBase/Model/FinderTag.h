// A Finder tag (a name with one of the eight label colours), as the tag attributes of items store it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sorvel {

// The raw value is the label number stored after a tag's name.
enum class TagColor : int { none = 0, gray = 1, green = 2, purple = 3, blue = 4, yellow = 5, red = 6, orange = 7 };

// Only 0 to 7 name a colour.
std::optional<TagColor> tagColorFromRaw(std::int64_t raw);
const std::vector<TagColor>& allTagColors();
inline int rawValue(TagColor color) { return static_cast<int>(color); }

// JSON: the raw value as a number; any other number fails.
void to_json(nlohmann::json& j, TagColor color);
void from_json(const nlohmann::json& j, TagColor& color);

struct FinderTag {
    std::string name{};
    TagColor color = TagColor::none;

    // Lists of tags are identified by name, whatever the colour.
    const std::string& id() const { return name; }

    // Tag names are text the user types, so a precomposed name equals its decomposed spelling.
    bool operator==(const FinderTag& other) const;
};

// JSON: {"name": …, "color": …}; both required, other members ignored.
void to_json(nlohmann::json& j, const FinderTag& tag);
void from_json(const nlohmann::json& j, FinderTag& tag);

} // namespace sorvel

template <> struct std::hash<sorvel::FinderTag> {
    std::size_t operator()(const sorvel::FinderTag& tag) const noexcept;
};
