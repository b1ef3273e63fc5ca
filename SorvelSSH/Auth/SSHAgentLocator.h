// Where an SSH agent may be listening, for agent authentication: the `IdentityAgent` the user's ssh
// configuration gives for the host, the socket of `SSH_AUTH_SOCK`, and the 1Password agent's socket
// (`~/.1password/agent.sock`), in that order. Only paths that exist and are sockets are offered, each
// once; nothing is connected to. Every call reads the configuration, environment and file system anew.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSSH/Config/SSHConfigFile.h"

namespace sorvel::ssh::SSHAgentLocator {

struct Candidate {
    std::string label; // "IdentityAgent (ssh config)", "System agent" (both localised) or "1Password"
    std::string path;
    bool operator==(const Candidate&) const = default;
};

// The 1Password agent's socket below the home folder.
inline constexpr const char* onePasswordSocketPath = "/.1password/agent.sock";

// The candidates for a host alias; without one only an `IdentityAgent` set for every host counts.
std::vector<Candidate> candidates(const std::optional<std::string>& host);
// The same over a given configuration, environment and home folder.
std::vector<Candidate> candidates(const std::optional<std::string>& host, const SSHConfigFile& config,
                                  const std::map<std::string, std::string>& environment,
                                  const std::string& home);

// The socket of `SSH_AUTH_SOCK` when it is set, not empty and a socket.
std::optional<std::string> systemSocket();
std::optional<std::string> systemSocket(const std::map<std::string, std::string>& environment);
// The 1Password agent's socket when it is there.
std::optional<std::string> onePasswordSocket();

} // namespace sorvel::ssh::SSHAgentLocator
