// One remembered SSH/SFTP server: how to reach it, as whom, how to authenticate and where to start.
// Kept in the servers list of the state file; passwords and passphrases live in the secret store only.
#pragma once

#include <optional>
#include <string>

#include <QUuid>
#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Servers/SSHAuthMethod.h"

namespace sorvel {

struct ServerConfig {
    QUuid id;
    std::string name;
    std::string host;
    int port = 22;
    std::string username;
    SSHAuthMethod auth;
    std::optional<std::string> initialPath; // none: the server's home folder

    // "user@host", with ":port" only when the port is not 22.
    std::string displayAddress() const;

    bool operator==(const ServerConfig&) const = default;
};

// JSON: "id" (upper case), "name", "host", "port", "username", "auth", and "initialPath" only when
// present; every key but "initialPath" required, unknown keys ignored.
void to_json(nlohmann::json& j, const ServerConfig& config);
void from_json(const nlohmann::json& j, ServerConfig& config);

} // namespace sorvel

template <> struct std::hash<sorvel::ServerConfig> {
    std::size_t operator()(const sorvel::ServerConfig& config) const noexcept;
};
