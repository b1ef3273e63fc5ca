#include "SorvelBase/Model/FileKind.h"
#include "SorvelBase/Model/Coding/RawNames.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel {

namespace {
constexpr std::array<std::string_view, 5> kindNames = {"directory", "package", "regular", "symlink", "other"};
} // namespace

std::string_view rawValue(FileKind kind)
{
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<FileKind> fileKindFromRaw(std::string_view raw)
{
    return caseFromRawName<FileKind>(kindNames, raw);
}

void to_json(nlohmann::json& j, FileKind kind)
{
    j = rawValue(kind);
}

void from_json(const nlohmann::json& j, FileKind& kind)
{
    auto parsed = j.is_string() ? fileKindFromRaw(j.get<std::string>()) : std::nullopt;
    if (!parsed) {
        throw DecodingError("Invalid file kind " + j.dump() + ".");
    }
    kind = *parsed;
}

} // namespace sorvel
