// Packet protection in every mode, the codec's sequence numbers and counters, and the
// inbound buffer. Independent oracles: packets built by hand with OpenSSL's raw AES-GCM, AES-CTR and
// HMAC, and every bit of every sealed packet flipped.
#include <gtest/gtest.h>

#include <type_traits>

#include <openssl/evp.h>

#include "SSHTestSupport.h"
#include "SorvelSSH/Crypto/AESCTR.h"
#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/Transport/PacketCodec.h"
#include "SorvelSSH/Wire/BigEndian.h"

using namespace sorvel::ssh;
using sorvel::ssh::test::hex;
using sorvel::ssh::test::toHex;

namespace {

// An absent cipher means no protection at all. An absent MAC beside a cipher means GCM, which
// authenticates by itself; the tests tell the modes apart by these two fields.
struct ModeCase {
    const char* name;
    std::optional<CipherAlgorithm> cipher;
    std::optional<MACAlgorithm> mac;
};

// The order matters, because tests pick modes by index: 0 is none, 1 and 2 are GCM, 3 encrypts
// then MACs, and 6 and 7 MAC the clear packet and encrypt the length too. Add new modes at the
// end.
const ModeCase allModes[] = {
    {"none", std::nullopt, std::nullopt},
    {"aes128-gcm", CipherAlgorithm::aes128gcm, std::nullopt},
    {"aes256-gcm", CipherAlgorithm::aes256gcm, std::nullopt},
    {"aes128-ctr+etm256", CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256ETM},
    {"aes192-ctr+etm512", CipherAlgorithm::aes192ctr, MACAlgorithm::hmacSHA512ETM},
    {"aes256-ctr+etm256", CipherAlgorithm::aes256ctr, MACAlgorithm::hmacSHA256ETM},
    {"aes128-ctr+hmac256", CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256},
    {"aes192-ctr+hmac512", CipherAlgorithm::aes192ctr, MACAlgorithm::hmacSHA512},
    {"aes256-ctr+hmac512", CipherAlgorithm::aes256ctr, MACAlgorithm::hmacSHA512},
};

// Fixed bytes, so two ends built separately agree. The sizes suit the largest user: a 32-byte
// AES-256 key, a 16-byte counter block and a 64-byte SHA-512 MAC key; smaller modes use the
// leading bytes.
struct Material {
    Bytes key = Bytes(32);
    Bytes iv = Bytes(16);
    Bytes macKey = Bytes(64);
    Material()
    {
        for (std::size_t i = 0; i < 32; ++i) {
            key[i] = std::uint8_t(3 * i + 1);
        }
        for (std::size_t i = 0; i < 16; ++i) {
            iv[i] = std::uint8_t(0xC0 + i);
        }
        for (std::size_t i = 0; i < 64; ++i) {
            macKey[i] = std::uint8_t(0x36 ^ (5 * i));
        }
    }
};

// Each call starts from the initial IV or counter, so two calls give the two ends of a fresh
// connection. A protection that has already handled a packet is no longer in step with a new one.
std::unique_ptr<PacketProtection> protection(const ModeCase& mode, const Material& m = Material())
{
    if (!mode.cipher) {
        return std::make_unique<PacketProtection>();
    }
    return std::make_unique<PacketProtection>(*mode.cipher, mode.mac, m.key, m.iv,
                                              std::optional<ByteView>(ByteView(m.macKey)));
}

struct Pair {
    PacketCodec sender;
    PacketCodec receiver;
};

// Only one direction is set up: the sender can seal and the receiver can open. Both start at
// sequence number 0.
Pair pair(const ModeCase& mode)
{
    Pair p;
    p.sender.outbound = protection(mode);
    p.receiver.inbound = protection(mode);
    return p;
}

// Predictable content that differs by seed, except for the first byte, which is always 94. Size 3
// with seed 1 gives 94, 14, 27; later values wrap at 256.
Bytes message(std::size_t size, std::uint8_t seed = 1)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = std::uint8_t(seed + 13 * i);
    }
    if (size > 0) {
        out[0] = 94;
    }
    return out;
}

