// One computer of the local network as the sidebar lists it, and the one list that joins what DNS-SD
// and WS-Discovery found, without duplicates and in display order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::core {

struct NetworkHost {
    enum class Kind { mac, windows, other };

    // A DNS-SD service instance name, or a WS-Discovery device's computer name (its host text until
    // that name is known).
    std::string name;
    // The text the share address is built from: "<instance>._smb._tcp.local" (or
    // "._afpovertcp._tcp.local") for a DNS-SD host, the probe match's host for a WS-Discovery one.
    std::string host;
    Kind kind = Kind::other;

    // The host text in lower case: hosts that differ only in letter case are the same computer.
    std::string id() const;
    // "smb://" and the host text percent-encoded as a URL host; none when that is no URL.
    std::optional<std::string> url() const;

    bool operator==(const NetworkHost&) const = default;
};

std::string_view rawValue(NetworkHost::Kind kind);
std::optional<NetworkHost::Kind> networkHostKind(std::string_view rawValue);

namespace NetworkHostList {

// The WS-Discovery hosts, then the DNS-SD hosts, each replacing an earlier one with the same `id`;
// sorted by name (the current locale's order, letter case ignored), then by `id`.
std::vector<NetworkHost> merged(const std::vector<NetworkHost>& bonjour, const std::vector<NetworkHost>& wsd);

} // namespace NetworkHostList

// Lower case as the host lists compare it (Unicode, not only ASCII).
std::string lowercased(std::string_view text);

} // namespace sorvel::core

template <> struct std::hash<sorvel::core::NetworkHost> {
    std::size_t operator()(const sorvel::core::NetworkHost& host) const noexcept;
};
