#include "SorvelBase/Servers/ServerConfig.h"

#include <algorithm>
#include <climits>

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/UTF8.h"

namespace sorvel {

std::string ServerConfig::displayAddress() const
{
    std::string text = username + "@" + host;
    if (port != 22) {
        text += ":" + std::to_string(port);
    }
    return text;
}

std::optional<std::string> ServerConfig::portProblem(std::int64_t port)
{
    if (isValidPort(port)) {
        return std::nullopt;
    }
    return L("The port %@ is not a valid port number. Use a number from 1 to 65535.", std::to_string(port));
}

namespace {

// Control characters (C0, DEL, C1) and the line and paragraph separators.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Spaces of every kind: ASCII whitespace and the Unicode space separators.
bool isSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f || c == 0x3000;
}

template <typename Refused> bool anyCodePoint(const std::string& text, Refused refused)
{
    const QString decoded = QString::fromStdString(text);
    for (char32_t c : decoded.toUcs4()) {
        if (refused(c)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> ServerConfig::hostProblem(const std::string& host)
{
    if (host.empty()) {
        return L("Enter the server’s host name.");
    }
    if (!UTF8::isValid(host) || anyCodePoint(host, [](char32_t c) {
            return isControl(c) || isSpace(c) || c == ',' || c == '*' || c == '?' || c == '!';
        })) {
        return L("A host name cannot hold spaces, control characters or any of , * ? !");
    }
    return std::nullopt;
}

std::optional<std::string> ServerConfig::userProblem(const std::string& user)
{
    if (user.empty()) {
        return L("Enter the user name.");
    }
    if (!UTF8::isValid(user) || anyCodePoint(user, isControl)) {
        return L("A user name cannot hold control characters.");
    }
    return std::nullopt;
}

void ServerConfig::checkConnectable() const
{
    auto problem = portProblem(port);
    if (!problem) {
        problem = hostProblem(host);
    }
    if (!problem) {
        problem = userProblem(username);
    }
    if (problem) {
        throw SorvelError::system(ErrorIdentity{IssueDomain::ssh,
                                                static_cast<std::int64_t>(SSHIssueCode::connectionFailed),
                                                *problem,
                                                std::nullopt,
                                                {{IssueFact::serverName, name}, {IssueFact::serverID, uuidText(id)}}});
    }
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
    // Any whole number reads: a port no server can have is refused when the server is connected.
    auto port = std::clamp<std::int64_t>(integer(o, "port"), INT_MIN, INT_MAX);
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