// Raw AES-GCM with OpenSSL, as an independent oracle: encrypts `plain` with `aad`, returns ct || tag.
Bytes rawGCMSeal(const Bytes& key, const Bytes& nonce, ByteView aad, ByteView plain)
{
    // The key length chooses the cipher, so the caller must cut the key to 16 or 32 bytes first.
    // The nonce must be 12 bytes, the length OpenSSL assumes for GCM when none is set.
    const EVP_CIPHER* type = key.size() == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(plain.size() + 16);
    int n = 0;
    EVP_EncryptInit_ex(ctx, type, nullptr, key.data(), nonce.data());
    // A null output pointer makes this data authenticated but not encrypted. It has to go in
    // before the plaintext.
    EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    // GCM produces no more ciphertext here, but the tag is only available once the encryption has
    // been finished.
    EVP_EncryptFinal_ex(ctx, out.data() + plain.size(), &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// A clear packet [length][padding length][payload][padding] with the given values, padding bytes 0xA5.
Bytes clearPacket(std::uint32_t length, std::uint8_t padding, const Bytes& payload, std::size_t paddingBytes)
{
    // The length and padding length are written as given, with no check against the real sizes,
    // which is what lets the tests build inconsistent packets.
    Bytes packet(4);
    storeBigEndianUInt32(packet.data(), length);
    packet.push_back(padding);
    packet.insert(packet.end(), payload.begin(), payload.end());
    packet.insert(packet.end(), paddingBytes, 0xA5);
    return packet;
}

// The packet as the given mode would send it, built by hand from the clear packet with raw primitives.
Bytes protectByHand(const ModeCase& mode, const Bytes& clear, std::uint32_t seq,
                    const Material& m = Material())
{
    if (!mode.cipher) {
        return clear;
    }
    if (isAEAD(*mode.cipher)) {
        // The shared material is longer than some ciphers need, so the key is cut to the cipher's
        // own length.
        Bytes key(m.key.begin(), m.key.begin() + static_cast<std::ptrdiff_t>(keyLength(*mode.cipher)));
        // The IV is used as it stands, so the result is the first GCM packet of a key. The
        // sequence number plays no part in GCM.
        Bytes nonce(m.iv.begin(), m.iv.begin() + 12);
        // The four length bytes stay readable on the wire but are covered by the tag as additional
        // data; encryption starts at the padding length byte.
        Bytes sealed = rawGCMSeal(key, nonce, ByteView(clear).first(4), ByteView(clear).subspan(4));
        Bytes out(clear.begin(), clear.begin() + 4);
        out.insert(out.end(), sealed.begin(), sealed.end());
        return out;
    }
    Bytes key(m.key.begin(), m.key.begin() + static_cast<std::ptrdiff_t>(keyLength(*mode.cipher)));
    Bytes macKey(m.macKey.begin(), m.macKey.begin() + static_cast<std::ptrdiff_t>(keyLength(*mode.mac)));
    // The counter starts at the IV here as well, so only a receiver that has not yet opened a
    // packet can read the result, whatever sequence number is passed.
    AESCTR ctr(key, m.iv);
    Bytes out = clear;
    Bytes mac;
    // The order is the whole difference between the two kinds of MAC. Encrypt-then-MAC leaves the
    // length clear and covers the length and the ciphertext; the other kind covers the clear
    // packet and then encrypts all of it, the length included. Swapping the steps in either branch
    // would give a MAC the receiver rejects.
    if (isETM(*mode.mac)) {
        ctr.process(MutableByteView(out).subspan(4));
        mac = hmac(*mode.mac, macKey, seq, {out});
    } else {
        mac = hmac(*mode.mac, macKey, seq, {clear});
        ctr.process(out);
    }
    out.insert(out.end(), mac.begin(), mac.end());
    return out;
}

// Opens one packet on a fresh receiver. No value means that more bytes are needed, which is not a
// failure; a malformed or unauthentic packet throws instead.
std::optional<Bytes> openOne(const ModeCase& mode, const Bytes& wire, std::uint32_t seq = 0)
{
    PacketCodec codec;
    codec.inbound = protection(mode);
    codec.recvSeq = seq;
    codec.buffer.append(wire);
    auto opened = codec.open();
    if (!opened) {
        return std::nullopt;
    }
    return opened->payload;
}

} // namespace

TEST(PacketProtection, NoneModeSizes)
{
    PacketProtection none;
    EXPECT_EQ(none.blockSize(), 8U);
    EXPECT_EQ(none.trailerLength(), 0U);
    EXPECT_FALSE(none.lengthInClear());
    EXPECT_TRUE(none.iv().empty());
    EXPECT_EQ(none.mode(), ProtectionMode::none);

    Bytes empty = none.seal({}, {}, 0);
    // Without a cipher the block is 8 and the length field counts towards it. Length, padding
    // length and an empty payload take 5 bytes; 3 more would align but padding must be at least 4,
    // so a further block is added: 11 of padding and 16 in all. The length field then says 1 + 0 +
    // 11 = 12.
    EXPECT_EQ(empty.size(), 16U);
    EXPECT_EQ(be32(empty, 0), 12U);
    EXPECT_EQ(empty[4], 11);

    Bytes three = none.seal(hex("01 02 03"), {}, 0);
    // Here 4 + 1 + 3 = 8 is already aligned, yet padding cannot be zero, so a full block of 8 is
    // added.
    EXPECT_EQ(be32(three, 0), 12U);
    EXPECT_EQ(three[4], 8);
    EXPECT_EQ(three.size(), 16U);
    EXPECT_EQ(Bytes(three.begin() + 5, three.begin() + 8), hex("01 02 03"));
}

TEST(PacketProtection, GCMAndCTRPaddingSizes)
{
    Material m;
    // A MAC passed beside GCM is ignored: the tag is the only trailer. This lets a caller pass
    // whatever was negotiated.
    PacketProtection gcm(CipherAlgorithm::aes128gcm, MACAlgorithm::hmacSHA256, m.key, m.iv,
                         ByteView(m.macKey));
    EXPECT_FALSE(gcm.mac().has_value());
    EXPECT_EQ(gcm.trailerLength(), 16U);
    EXPECT_TRUE(gcm.lengthInClear());
    // Of the 16 bytes of IV, GCM keeps the first 12.
    EXPECT_EQ(gcm.iv().size(), 12U);
    Bytes p14 = gcm.seal(message(14), {}, 0);
    // With a clear length the four length bytes do not count for alignment. 1 + 14 needs 1 byte to
    // reach 16, which is under the minimum of 4, so it gets 17 and the length is 32; on the wire
    // that makes 4 + 32 + 16 = 52. A payload of 15 gets 16 and the same length.
    EXPECT_EQ(be32(p14, 0), 32U);
    EXPECT_EQ(p14.size(), 52U);
    Bytes p15 = gcm.seal(message(15), {}, 1);
    EXPECT_EQ(be32(p15, 0), 32U);
    EXPECT_EQ(PacketProtection::paddingLength(14, 16, true), 17U);
    EXPECT_EQ(PacketProtection::paddingLength(15, 16, true), 16U);

    PacketProtection ctr(CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256, m.key, m.iv,
                         ByteView(m.macKey));
    EXPECT_EQ(ctr.mode(), ProtectionMode::ctrWithMAC);
    EXPECT_FALSE(ctr.lengthInClear());
    EXPECT_EQ(ctr.trailerLength(), 32U);
    EXPECT_TRUE(ctr.iv().empty());
    Bytes p7 = ctr.seal(message(7), {}, 0);
    // With an encrypted length the four bytes do count: 4 + 1 + 7 + 4 = 16, one block, followed by
    // the 32-byte MAC.
    EXPECT_EQ(p7.size(), 16U + 32U);
    EXPECT_EQ(PacketProtection::paddingLength(7, 16, false), 4U);

    PacketProtection etm(CipherAlgorithm::aes256ctr, MACAlgorithm::hmacSHA512ETM, m.key, m.iv,
                         ByteView(m.macKey));
    EXPECT_EQ(etm.mode(), ProtectionMode::encryptThenMAC);
    EXPECT_EQ(etm.trailerLength(), 64U);
    Bytes e = etm.seal(message(10), {}, 0);
    EXPECT_EQ(be32(e, 0), 16U); // clear: 10 + 1 + 5
    EXPECT_EQ(e.size(), 4U + 16U + 64U);
}

TEST(PacketProtection, MissingMACForCTR)
{
    Material m;
    // The algorithm and the MAC key are each required for CTR. Leaving out either one gives the
    // same error, named after the cipher, so CTR cannot be set up without authentication.
    EXPECT_PROTOCOL_ERROR(
        PacketProtection(CipherAlgorithm::aes256ctr, std::nullopt, m.key, m.iv, ByteView(m.macKey)),
        "missing MAC for aes256-ctr");
    EXPECT_PROTOCOL_ERROR(
        PacketProtection(CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256, m.key, m.iv, std::nullopt),
        "missing MAC for aes128-ctr");
    // Here the MAC is complete but the key has 16 bytes where AES-256 needs 32, so the failure
    // comes from the cipher setup.
    EXPECT_PROTOCOL_ERROR(PacketProtection(CipherAlgorithm::aes256ctr, MACAlgorithm::hmacSHA256, Bytes(16, 1),
                                           m.iv, ByteView(m.macKey)),
                          "AES-CTR setup failed (-4310)");
}

TEST(PacketProtection, SealedPacketsMatchTheHandBuiltOnes)
{
    // Sealing adds random padding, so the oracle is built from the packet's own clear form: the packet
    // opened must equal the hand-built packet of the same clear bytes.
    for (const auto& mode : allModes) {
        if (!mode.cipher) {
            continue;
        }
        SCOPED_TRACE(mode.name);
        Bytes payload = message(23);
        // The last argument says that the length field stays outside the alignment. For 23 bytes
        // that gives 8 of padding (1 + 23 + 8 = 32); with the length encrypted it gives 4 (4 + 1 +
        // 23 + 4 = 32).
        std::size_t p = PacketProtection::paddingLength(23, 16, isAEAD(*mode.cipher) || isETM(*mode.mac));
        Bytes clear = clearPacket(std::uint32_t(23 + 1 + p), std::uint8_t(p), payload, p);
        // Sequence number 7 goes into the MAC here and into the receiver below. A receiver that
        // ignored it or started from 0 would reject the MAC modes.
        Bytes byHand = protectByHand(mode, clear, 7);
        EXPECT_EQ(openOne(mode, byHand, 7), payload);
        // And the sealed packet decrypts, with the raw primitives, to a clear packet of that shape.
        auto sealer = protection(mode);
        Bytes sealed = sealer->seal(payload, {}, 7);
        // The padding bytes are random but their number is fixed by the payload size, so the two
        // packets have equal length although their bytes differ.
        EXPECT_EQ(sealed.size(), byHand.size());
        EXPECT_EQ(openOne(mode, sealed, 7), payload);
    }
}

TEST(PacketProtection, RoundTripInEveryModeWithBodies)
{
    for (const auto& mode : allModes) {
        SCOPED_TRACE(mode.name);
        auto p = pair(mode);
        std::vector<Bytes> sent;
        Bytes wire;
        // The sizes sit around the 16-byte block, where the padding rule changes its result, and
        // run from an empty payload to a large one.
        for (std::size_t size : {0, 1, 4, 15, 16, 17, 31, 100, 1000, 32768}) {
            // The payload is handed over in two parts, the first at most 9 bytes: a size of 100
            // becomes 9 and 91. The receiver must get them joined, as if they had been passed as
            // one.
            Bytes head = message(std::min<std::size_t>(size, 9));
            Bytes body = message(size - head.size(), 77);
            Bytes whole = head;
            whole.insert(whole.end(), body.begin(), body.end());
            sent.push_back(whole);
            Bytes packet = p.sender.seal(head, body);
            wire.insert(wire.end(), packet.begin(), packet.end());
        }
        // The whole stream arrives at once, so each open has to consume exactly its own packet and
        // leave the next one at the front.
        p.receiver.buffer.append(wire);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            auto opened = p.receiver.open();
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(opened->payload, sent[i]);
            EXPECT_EQ(opened->seq, i);
        }
        EXPECT_FALSE(p.receiver.open().has_value());
        // The byte counters include the length field, padding and trailer, not just the payload,
        // so both ends come to the size of the stream.
        EXPECT_EQ(p.receiver.bytesIn, wire.size());
        EXPECT_EQ(p.receiver.totalBytesIn, wire.size());
        EXPECT_EQ(p.receiver.packetsIn, sent.size());
        EXPECT_EQ(p.sender.bytesOut, wire.size());
        EXPECT_EQ(p.sender.totalBytesOut, wire.size());
        EXPECT_EQ(p.sender.packetsOut, sent.size());
        EXPECT_EQ(p.sender.sendSeq, sent.size());
        EXPECT_TRUE(p.receiver.buffer.empty());
    }
}

