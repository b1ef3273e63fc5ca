// The credentials that authentication may try.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace sorvel::ssh {

struct SSHCredential {
    // An account password.
    struct Password {
        std::string password;
        bool operator==(const Password&) const = default;
    };
    // A private-key file and an optional passphrase.
    struct PrivateKey {
        std::string path;
        std::optional<std::string> passphrase;
        bool operator==(const PrivateKey&) const = default;
    };
    // An SSH agent's Unix socket.
    struct Agent {
        std::string socketPath;
        bool operator==(const Agent&) const = default;
    };

    std::variant<Password, PrivateKey, Agent> value;

    static SSHCredential password(std::string password) { return {Password{std::move(password)}}; }
    static SSHCredential privateKey(std::string path, std::optional<std::string> passphrase = std::nullopt)
    {
        return {PrivateKey{std::move(path), std::move(passphrase)}};
    }
    static SSHCredential agent(std::string socketPath) { return {Agent{std::move(socketPath)}}; }

    bool operator==(const SSHCredential&) const = default;
};

} // namespace sorvel::ssh
