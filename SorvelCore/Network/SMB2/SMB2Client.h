// The program's own SMB2 client, as the fast copy onto SMB mounts drives it. `connect` opens a
// ready-to-use session to the share behind a mount: transport, NEGOTIATE, one or two SESSION_SETUPs
// (NTLMv2, or a guest), the signing decision and TREE_CONNECT. The client does not encrypt and signs
// only with the 2.x algorithm: wherever a server demands more, the set-up throws `unsupported`.
//
// A client is used by one thread at a time and blocks that thread in its transport. Requests after
// the set-up take message ids from `nextMessageId()` (one per credit charged), spend
// `availableCredits()`, are signed with `signingKey()` when it is present (SMB2Wire::buildCompound),
// and their final replies pass `checkReplySignature` before anything of them is believed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"
#include "SorvelCore/Network/SMB2/SMB2Wire.h"
#include "SorvelCore/Network/SMBMountInfo.h"

namespace sorvel::core {

// The fields the set-up reads out of its replies, each reply given whole (header first). A reply too
// short for what is read throws as the session set-up does.
namespace SMB2SetupReply {

struct Negotiated {
    std::uint8_t securityMode = 0;
    std::uint16_t dialectRevision = 0;
    std::size_t maxWriteSize = 0; // raised to 65,536 when smaller
};
// ntStatus(0) for a reply shorter than 104 bytes.
Negotiated negotiate(SMB2View reply);
// The security buffer of a challenge: protocolError("Short SESSION_SETUP challenge") for a reply
// shorter than 72 bytes, ("Invalid security buffer…") for one that lies outside the reply.
SMB2View securityBuffer(SMB2View reply);
// SessionFlags (guest 0x1, anonymous 0x2, encryption required 0x4); 0 for a reply shorter than 68 bytes.
std::uint8_t sessionFlags(SMB2View reply);
// ShareFlags; ntStatus(0) for a reply shorter than 80 bytes.
std::uint32_t shareFlags(SMB2View reply);

} // namespace SMB2SetupReply

// How long the set-up waits for each reply (interim ones included), and for each send.
struct SMB2ClientLimits {
    std::chrono::milliseconds setupReply{15'000};
    std::chrono::milliseconds send{SMB2NWTransport::ioTimeout};
};

class SMB2Client {
public:
    using Limits = SMB2ClientLimits;

    static constexpr int maxCredits = 512;
    static constexpr std::size_t minWriteSize = 65'536;
    // How long a cached address of a DNS-SD service may take to answer before the service is asked.
    static constexpr double cachedAddressSeconds = 1.5;

    // A connected client. A mount that names a user needs a credential (`unsupported` otherwise,
    // before anything is opened); a mount without one logs in as a guest. `timeout` bounds opening
    // the transport. Throws SMB2Error, the transport's errors, or CancellationError; a failed set-up
    // leaves nothing open.
    static std::unique_ptr<SMB2Client> connect(const SMBMountInfo& mount, const std::optional<SMBCredential>& credential,
                                               double timeout, const Limits& limits = {});

    ~SMB2Client();
    SMB2Client(const SMB2Client&) = delete;
    SMB2Client& operator=(const SMB2Client&) = delete;

    // Sends TREE_DISCONNECT and LOGOFF (signed when the session is), reads no reply and closes the
    // transport. Never throws; a second call does nothing.
    void disconnect();

    // Throws protocolError("Missing or invalid SMB2 reply signature") when the session is signed and
    // `message` (one reply's own bytes) is a final reply whose signature is missing or wrong.
    // Interim replies (pending with the asynchronous flag) are not signed and are not checked.
    void checkReplySignature(SMB2View message, const SMB2Header& header) const;

    SMB2NWTransport& transport() { return *transport_; }
    std::uint64_t nextMessageId() const { return nextMessageId_; }
    std::uint64_t sessionId() const { return sessionId_; }
    std::uint32_t treeId() const { return treeId_; }
    int availableCredits() const { return availableCredits_; }
    const std::optional<SMB2Bytes>& signingKey() const { return signingKey_; }
    std::uint16_t dialectRevision() const { return dialectRevision_; }
    std::size_t maxWriteSize() const { return maxWriteSize_; }
    bool isDisconnected() const { return disconnected_; }

private:
    SMB2Client() = default;

    std::unique_ptr<SMB2NWTransport> transport_;
    std::uint64_t nextMessageId_ = 0;
    std::uint64_t sessionId_ = 0;
    std::uint32_t treeId_ = 0;
    int availableCredits_ = 0;
    std::optional<SMB2Bytes> signingKey_;
    std::uint16_t dialectRevision_ = 0;
    std::size_t maxWriteSize_ = minWriteSize;
    bool disconnected_ = false;

    friend struct SMB2SessionSetup;
};

} // namespace sorvel::core