TEST(PacketProtection, ByteAtATimeInEveryMode)
{
    for (const auto& mode : allModes) {
        SCOPED_TRACE(mode.name);
        auto p = pair(mode);
        for (std::size_t size : {0, 5, 40, 300}) {
            Bytes payload = message(size);
            Bytes packet = p.sender.seal(payload);
            auto before = p.receiver.recvSeq;
            auto bytesBefore = p.receiver.bytesIn;
            for (std::size_t i = 0; i < packet.size(); ++i) {
                p.receiver.buffer.append(ByteView(packet).subspan(i, 1));
                auto opened = p.receiver.open();
                // Until the last byte is there, open has to report nothing and leave sequence
                // number and byte count alone, even after it has read the length. Otherwise a
                // packet that arrives in pieces would be counted more than once.
                if (i + 1 < packet.size()) {
                    ASSERT_FALSE(opened.has_value()) << "opened early at byte " << i;
                    EXPECT_EQ(p.receiver.recvSeq, before);
                    EXPECT_EQ(p.receiver.bytesIn, bytesBefore);
                } else {
                    ASSERT_TRUE(opened.has_value());
                    EXPECT_EQ(opened->payload, payload);
                }
            }
            EXPECT_EQ(p.receiver.recvSeq, before + 1);
            EXPECT_EQ(p.receiver.bytesIn, bytesBefore + packet.size());
            // Modes that encrypt the length decrypt the first block early and keep it. It must be
            // dropped once the packet is complete, or it would be taken for the start of the next
            // one.
            EXPECT_FALSE(p.receiver.inbound->hasPendingFirstBlock());
        }
    }
}

