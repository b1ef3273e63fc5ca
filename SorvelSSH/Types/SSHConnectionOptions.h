// The options of one connection attempt, with their defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSSH/Kex/AlgorithmPreferences.h"
#include "SorvelSSH/Types/SSHCredential.h"

namespace sorvel::ssh {

class KnownHostsStore;

struct SSHConnectionOptions {
    std::string host;
    int port = 22;
    std::string username;
    std::vector<SSHCredential> credentials;
    // Seconds: the limit for the TCP connect and for the whole setup.
    double connectTimeout = 15;
    // Seconds between keepalive probes; absent means none.
    std::optional<double> keepAliveInterval = 30.0;
    // The store that checks the host key; when absent the connection makes one over the default files.
    std::shared_ptr<KnownHostsStore> knownHosts;
    std::uint64_t rekeyBytesThreshold = 1ULL << 30;
    std::uint64_t rekeyPacketThreshold = 1ULL << 28;
    AlgorithmPreferences algorithms;
    std::uint32_t localWindowSize = 16'777'216;
    std::uint32_t localMaxPacket = 131'072;

    // The only initialiser: the first seven fields; the last five keep their defaults.
    SSHConnectionOptions(std::string host, int port, std::string username,
                         std::vector<SSHCredential> credentials, double connectTimeout = 15,
                         std::optional<double> keepAliveInterval = 30.0,
                         std::shared_ptr<KnownHostsStore> knownHosts = nullptr)
        : host(std::move(host)), port(port), username(std::move(username)),
          credentials(std::move(credentials)), connectTimeout(connectTimeout),
          keepAliveInterval(keepAliveInterval), knownHosts(std::move(knownHosts))
    {
    }
};

} // namespace sorvel::ssh
