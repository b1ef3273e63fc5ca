#include "SorvelBase/Model/FileOrigin.h"

#include <QUrl>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"

namespace sorvel {

std::optional<std::string> FileOrigin::sourceHost() const
{
    for (const auto& entry : whereFroms) {
        QUrl url(QString::fromStdString(entry), QUrl::StrictMode);
        if (!url.isValid()) {
            continue;
        }
        auto host = url.host(QUrl::FullyEncoded);
        if (!host.isEmpty()) {
            return host.toStdString();
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& j, const FileOrigin& origin)
{
    auto whereFroms = nlohmann::json::array();
    for (const auto& url : origin.whereFroms) {
        whereFroms.push_back(JSONFields::displayText(url));
    }
    j = {{"whereFroms", std::move(whereFroms)}};
    // The attribute's own bytes, written back when a removal is undone: kept losslessly.
    if (origin.quarantineRaw) {
        j["quarantineRaw"] = PathCoding::encode(*origin.quarantineRaw);
    }
    if (origin.quarantineAgent) {
        j["quarantineAgent"] = JSONFields::displayText(*origin.quarantineAgent);
    }
    if (origin.quarantineDate) {
        j["quarantineDate"] = DateCoding::encode(*origin.quarantineDate);
    }
}

void from_json(const nlohmann::json& j, FileOrigin& origin)
{
    const auto& o = JSONFields::object(j, "an origin");
    const auto& list = JSONFields::member(o, "whereFroms");
    if (!list.is_array()) {
        throw DecodingError("The member \"whereFroms\" is not an array.");
    }
    FileOrigin result;
    for (const auto& entry : list) {
        if (!entry.is_string()) {
            throw DecodingError("An entry of \"whereFroms\" is not a string.");
        }
        result.whereFroms.push_back(entry.get<std::string>());
    }
    if (auto raw = JSONFields::optionalString(o, "quarantineRaw")) {
        result.quarantineRaw = PathCoding::decode(*raw);
    }
    result.quarantineAgent = JSONFields::optionalString(o, "quarantineAgent");
    if (auto date = JSONFields::optionalString(o, "quarantineDate")) {
        result.quarantineDate = DateCoding::decode(*date);
    }
    origin = std::move(result);
}

} // namespace sorvel

std::size_t std::hash<sorvel::FileOrigin>::operator()(const sorvel::FileOrigin& origin) const noexcept
{
    return sorvel::Hasher()
        .add(origin.whereFroms)
        .add(origin.quarantineRaw)
        .add(origin.quarantineAgent)
        .add(origin.quarantineDate)
        .value();
}