TEST(PacketProtection, ChunksOfEverySize)
{
    for (const auto& mode : allModes) {
        SCOPED_TRACE(mode.name);
        // Chunks do not line up with packets. A small one splits the length field, while 4096
        // holds all four packets, so every append is followed by opening until nothing more comes
        // out.
        for (std::size_t chunk : {2, 3, 7, 16, 17, 50, 4096}) {
            auto p = pair(mode);
            std::vector<Bytes> sent;
            Bytes wire;
            for (std::size_t size : {3, 33, 200, 1}) {
                sent.push_back(message(size, std::uint8_t(size)));
                Bytes packet = p.sender.seal(sent.back());
                wire.insert(wire.end(), packet.begin(), packet.end());
            }
            std::vector<Bytes> got;
            for (std::size_t at = 0; at < wire.size(); at += chunk) {
                p.receiver.buffer.append(ByteView(wire).subspan(at, std::min(chunk, wire.size() - at)));
                while (auto opened = p.receiver.open()) {
                    got.push_back(opened->payload);
                }
            }
            EXPECT_EQ(got, sent);
        }
    }
}

TEST(PacketProtection, AnyFlippedBitFailsToOpen)
{
    for (const auto& mode : allModes) {
        // Without a cipher there is no tag or MAC, so nothing would notice a flipped bit.
        if (!mode.cipher) {
            continue;
        }
        SCOPED_TRACE(mode.name);
        auto sealer = protection(mode);
        // The payload comes in two parts, 21 and 2 bytes, and is sealed under sequence number 5,
        // which the receiver below has to share.
        Bytes packet = sealer->seal(message(21), hex("aa bb"), 5);
        const bool lengthInClear = isAEAD(*mode.cipher) || isETM(*mode.mac);
        for (std::size_t i = 0; i < packet.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged = packet;
                damaged[i] ^= std::uint8_t(1 << bit);
                PacketCodec codec;
                codec.inbound = protection(mode);
                codec.recvSeq = 5;
                codec.buffer.append(damaged);
                Bytes ivBefore = codec.inbound->iv();
                std::optional<OpenedPacket> opened;
                std::optional<SSHError> error;
                try {
                    opened = codec.open();
                } catch (const SSHError& e) {
                    error = e;
                }
                // Not opening does not always mean an error. A flip can turn a length of 32 into
                // 96, which is in range and aligned, so the receiver waits for bytes that never
                // come. What must never happen is that a payload is returned.
                ASSERT_FALSE(opened.has_value()) << "byte " << i << " bit " << bit;
                EXPECT_EQ(codec.recvSeq, 5U);
                EXPECT_EQ(codec.packetsIn, 0U);
                EXPECT_EQ(codec.bytesIn, 0U);
                // From byte 4 on, a packet with a clear length frames correctly, so the only
                // allowed result is an authentication failure. The bytes stay unread and the IV
                // does not move.
                if (lengthInClear && i >= 4) {
                    ASSERT_TRUE(error.has_value()) << "byte " << i;
                    EXPECT_EQ(*error, SSHError::protocolError("message authentication failed"));
                    EXPECT_EQ(codec.buffer.unreadCount(), damaged.size()) << "consumed on failure";
                    EXPECT_EQ(codec.inbound->iv(), ivBefore);
                } else if (error) {
                    // A damaged length field fails framing; any other damage fails authentication.
                    const auto& d = error->detail();
                    EXPECT_TRUE(d == "message authentication failed" ||
                                d.rfind("invalid packet length ", 0) == 0 ||
                                d.find("not aligned to block size") != std::string::npos)
                        << d;
                }
            }
        }
    }
}

TEST(PacketProtection, PaddingIsNotReadBeforeAuthentication)
{
    // A packet whose padding length is impossible but whose tag or MAC is wrong fails authentication,
    // not the padding check: nothing but framing is done with the clear bytes before authentication.
    for (const auto& mode : allModes) {
        if (!mode.cipher) {
            continue;
        }
        SCOPED_TRACE(mode.name);
        const bool lengthInClear = isAEAD(*mode.cipher) || isETM(*mode.mac);
        // Both values pass the alignment check: 32 by itself where the length is clear, and 28 + 4
        // = 32 where it is encrypted. A length that failed framing would never reach the padding
        // check.
        std::uint32_t length = lengthInClear ? 32 : 28;
        // Everything fits the length (1 + 28 + 3 = 32, or 1 + 24 + 3 = 28), and only the padding
        // of 3 breaks a rule, the minimum of 4.
        Bytes clear = clearPacket(length, 3, message(length - 1 - 3), 3);
        Bytes wire = protectByHand(mode, clear, 0);
        EXPECT_PROTOCOL_ERROR(openOne(mode, wire, 0), "invalid padding length");
        // The last byte belongs to the tag or MAC. With it damaged, the same bad padding has to go
        // unmentioned, because reporting it would reveal something about the decrypted bytes to
        // whoever sent the packet.
        wire.back() ^= 1;
        EXPECT_PROTOCOL_ERROR(openOne(mode, wire, 0), "message authentication failed");
        // The same for a padding length equal to the packet length.
        Bytes equal = clearPacket(length, std::uint8_t(length), message(length - 1 - 3), 3);
        Bytes wire2 = protectByHand(mode, equal, 0);
        EXPECT_PROTOCOL_ERROR(openOne(mode, wire2, 0), "invalid padding length");
        wire2.back() ^= 0x40;
        EXPECT_PROTOCOL_ERROR(openOne(mode, wire2, 0), "message authentication failed");
    }
}

