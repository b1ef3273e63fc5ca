#include "SorvelCore/SMB2/SMB2NWTransport.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelPlatform/DNSSD/ServiceResolver.h"

namespace sorvel::core {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whether a TCP connection to the address and port comes up within the time left.
bool connects(const std::string& address, std::uint16_t port, std::chrono::steady_clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    bool connected = false;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLOUT, 0};
            if (left.count() > 0 && ::poll(&ready, 1, static_cast<int>(left.count())) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

Locked<std::map<std::string, SMBResolvedEndpointCache::Endpoint>>& cache()
{
    static Locked<std::map<std::string, SMBResolvedEndpointCache::Endpoint>> entries;
    return entries;
}

} // namespace

std::optional<std::string> SMB2NWTransport::directHost(const std::string& resolved)
{
    const std::string lower = lowered(resolved);
    if (lower.find('%') != std::string::npos || lower.starts_with("fe80:") || lower.starts_with("169.254.")) {
        return std::nullopt;
    }
    return resolved;
}

std::optional<std::string> SMB2NWTransport::resolve(const SMBMountInfo::BonjourService& service)
{
    const std::string key = SMBResolvedEndpointCache::key(service);
    if (auto cached = SMBResolvedEndpointCache::lookup(key)) {
        return cached->host;
    }
    const auto deadline = std::chrono::steady_clock::now() + resolveTimeout;
    const auto answers = platform::ServiceResolver::resolve(service.name, service.type, service.domain, resolveTimeout);
    for (const auto& answer : answers) {
        if (!connects(answer.address, answer.port, deadline)) {
            continue;
        }
        auto host = directHost(answer.address);
        if (host) {
            SMBResolvedEndpointCache::store(key, {*host, answer.port});
        }
        return host;
    }
    return std::nullopt;
}

namespace SMBResolvedEndpointCache {

std::string key(const SMBMountInfo::BonjourService& service)
{
    return service.name + "|" + service.type + "|" + service.domain;
}

std::optional<Endpoint> lookup(const std::string& key)
{
    return cache().withLock([&](auto& entries) -> std::optional<Endpoint> {
        auto found = entries.find(key);
        return found != entries.end() ? std::optional<Endpoint>(found->second) : std::nullopt;
    });
}

void store(const std::string& key, Endpoint endpoint)
{
    cache().withLock([&](auto& entries) { entries[key] = std::move(endpoint); });
}

void remove(const std::string& key)
{
    cache().withLock([&](auto& entries) { entries.erase(key); });
}

} // namespace SMBResolvedEndpointCache

} // namespace sorvel::core
