// One direction's packet protection for one key period. It seals messages into SSH binary
// packets (RFC 4253 section 6) and opens them again, in the none mode, AES-GCM (RFC 5647 as OpenSSH
// names it), AES-CTR with encrypt-then-MAC and AES-CTR with MAC-then-encrypt.
//
// No length field is acted on before its packet is authenticated further than framing needs: the
// openers check that the length lies within bounds and is block-aligned (or the packet could not be
// found), then authenticate the whole packet, and only then read the padding, extract the payload,
// consume the bytes or move the GCM counter. GCM and encrypt-then-MAC authenticate the length itself;
// CTR with MAC-then-encrypt has to decrypt it first and is kept only in its standard form, negotiated
// last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "SorvelSSH/Crypto/AESCTR.h"
#include "SorvelSSH/Crypto/CipherAlgorithm.h"
#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/Transport/InboundBuffer.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

enum class ProtectionMode { none, gcm, encryptThenMAC, ctrWithMAC };

class PacketProtection {
public:
    // The largest packet_length accepted: 1 MiB + 4 KiB.
    static constexpr std::uint32_t maxPacketLength = 1'052'672;

    // The none mode: no cipher, no MAC, block size 8, no trailer.
    PacketProtection();
    // One direction's negotiated algorithms and derived material. A GCM cipher ignores the
    // MAC; a CTR cipher without a MAC or MAC key throws protocolError("missing MAC for " + cipher name).
    PacketProtection(CipherAlgorithm cipher, std::optional<MACAlgorithm> mac, ByteView key, ByteView iv,
                     std::optional<ByteView> macKey);
    ~PacketProtection();

    PacketProtection(const PacketProtection&) = delete;
    PacketProtection& operator=(const PacketProtection&) = delete;

    std::optional<CipherAlgorithm> cipher() const { return cipher_; }
    std::optional<MACAlgorithm> mac() const { return mac_; }
    std::size_t blockSize() const { return blockSize_; }
    std::size_t trailerLength() const { return trailerLength_; }
    bool lengthInClear() const { return lengthInClear_; }
    ProtectionMode mode() const { return mode_; }
    // The 12-byte GCM nonce (4 fixed bytes, an 8-byte invocation counter); empty in the other modes.
    const Bytes& iv() const { return iv_; }
    // CTR with MAC-then-encrypt: whether the first block of an incomplete packet is held decrypted.
    bool hasPendingFirstBlock() const { return pendingFirstBlock_.has_value(); }

    // The packet bytes for message + body under sequence number `seq`, built in `buffer` (whose
    // contents are dropped; a buffer written before keeps its allocation). Never fails.
    Bytes seal(ByteView message, ByteView body, std::uint32_t seq, Bytes buffer = {});

    // Each opener returns the payload of the next packet and consumes its bytes, or returns nothing and
    // consumes nothing when the packet is not complete yet. Errors are SSHError::protocolError.
    std::optional<Bytes> openPlain(InboundBuffer& buffer);
    std::optional<Bytes> openGCM(InboundBuffer& buffer);
    std::optional<Bytes> openETM(InboundBuffer& buffer, std::uint32_t seq);
    std::optional<Bytes> openCTRMAC(InboundBuffer& buffer, std::uint32_t seq);
    // GCM as `openGCM`, but decrypted where the packet lies in the buffer: the payload is a view into it,
    // readable until the buffer's next append. The bytes are restored when the tag fails, so a failure
    // still consumes and changes nothing.
    std::optional<ByteView> openGCMInPlace(InboundBuffer& buffer);
    // The opener of this protection's mode.
    std::optional<Bytes> open(InboundBuffer& buffer, std::uint32_t seq);

    // Adds 1 to the 64-bit big-endian invocation counter in bytes 4 to 11 of the GCM nonce.
    void incrementIV();

    // The padding for n bytes of message and body (between 4 and the alignment + 3).
    static std::size_t paddingLength(std::size_t n, std::size_t blockSize, bool lengthInClear);
    // Throws "invalid packet length L" or "packet length L not aligned to block size".
    static void checkLength(std::uint32_t length, std::size_t multipleOf, bool includingLength);
    // The payload of the decrypted bytes that follow packet_length; throws "invalid padding length".
    static Bytes extractPayload(ByteView decrypted, std::uint32_t length);

private:
    Bytes frame(ByteView message, ByteView body, std::size_t& headerAndPadded, Bytes buffer);

    std::optional<CipherAlgorithm> cipher_;
    std::optional<MACAlgorithm> mac_;
    std::size_t blockSize_ = 8;
    std::size_t trailerLength_ = 0;
    bool lengthInClear_ = false;
    ProtectionMode mode_ = ProtectionMode::none;
    // The GCM key, held as two keyed OpenSSL contexts (one to seal, one to open).
    detail::CipherCtx gcmSeal_;
    detail::CipherCtx gcmOpen_;
    Bytes iv_;
    std::unique_ptr<AESCTR> ctr_;
    std::unique_ptr<PacketMAC> macKey_;
    std::optional<Bytes> pendingFirstBlock_;
};

} // namespace sorvel::ssh