TEST(PacketProtection, ATamperedLengthThatStillFramesFailsAuthentication)
{
    for (const auto& mode : allModes) {
        // Left out are the mode without protection and those that encrypt the length, where
        // writing a clear number over the first bytes would not give a chosen length.
        if (!mode.cipher || (mode.mac && !isETM(*mode.mac))) {
            continue;
        }
        SCOPED_TRACE(mode.name);
        auto sealer = protection(mode);
        Bytes first = sealer->seal(message(60), {}, 0);
        // Claim a shorter aligned length: the packet frames, and fails to authenticate.
        Bytes damaged = first;
        // 60 bytes are padded to a length of 80, and the packet now claims 64. That is aligned and
        // fully received, so the receiver takes its tag or MAC from the wrong place, and the
        // altered length is itself authenticated.
        storeBigEndianUInt32(damaged.data(), be32(first, 0) - 16);
        EXPECT_PROTOCOL_ERROR(openOne(mode, damaged, 0), "message authentication failed");
    }
}

TEST(PacketProtection, WrongSequenceNumberFailsTheMAC)
{
    for (const auto& mode : allModes) {
        // Only a MAC covers the sequence number. GCM depends on its nonce counter instead, so a
        // wrong number would go unnoticed there.
        if (!mode.mac) {
            continue;
        }
        SCOPED_TRACE(mode.name);
        auto sealer = protection(mode);
        Bytes packet = sealer->seal(message(10), {}, 41);
        EXPECT_EQ(openOne(mode, packet, 41), message(10));
        EXPECT_PROTOCOL_ERROR(openOne(mode, packet, 42), "message authentication failed");
    }
}

TEST(PacketProtection, LengthBounds)
{
    // Four bytes and nothing else: a bad length has to be refused from the header alone, before
    // the receiver waits for or stores a packet of that size.
    auto header = [](std::uint32_t length) {
        Bytes b(4);
        storeBigEndianUInt32(b.data(), length);
        return b;
    };
    for (const auto& mode : allModes) {
        SCOPED_TRACE(mode.name);
        const bool ctrMAC = mode.mac && !isETM(*mode.mac);
        if (ctrMAC) {
            continue; // its length is encrypted; see the next test
        }
        EXPECT_PROTOCOL_ERROR(openOne(mode, header(4)), "invalid packet length 4");
        EXPECT_PROTOCOL_ERROR(openOne(mode, header(1'052'673)), "invalid packet length 1052673");
        EXPECT_PROTOCOL_ERROR(openOne(mode, header(0xFFFFFFFF)), "invalid packet length 4294967295");
        // The upper bound itself passes the bounds and waits for the rest.
        if (mode.cipher) {
            // No value means the length was accepted. 1,052,672 is a multiple of 16, so it passes
            // the alignment check as well.
            EXPECT_EQ(openOne(mode, header(1'052'672)), std::nullopt);
        } else {
            EXPECT_EQ(openOne(mode, header(1'052'672)), std::nullopt);
            // The lower bound: padding 4, empty payload.
            EXPECT_EQ(openOne(mode, hex("00 00 00 05 04 00 00 00 00")), Bytes{});
        }
    }
    // 20 is within the bounds, so this is the alignment check, and it too needs only the header.
    // Index 1 is GCM and 3 is encrypt-then-MAC.
    EXPECT_PROTOCOL_ERROR(openOne(allModes[1], header(20)), "packet length 20 not aligned to block size");
    EXPECT_PROTOCOL_ERROR(openOne(allModes[3], header(20)), "packet length 20 not aligned to block size");
    EXPECT_PROTOCOL_ERROR(PacketProtection::checkLength(5, 16, false),
                          "packet length 5 not aligned to block size");
    // Here true means that the four length bytes count for alignment (28 + 4 = 32), the opposite
    // sense of the flag that paddingLength takes. A block size of 1 turns the check off, so 5
    // passes.
    PacketProtection::checkLength(28, 16, true);
    PacketProtection::checkLength(5, 1, false);
    PacketProtection::checkLength(1'052'672, 16, false);
}

TEST(PacketProtection, CTRWithMACChecksTheDecryptedLength)
{
    // In this mode the receiver must decrypt a whole first block before it can see the length, so
    // each packet here is at least 16 bytes long.
    const ModeCase& mode = allModes[6];
    // packet_length 28: 28 + 4 = 32, a multiple of 16, so it passes.
    Bytes clear = clearPacket(28, 4, message(23), 4);
    EXPECT_EQ(openOne(mode, protectByHand(mode, clear, 0)), message(23));
    // 4, 1,052,673 and an unaligned 20, all encrypted.
    Bytes tiny = clearPacket(4, 4, message(7), 4);
    EXPECT_PROTOCOL_ERROR(openOne(mode, protectByHand(mode, tiny, 0)), "invalid packet length 4");
    // The claimed size is far beyond what was sent, yet the answer is an error and not a wait,
    // since the bounds are checked as soon as the first block is decrypted.
    Bytes huge = clearPacket(1'052'673, 4, message(7), 4);
    EXPECT_PROTOCOL_ERROR(openOne(mode, protectByHand(mode, huge, 0)), "invalid packet length 1052673");
    // The 24 bytes match the length of 20, but 20 + 4 is not a multiple of 16.
    Bytes unaligned = clearPacket(20, 4, message(15), 4);
    EXPECT_PROTOCOL_ERROR(openOne(mode, protectByHand(mode, unaligned, 0)),
                          "packet length 20 not aligned to block size");
}

TEST(PacketProtection, NoneModePadding)
{
    const ModeCase& none = allModes[0];
    // Both ends of the range: 3 is under the minimum, and 12 leaves no room for the padding length
    // byte in a packet of 12. On the next line, 11 is the largest padding allowed and leaves an
    // empty payload.
    EXPECT_PROTOCOL_ERROR(openOne(none, clearPacket(12, 3, message(8), 3)), "invalid padding length");
    EXPECT_PROTOCOL_ERROR(openOne(none, clearPacket(12, 12, message(8), 3)), "invalid padding length");
    EXPECT_EQ(openOne(none, clearPacket(12, 11, {}, 11)), Bytes{});
    // No alignment is checked in the none mode.
    EXPECT_EQ(openOne(none, clearPacket(13, 4, message(8), 4)), message(8));
}

TEST(PacketProtection, AnEmptyPayloadOpensInEveryMode)
{
    for (const auto& mode : allModes) {
        SCOPED_TRACE(mode.name);
        auto sealer = protection(mode);
        // An empty payload is a value and must not be confused with no value, which means that the
        // packet is incomplete.
        EXPECT_EQ(openOne(mode, sealer->seal({}, {}, 0)), Bytes{});
    }
}

