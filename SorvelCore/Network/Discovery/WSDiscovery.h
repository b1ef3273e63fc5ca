// The message side of WS-Discovery (April 2005) and of the WS-Transfer metadata request that asks a
// device for its computer name: the probe text, the reading of probe matches, the Get request and the
// reading of the computer name from its reply. Replies come from anyone on the local network: they are
// read with hard bounds and without a document type definition, so no entity is ever expanded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::core::WSDiscovery {

inline constexpr std::string_view multicastAddress = "239.255.255.250";
inline constexpr std::uint16_t port = 3702;

// Only the first ProbeMatch elements of a datagram are read.
inline constexpr std::size_t maxProbeMatches = 64;
// A metadata reply longer than this gives no name.
inline constexpr std::size_t maxMetadataBytes = 1 << 20;
// Elements nested deeper than this make a document unreadable (a SOAP reply nests about ten).
inline constexpr std::size_t maxDepth = 32;
// A computer name is a host name: a longer text is no name.
inline constexpr std::size_t maxComputerNameBytes = 255;

// One accepted probe match.
struct Match {
    // The Types entries, split at white space.
    std::vector<std::string> types;
    // The host of metadataURL.
    std::string host;
    // The transport address (XAddr) the metadata request goes to.
    std::string metadataURL;
    // The device's endpoint reference address, when the match carries one.
    std::optional<std::string> endpoint;
    bool operator==(const Match&) const = default;
};

// The probe datagram for a message ID ("urn:uuid:…"), inserted as it comes.
Bytes probeMessage(std::string_view messageID);
// The matches of a received datagram whose Types name a computer and which carry an http or https
// XAddr; with a sender, only XAddrs on the sender's own address count.
std::vector<Match> parseProbeMatches(const Bytes& datagram, const std::optional<std::string>& sender);
// The body of the Get to a device: to its endpoint reference, else to the metadata URL.
Bytes metadataRequest(std::string_view metadataURL, const std::optional<std::string>& endpoint,
                      std::string_view messageID);
// The computer name of a metadata reply ("NAME/Workgroup:…" gives NAME), none when it has none.
std::optional<std::string> parseComputerName(const Bytes& reply);

// Reads one XML document and remembers element texts by local name: the first non-empty text of each
// in the whole document, and, for each element named like the group, the first texts inside it. An
// element's text is its character data after its last child, trimmed; CDATA, comments and attributes
// are not read. A document that is not well-formed, declares a document type or nests deeper than
// maxDepth gives nothing at all.
class ElementReader {
public:
    explicit ElementReader(Bytes data) : data_(std::move(data)) {}

    // Elements whose local name this is form groups; none: no groups.
    std::optional<std::string> groupName;
    // At most this many groups are collected; the rest of the document is still read.
    std::size_t maxGroups = maxProbeMatches;

    void run();
    // Runs the reader and answers the first text of the local name.
    std::optional<std::string> firstText(const std::string& localName);
    // The local part of a qualified name ("wsd:Types" gives "Types").
    static std::string local(std::string_view qualifiedName);

    const std::vector<std::map<std::string, std::string>>& collected() const { return collected_; }
    const std::map<std::string, std::string>& firsts() const { return firsts_; }

private:
    std::vector<std::string> stack_;
    std::string text_;
    std::optional<std::map<std::string, std::string>> current_;
    std::vector<std::map<std::string, std::string>> collected_;
    std::map<std::string, std::string> firsts_;
    Bytes data_;
};

} // namespace sorvel::core::WSDiscovery
