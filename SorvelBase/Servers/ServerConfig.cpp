#include "SorvelBase/Servers/ServerConfig.h"

#include <climits>

#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/Coding/UuidText.h"

namespace sorvel {

std::string ServerConfig::displayAddress() const
{
    std::string text = username + "@" + host;
    if (port != 22) {
        text += ":" + std::to_string(port);
    }
    return text;
}

void to_json(nlohmann::json& j, const ServerConfig& config)
{
    j = {{"id", uuidText(config.id)},
         {"name", JSONFields::displayText(config.name)},
         {"host", JSONFields::displayText(config.host)},
         {"port", config.port},
         {"username", JSONFields::displayText(config.username)},
         {"auth", config.auth}};
    if (config.initialPath) {
        j["initialPath"] = PathCoding::encode(*config.initialPath);
    }
}

void from_json(const nlohmann::json& j, ServerConfig& config)
{
    using namespace JSONFields;
    const auto& o = object(j, "a server");
    auto port = integer(o, "port");
    if (port < INT_MIN || port > INT_MAX) {
        throw DecodingError("The member \"port\" is out of range.");
    }
    ServerConfig result;
    result.id = uuid(o, "id");
    result.name = string(o, "name");
    result.host = string(o, "host");
    result.port = static_cast<int>(port);
    result.username = string(o, "username");
    result.auth = member(o, "auth").get<SSHAuthMethod>();
    if (auto path = optionalString(o, "initialPath")) {
        result.initialPath = PathCoding::decode(*path);
    }
    config = std::move(result);
}

} // namespace sorvel

std::size_t std::hash<sorvel::ServerConfig>::operator()(const sorvel::ServerConfig& config) const noexcept
{
    return sorvel::Hasher()
        .add(config.id)
        .add(config.name)
        .add(config.host)
        .add(config.port)
        .add(config.username)
        .add(config.auth)
        .add(config.initialPath)
        .value();
}