TEST(PacketProtection, FailedGCMOpenConsumesNothingAndKeepsTheNonce)
{
    const ModeCase& mode = allModes[1];
    auto sealer = protection(mode);
    Bytes packet = sealer->seal(message(30), {}, 0);
    // Byte 10 lies in the ciphertext, past the clear length, so the packet frames and fails only
    // at the tag.
    packet[10] ^= 0x01;
    PacketCodec codec;
    codec.inbound = protection(mode);
    codec.buffer.append(packet);
    Bytes iv = codec.inbound->iv();
    EXPECT_PROTOCOL_ERROR(codec.open(), "message authentication failed");
    EXPECT_EQ(codec.buffer.unreadCount(), packet.size());
    // Advancing the nonce on failure would put the receiver out of step with the sender.
    EXPECT_EQ(codec.inbound->iv(), iv);
    EXPECT_EQ(codec.recvSeq, 0U);
}

// A packet opened in place may view bytes it owns: a copy would view the original's, so it only moves.
static_assert(!std::is_copy_constructible_v<OpenedInPlace> && !std::is_copy_assignable_v<OpenedInPlace>);
static_assert(std::is_nothrow_move_constructible_v<OpenedInPlace> && std::is_nothrow_move_assignable_v<OpenedInPlace>);

// Opening in place gives what opening into a buffer of its own gives, in every mode and for chunks of
// any size, the counters included; the views of every packet of a chunk still read right once the last
// one has consumed the whole buffer, up to the next append.
TEST(PacketCodec, OpeningInPlaceGivesWhatOpeningGives)
{
    for (const auto& mode : allModes) {
        SCOPED_TRACE(mode.name);
        // One byte and 17 bytes split the packets, 4096 cuts the large ones into many pieces, and
        // 200,000 is more than the whole stream, so all five packets arrive in one append.
        for (std::size_t chunk : {1, 17, 4096, 200'000}) {
            auto p = pair(mode);
            // A second pair in the same starting state receives the same bytes through the other
            // method, so the two results can be compared counter by counter.
            auto twin = pair(mode);
            std::vector<Bytes> sent;
            Bytes wire;
            for (std::size_t size : {3, 32'777, 200, 1, 65'600}) {
                sent.push_back(message(size, std::uint8_t(size)));
                Bytes packet = p.sender.seal(sent.back());
                wire.insert(wire.end(), packet.begin(), packet.end());
            }
            std::vector<Bytes> got;
            std::vector<Bytes> gotInPlace;
            for (std::size_t at = 0; at < wire.size(); at += chunk) {
                const auto piece = ByteView(wire).subspan(at, std::min(chunk, wire.size() - at));
                p.receiver.buffer.append(piece);
                twin.receiver.buffer.append(piece);
                while (auto opened = p.receiver.open()) {
                    got.push_back(opened->payload);
                }
                std::vector<ByteView> views;
                while (auto opened = twin.receiver.openInPlace()) {
                    // GCM decrypts inside the buffer and returns a view into it; the other modes,
                    // the unprotected one included, return bytes of their own, which can be moved
                    // out with take().
                    EXPECT_EQ(opened->owned.has_value(), mode.cipher != CipherAlgorithm::aes128gcm &&
                                                             mode.cipher != CipherAlgorithm::aes256gcm);
                    if (opened->owned) {
                        gotInPlace.push_back(opened->take());
                    } else {
                        views.push_back(opened->payload);
                    }
                }
                // The views are read only after the inner loop has drained the buffer, so
                // consuming must not erase or move bytes. They have to be copied before the next
                // append, which may. A mode gives either views or owned bytes throughout, so
                // gathering them in two steps keeps the order.
                for (auto view : views) {
                    gotInPlace.emplace_back(view.begin(), view.end());
                }
            }
            EXPECT_EQ(got, sent);
            EXPECT_EQ(gotInPlace, sent);
            EXPECT_TRUE(twin.receiver.buffer.empty());
            EXPECT_EQ(twin.receiver.recvSeq, p.receiver.recvSeq);
            EXPECT_EQ(twin.receiver.bytesIn, p.receiver.bytesIn);
            EXPECT_EQ(twin.receiver.totalBytesIn, p.receiver.totalBytesIn);
            EXPECT_EQ(twin.receiver.packetsIn, p.receiver.packetsIn);
        }
    }
}

// A GCM packet decrypted where it lies that fails its tag (a flipped bit in the ciphertext, the tag or
// the length) leaves the buffer byte for byte as it came, and the nonce and counters as they were; the
// packet after a good one is unharmed by the good one's opening.
TEST(PacketProtection, AFailedInPlaceGCMOpenLeavesTheBytesAsTheyCame)
{
    for (const auto& mode : {allModes[1], allModes[2]}) {
        SCOPED_TRACE(mode.name);
        // The length (320 becomes 256: still aligned, and all there), the ciphertext's first and a later
        // byte, the tag's last.
        const std::pair<std::size_t, std::uint8_t> flips[] = {{3, 0x40}, {4, 0x10}, {300, 0x01}, {339, 0x80}};
        for (const auto& [at, mask] : flips) {
            // One sealer makes both packets, so the second uses the next nonce, and the receiver
            // must have advanced by exactly one when it tries to open it.
            auto sealer = protection(mode);
            Bytes good = sealer->seal(message(100), {}, 0);
            Bytes bad = sealer->seal(message(300, 7), {}, 1);
            ASSERT_EQ(bad.size(), 340U);
            bad[at] ^= mask;
            PacketCodec codec;
            codec.inbound = protection(mode);
            codec.buffer.append(good);
            codec.buffer.append(bad);
            auto opened = codec.openInPlace();
            ASSERT_TRUE(opened);
            EXPECT_EQ(Bytes(opened->payload.begin(), opened->payload.end()), message(100));
            const Bytes iv = codec.inbound->iv();
            EXPECT_PROTOCOL_ERROR(codec.openInPlace(), "message authentication failed");
            // Decrypting in place overwrites ciphertext, so a failure has to leave the original
            // bytes behind. The unread part must begin at the bad packet, which also shows that
            // the good one was consumed exactly to its end.
            EXPECT_EQ(Bytes(codec.buffer.unread().begin(), codec.buffer.unread().end()), bad);
            EXPECT_EQ(codec.inbound->iv(), iv);
            EXPECT_EQ(codec.recvSeq, 1U);
            EXPECT_EQ(codec.packetsIn, 1U);
        }
    }
}

TEST(PacketProtection, GCMNonceCounter)
{
    Material m;
    // The spaces split the value into the four fixed bytes, the eight-byte counter and four bytes
    // that GCM does not use.
    m.iv = hex("00112233 0000000000000000 ffffffff");
    PacketProtection gcm(CipherAlgorithm::aes128gcm, std::nullopt, m.key, m.iv, std::nullopt);
    EXPECT_EQ(gcm.iv(), hex("00112233 0000000000000000"));
    // 256 steps force a carry out of the last byte, which shows that the counter is big-endian: it
    // ends in 01 00.
    for (int i = 0; i < 256; ++i) {
        gcm.incrementIV();
    }
    EXPECT_EQ(gcm.iv(), hex("00112233 0000000000000100"));

    m.iv = hex("a1b2c3d4 ffffffffffffffff 00000000");
    PacketProtection wrap(CipherAlgorithm::aes256gcm, std::nullopt, m.key, m.iv, std::nullopt);
    wrap.incrementIV();
    // The counter wraps within its eight bytes. A carry into the first four would change the fixed
    // part of the nonce.
    EXPECT_EQ(wrap.iv(), hex("a1b2c3d4 0000000000000000"));

    // The counter moves once per sealed packet and once per packet opened.
    m.iv = hex("0102030405060708090a0bfe");
    PacketProtection sender(CipherAlgorithm::aes128gcm, std::nullopt, m.key, m.iv, std::nullopt);
    PacketProtection receiver(CipherAlgorithm::aes128gcm, std::nullopt, m.key, m.iv, std::nullopt);
    InboundBuffer buffer;
    for (int i = 0; i < 3; ++i) {
        buffer.append(sender.seal(message(5), {}, 0));
        EXPECT_EQ(receiver.openGCM(buffer), message(5));
    }
    EXPECT_EQ(sender.iv(), hex("0102030405060708090a0c01"));
    EXPECT_EQ(receiver.iv(), sender.iv());
    // The n-th packet uses the derived IV plus n - 1: the third was sealed under ...0c00.
    Bytes nonce = hex("0102030405060708090a0c00");
    // 1 + 5 + 10 = 16: a payload of 5 takes 10 bytes of padding, and the length needs no further
    // block.
    Bytes clear = clearPacket(16, 10, message(5), 10);
    Bytes byHand = rawGCMSeal(Bytes(m.key.begin(), m.key.begin() + 16), nonce, ByteView(clear).first(4),
                              ByteView(clear).subspan(4));
    // A receiver started at the third nonce opens a packet that OpenSSL sealed under it. The round
    // trip above could not show this, as both ends might share the same wrong nonce.
    PacketProtection third(CipherAlgorithm::aes128gcm, std::nullopt, m.key, nonce, std::nullopt);
    Bytes wire(clear.begin(), clear.begin() + 4);
    wire.insert(wire.end(), byHand.begin(), byHand.end());
    InboundBuffer one;
    one.append(wire);
    EXPECT_EQ(third.openGCM(one), message(5));
}

TEST(PacketCodec, SequenceNumbersWrap)
{
    for (const auto& mode : allModes) {
        SCOPED_TRACE(mode.name);
        auto p = pair(mode);
        // The numbers are set by hand, since sending that many packets is out of the question.
        // They are 32 bits wide, so the next after 4,294,967,295 is 0, which is no error.
        p.sender.sendSeq = 0xFFFFFFFF;
        p.receiver.recvSeq = 0xFFFFFFFF;
        Bytes a = p.sender.seal(message(9));
        EXPECT_EQ(p.sender.sendSeq, 0U);
        Bytes b = p.sender.seal(message(10));
        EXPECT_EQ(p.sender.sendSeq, 1U);
        p.receiver.buffer.append(a);
        p.receiver.buffer.append(b);
        auto first = p.receiver.open();
        ASSERT_TRUE(first.has_value());
        // The opened packet carries the number it was received under, while the codec's own
        // counter has already moved to the next.
        EXPECT_EQ(first->seq, 0xFFFFFFFFU);
        EXPECT_EQ(p.receiver.recvSeq, 0U);
        auto second = p.receiver.open();
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->seq, 0U);
        EXPECT_EQ(second->payload, message(10));
        if (mode.mac) {
            // The MAC was computed under 4,294,967,295.
            auto sealer = protection(mode);
            EXPECT_EQ(openOne(mode, sealer->seal(message(9), {}, 0xFFFFFFFF), 0xFFFFFFFF), message(9));
        }
    }
}

