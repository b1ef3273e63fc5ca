// The client of a running SSH agent (the agent protocol of OpenSSH's PROTOCOL.agent, messages 5 and 11
// to 14) over its Unix-domain socket: it lists the agent's keys and asks it to sign. No connection is
// kept: every request opens its own socket, sends one message, reads one reply and closes the socket,
// so one object may serve any number of requests from any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class SSHAgentClient {
public:
    // Sign-request flags that ask for an RSA signature over SHA-256 or SHA-512.
    static constexpr std::uint32_t flagRSASHA256 = 2;
    static constexpr std::uint32_t flagRSASHA512 = 4;
    // The longest reply accepted, and the most identities one answer may list.
    static constexpr std::uint32_t maxReplyBytes = 262'144;
    static constexpr std::uint32_t maxIdentities = 4095;
    // Seconds a reply may take: listing is quick, signing may wait for the user to confirm a key.
    static constexpr double identitiesTimeout = 15;
    static constexpr double signTimeout = 180;

    struct Identity {
        Bytes blob; // the public key in SSH wire form, its type name first
        std::string comment;
        bool operator==(const Identity&) const = default;
    };

    explicit SSHAgentClient(std::string socketPath) : socketPath_(std::move(socketPath)) {}
    const std::string& socketPath() const { return socketPath_; }

    // The agent's keys in its own order, inside the logged action "ssh.agent.identities". Every failure
    // is agentUnavailable with a text ("timeout", "agent closed the connection", …).
    std::vector<Identity> identities() const;
    // The signature of `data` by the key of `blob` ("ssh.agent.sign"): the signature blob (string
    // algorithm, string signature) as a user-authentication request carries it. Failures as above;
    // "the agent refused to sign" when it answers with FAILURE.
    Bytes sign(ByteView blob, ByteView data, std::uint32_t flags) const;

    // One request: connects, sends the framed message (number first), and returns the reply without
    // its length, within `timeout` seconds. Errors are those of the socket, and agentUnavailable
    // ("agent closed the connection", "oversized agent reply", "timeout"); the socket is closed on
    // every way out.
    Bytes request(ByteView message, double timeout) const;

    // The flags a sign request carries for a signature algorithm.
    static std::uint32_t flags(const std::string& algorithm);

    // The pieces of a reply, pure so that they can be tested and fuzzed alone:
    // the reply held by the first bytes of `buffered` once all of them have come (bytes after it are
    // dropped), nothing while more must come; "oversized agent reply" as soon as the length says so.
    static std::optional<Bytes> completeReply(ByteView buffered);
    // An IDENTITIES_ANSWER (bytes after the last identity are ignored).
    static std::vector<Identity> parseIdentities(ByteView reply);
    // A SIGN_RESPONSE: its signature blob.
    static Bytes parseSignResponse(ByteView reply);

private:
    std::string socketPath_;
};

} // namespace sorvel::ssh
