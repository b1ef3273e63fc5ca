// One remembered SSH/SFTP server: how to reach it, as whom, how to authenticate and where to start.
// Kept in the servers list of the state file; passwords and passphrases live in the secret store only.
#pragma once

#include <cstdint>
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

    // The TCP ports a server may be entered with and connected to: 1 to 65535.
    static bool isValidPort(std::int64_t port) { return port >= 1 && port <= 65535; }
    // Why a port cannot be used, for whoever takes it from the user; none for a valid port.
    static std::optional<std::string> portProblem(std::int64_t port);
    // Why a host name cannot be used: empty, not UTF-8, or holding whitespace, a control character
    // (line breaks among them) or one of ", * ? !" (a host that known_hosts could not name alone, and
    // that no resolver takes). None for a usable one.
    static std::optional<std::string> hostProblem(const std::string& host);
    // Why a user name cannot be used: empty, not UTF-8, or holding a control character.
    static std::optional<std::string> userProblem(const std::string& user);
    // Throws SorvelError (an SSH connection failure with the text of the port's, the host's or the
    // user's problem) when the record cannot be connected to. A stored record with such a value still
    // decodes: one bad server must not make the state file unreadable, and its connect fails with this
    // error before anything is sent.
    void checkConnectable() const;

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