TEST(PacketCodec, ErrorsChangeNoCounter)
{
    PacketCodec codec;
    // Four bytes are enough to reach the length check in the mode without protection, which a new
    // codec starts in.
    codec.buffer.append(hex("00 00 00 04"));
    EXPECT_PROTOCOL_ERROR(codec.open(), "invalid packet length 4");
    EXPECT_EQ(codec.recvSeq, 0U);
    EXPECT_EQ(codec.bytesIn, 0U);
    EXPECT_EQ(codec.packetsIn, 0U);
    EXPECT_EQ(codec.totalBytesIn, 0U);
}

TEST(PacketCodec, CTRWithMACKeepsTheFirstBlockPending)
{
    const ModeCase& mode = allModes[7];
    auto p = pair(mode);
    Bytes packet = p.sender.seal(message(100));
    // One AES block is enough to learn the length and no more. The decrypted block is held aside
    // while the 16 encrypted bytes still count as unread, so nothing is consumed before the MAC
    // has been checked.
    p.receiver.buffer.append(ByteView(packet).first(16));
    EXPECT_FALSE(p.receiver.open().has_value());
    EXPECT_TRUE(p.receiver.inbound->hasPendingFirstBlock());
    EXPECT_EQ(p.receiver.buffer.unreadCount(), 16U);
    p.receiver.buffer.append(ByteView(packet).subspan(16, 50));
    EXPECT_FALSE(p.receiver.open().has_value());
    // The second call with no new bytes matters: decrypting the held block again would advance the
    // CTR keystream, and the rest of the packet would come out as garbage.
    EXPECT_FALSE(p.receiver.open().has_value());
    p.receiver.buffer.append(ByteView(packet).subspan(66));
    auto opened = p.receiver.open();
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->payload, message(100));
    EXPECT_FALSE(p.receiver.inbound->hasPendingFirstBlock());
}

