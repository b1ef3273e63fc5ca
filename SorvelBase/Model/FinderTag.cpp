#include "SorvelBase/Model/FinderTag.h"

#include <QString>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"

namespace sorvel {

namespace {

// Tag names compare in composed form; equality and hashing both go through it.
std::string composed(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

std::optional<TagColor> tagColorFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 7) {
        return std::nullopt;
    }
    return static_cast<TagColor>(raw);
}

const std::vector<TagColor>& allTagColors()
{
    static const std::vector<TagColor> all = {TagColor::none, TagColor::gray,   TagColor::green, TagColor::purple,
                                              TagColor::blue, TagColor::yellow, TagColor::red,   TagColor::orange};
    return all;
}

void to_json(nlohmann::json& j, TagColor color) { j = rawValue(color); }

void from_json(const nlohmann::json& j, TagColor& color)
{
    std::optional<TagColor> parsed;
    if (j.is_number_integer()) {
        parsed = tagColorFromRaw(j.is_number_unsigned() && j.get<std::uint64_t>() > 7 ? -1 : j.get<std::int64_t>());
    }
    if (!parsed) {
        throw DecodingError("Invalid tag colour " + j.dump() + ": expected a label number from 0 to 7.");
    }
    color = *parsed;
}

bool FinderTag::operator==(const FinderTag& other) const
{
    return color == other.color && (name == other.name || composed(name) == composed(other.name));
}

void to_json(nlohmann::json& j, const FinderTag& tag)
{
    j = {{"name", JSONFields::displayText(tag.name)}, {"color", tag.color}};
}

void from_json(const nlohmann::json& j, FinderTag& tag)
{
    const auto& o = JSONFields::object(j, "a tag");
    auto name = JSONFields::string(o, "name");
    auto color = JSONFields::member(o, "color").get<TagColor>();
    tag = FinderTag{std::move(name), color};
}

} // namespace sorvel

std::size_t std::hash<sorvel::FinderTag>::operator()(const sorvel::FinderTag& tag) const noexcept
{
    return sorvel::Hasher().add(sorvel::composed(tag.name)).add(tag.color).value();
}