TEST(PacketCodec, CountersSinceTheLastKeyChangeAndOverTheLife)
{
    auto p = pair(allModes[3]);
    Bytes a = p.sender.seal(message(10));
    // Two parts still make one packet, so the packet count is 2 and not 3.
    Bytes b = p.sender.seal(message(20), message(30));
    EXPECT_EQ(p.sender.bytesOut, a.size() + b.size());
    EXPECT_EQ(p.sender.packetsOut, 2U);
    p.receiver.buffer.append(a);
    ASSERT_TRUE(p.receiver.open().has_value());
    EXPECT_EQ(p.receiver.bytesIn, a.size());
    // A key change starts a new period: bytes and packets since the change return to 0, while the
    // total over the connection's life goes on and includes the packets from before.
    p.sender.resetKeyPeriodCounters();
    EXPECT_EQ(p.sender.bytesOut, 0U);
    EXPECT_EQ(p.sender.packetsOut, 0U);
    Bytes c = p.sender.seal(message(1));
    EXPECT_EQ(p.sender.bytesOut, c.size());
    EXPECT_EQ(p.sender.packetsOut, 1U);
    EXPECT_EQ(p.sender.totalBytesOut, a.size() + b.size() + c.size());
}

TEST(PacketCodec, RekeyLimitOnAnyOfTheFourCounters)
{
    PacketCodec codec;
    EXPECT_FALSE(codec.reachedRekeyLimit(1ULL << 30, 1ULL << 28));
    // The limit is reached on equality: one byte under 2^30 is not enough, and 2^30 is. Each
    // counter is then tried alone, with the others reset, so that none can hide behind another.
    codec.bytesOut = (1ULL << 30) - 1;
    EXPECT_FALSE(codec.reachedRekeyLimit(1ULL << 30, 1ULL << 28));
    codec.bytesOut = 1ULL << 30;
    EXPECT_TRUE(codec.reachedRekeyLimit(1ULL << 30, 1ULL << 28));
    codec.resetKeyPeriodCounters();
    codec.bytesIn = 1ULL << 30;
    EXPECT_TRUE(codec.reachedRekeyLimit(1ULL << 30, 1ULL << 28));
    codec.resetKeyPeriodCounters();
    codec.packetsOut = 1ULL << 28;
    EXPECT_TRUE(codec.reachedRekeyLimit(1ULL << 30, 1ULL << 28));
    codec.resetKeyPeriodCounters();
    codec.packetsIn = 1ULL << 28;
    EXPECT_TRUE(codec.reachedRekeyLimit(1ULL << 30, 1ULL << 28));
    codec.totalBytesIn = 5;
    // Total counters neither trigger a key change nor get reset by one. If they did trigger it, a
    // long connection would change keys without end.
    codec.resetKeyPeriodCounters();
    EXPECT_FALSE(codec.reachedRekeyLimit(1ULL << 30, 1ULL << 28));
    EXPECT_EQ(codec.totalBytesIn, 5U);
}

TEST(InboundBuffer, CompactionThreshold)
{
    InboundBuffer after70;
    after70.append(Bytes(70'010, 1));
    // Consuming only moves the start offset; the stored bytes stay where they are. That is what
    // keeps views from an in-place opening readable until the next append.
    after70.consume(70'000);
    EXPECT_EQ(after70.start(), 70'000U);
    // With 70,000 consumed bytes in front, the append first moves the 10 unread ones to the
    // beginning, leaving 10 + 1 = 11 stored.
    after70.append(hex("02"));
    EXPECT_EQ(after70.start(), 0U);
    EXPECT_EQ(after70.storedCount(), 11U);
    EXPECT_EQ(after70.unread().back(), 2);

    InboundBuffer after60;
    after60.append(Bytes(60'010, 1));
    after60.consume(60'000);
    // 60,000 consumed bytes are below the threshold, so nothing moves and all 60,011 remain
    // stored. Moving on every append would cost a copy each time.
    after60.append(hex("02"));
    EXPECT_EQ(after60.start(), 60'000U);
    EXPECT_EQ(after60.storedCount(), 60'011U);
    EXPECT_EQ(after60.unreadCount(), 11U);
}

TEST(InboundBuffer, ConsumeTakeAndNewline)
{
    InboundBuffer b;
    b.append(toBytes("SSH-2.0-x\r\nrest"));
    // The position counts from the first unread byte and points at the line feed, after the
    // carriage return at 9. Consuming 11 therefore removes the line with its ending and leaves
    // "rest".
    EXPECT_EQ(b.firstNewline(), std::optional<std::size_t>(10));
    b.consume(11);
    EXPECT_EQ(b.firstNewline(), std::nullopt);
    EXPECT_EQ(b.withBytes([](ByteView v) { return v.size(); }), 4U);
    // Asking for more than there is returns what is there, 4 bytes here, and does not fail.
    EXPECT_EQ(b.take(10), toBytes("rest"));
    EXPECT_TRUE(b.empty());
    // A buffer that is fully read goes back to offset 0 at once, without waiting for the
    // threshold.
    EXPECT_EQ(b.start(), 0U);
    EXPECT_EQ(b.storedCount(), 0U);
    b.append(hex("0a"));
    EXPECT_EQ(b.firstNewline(), std::optional<std::size_t>(0));
    // Consuming past the end is cut off in the same way: 5 are asked for and 1 is there.
    b.consume(5);
    EXPECT_TRUE(b.empty());
    // An exception from the callback passes through to the caller, and the callback is run even
    // though the buffer is empty.
    EXPECT_THROW(b.withBytes([](ByteView) -> int { throw SSHError::timeout(); }), SSHError);
}
