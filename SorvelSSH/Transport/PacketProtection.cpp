/*
 * Turns messages into padded, encrypted and authenticated packets and back. Sealing frames the
 * packet first, then the mode decides whether the authentication covers clear or encrypted bytes;
 * opening mirrors that order. The GCM nonce, the CTR keystream and the held first block carry over
 * from one packet to the next, so packets must pass through one object in wire order. The openers
 * can be called again as more bytes arrive, because they leave the buffer unconsumed until a whole
 * packet is there.
 */
#include "SorvelSSH/Transport/PacketProtection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Wire/BigEndian.h"

namespace sorvel::ssh {

namespace {

constexpr std::size_t gcmTagLength = 16;

[[noreturn]] void authenticationFailed()
{
    throw SSHError::protocolError("message authentication failed");
}

// The payload's length in an authenticated packet of `length` bytes with `padding`.
std::size_t payloadLength(std::uint8_t padding, std::uint32_t length)
{
    // Without the upper bound the subtraction below would wrap around. Length 32 with padding 10
    // gives 32 - 10 - 1 = 21 payload bytes; padding 31 gives an empty payload.
    if (padding < 4 || padding >= length) {
        throw SSHError::protocolError("invalid padding length");
    }
    return std::size_t(length) - padding - 1;
}

// `payload` holds the decrypted bytes after padding_length; cuts the padding off once the packet has
// been authenticated.
Bytes trimPadding(Bytes payload, std::uint8_t padding, std::uint32_t length)
{
    // The openers pass `length` - 1 bytes, so this only ever shrinks the buffer.
    payload.resize(payloadLength(padding, length));
    return payload;
}

[[noreturn]] void gcmSetupFailed()
{
    throw SSHError::protocolError("AES-GCM setup failed");
}

// Binds the cipher and key but no nonce. Each packet later sets just the nonce on the same
// context, which spares a key setup per packet.
detail::CipherCtx makeGCMContext(CipherAlgorithm cipher, ByteView key, bool seal)
{
    const EVP_CIPHER* type = cipher == CipherAlgorithm::aes256gcm ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
    detail::CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        gcmSetupFailed();
    }
    int ok = seal ? EVP_EncryptInit_ex(ctx.get(), type, nullptr, key.data(), nullptr)
                  : EVP_DecryptInit_ex(ctx.get(), type, nullptr, key.data(), nullptr);
    if (ok != 1) {
        gcmSetupFailed();
    }
    return ctx;
}

} // namespace

PacketProtection::PacketProtection() = default;
PacketProtection::~PacketProtection() = default;

PacketProtection::PacketProtection(CipherAlgorithm cipher, std::optional<MACAlgorithm> mac, ByteView key,
                                   ByteView iv, std::optional<ByteView> macKey)
    : cipher_(cipher), blockSize_(16)
{
    if (isAEAD(cipher)) {
        auto keyBytes = keyLength(cipher);
        // Checked before the key and IV are cut to size below, since both cuts need that many
        // bytes to exist.
        if (key.size() < keyBytes || iv.size() < 12) {
            gcmSetupFailed();
        }
        gcmSeal_ = makeGCMContext(cipher, key.first(keyBytes), true);
        gcmOpen_ = makeGCMContext(cipher, key.first(keyBytes), false);
        iv_.assign(iv.begin(), iv.begin() + 12);
        trailerLength_ = gcmTagLength;
        lengthInClear_ = true;
        mode_ = ProtectionMode::gcm;
        // Leaves `mac_` empty even when a MAC was passed in, as the GCM tag does that work.
        return;
    }
    if (!mac || !macKey) {
        throw SSHError::protocolError("missing MAC for " + std::string(rawValue(cipher)));
    }
    mac_ = mac;
    // A key shorter than the cipher needs is a key-size failure; a short IV fails in AESCTR itself.
    if (key.size() < keyLength(cipher)) {
        throw SSHError::protocolError("AES-CTR setup failed (-4310)");
    }
    ctr_ = std::make_unique<AESCTR>(key.first(keyLength(cipher)), iv.size() >= 16 ? iv.first(16) : iv);
    // A longer MAC key is cut to the algorithm's key length; a shorter one is passed on whole.
    macKey_ = std::make_unique<PacketMAC>(*mac, macKey->first(std::min(macKey->size(), keyLength(*mac))));
    trailerLength_ = macLength(*mac);
    lengthInClear_ = isETM(*mac);
    mode_ = lengthInClear_ ? ProtectionMode::encryptThenMAC : ProtectionMode::ctrWithMAC;
}

std::size_t PacketProtection::paddingLength(std::size_t n, std::size_t blockSize, bool lengthInClear)
{
    // The length field counts towards the alignment only when it is encrypted too. For 10 bytes
    // and block size 16, a clear length gives 11 covered and padding 5; an encrypted one gives 15
    // covered, and padding 1 is raised to 17.
    std::size_t covered = n + 1 + (lengthInClear ? 0 : 4);
    std::size_t a = std::max<std::size_t>(blockSize, 8);
    std::size_t p = a - covered % a;
    if (p < 4) {
        p += a;
    }
    return p;
}

void PacketProtection::checkLength(std::uint32_t length, std::size_t multipleOf, bool includingLength)
{
    // Five is one padding_length byte plus the minimum padding of four. The upper bound stops a
    // bad length from making the opener wait for a huge packet.
    if (length < 5 || length > maxPacketLength) {
        throw SSHError::protocolError("invalid packet length " + std::to_string(length));
    }
    // With multiples of 16, length 32 passes when the length field is left out, and length 28
    // passes when its 4 bytes are included.
    if ((std::size_t(length) + (includingLength ? 4 : 0)) % multipleOf != 0) {
        throw SSHError::protocolError("packet length " + std::to_string(length) +
                                      " not aligned to block size");
    }
}

Bytes PacketProtection::extractPayload(ByteView decrypted, std::uint32_t length)
{
    if (decrypted.empty()) {
        throw SSHError::protocolError("invalid padding length");
    }
    std::uint8_t p = decrypted[0];
    // The last test keeps the subspan below within the bytes given.
    if (p < 4 || p >= length || std::size_t(length) > decrypted.size()) {
        throw SSHError::protocolError("invalid padding length");
    }
    auto payload = decrypted.subspan(1, length - p - 1);
    return {payload.begin(), payload.end()};
}

void PacketProtection::incrementIV()
{
    // The nonce is empty outside GCM, so the call does nothing there.
    if (iv_.size() < 12) {
        return;
    }
    // A byte that wraps from 255 to 0 carries into the one before it. Stopping at index 4 keeps
    // the four fixed bytes unchanged.
    for (int i = 11; i >= 4; --i) {
        if (++iv_[static_cast<std::size_t>(i)] != 0) {
            break;
        }
    }
}

// GCC 12 at -O3 reports false out-of-bounds writes for vector::insert into a reserved buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
Bytes PacketProtection::frame(ByteView message, ByteView body, std::size_t& packetSize, Bytes buffer)
{
    std::size_t n = message.size() + body.size();
    std::size_t p = paddingLength(n, blockSize_, lengthInClear_);
    auto length = static_cast<std::uint32_t>(n + 1 + p);
    packetSize = 4 + std::size_t(length);
    Bytes packet = std::move(buffer);
    // `message` and `body` must not view `buffer`, since its contents go before they are copied
    // in.
    packet.clear();
    // Room for the trailer is reserved too, so adding the tag or MAC later needs no reallocation.
    packet.reserve(packetSize + trailerLength_);
    std::uint8_t header[5];
    storeBigEndianUInt32(header, length);
    header[4] = static_cast<std::uint8_t>(p);
    packet.insert(packet.end(), header, header + 5);
    packet.insert(packet.end(), message.begin(), message.end());
    packet.insert(packet.end(), body.begin(), body.end());
    // Adds the padding's bytes at the end, which the next step overwrites with random ones.
    packet.resize(packetSize);
    secureRandomBytes(MutableByteView(packet).subspan(packetSize - p, p));
    return packet;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Bytes PacketProtection::seal(ByteView message, ByteView body, std::uint32_t seq, Bytes buffer)
{
    std::size_t size = 0;
    Bytes packet = frame(message, body, size, std::move(buffer));
    switch (mode_) {
    case ProtectionMode::none:
        break;
    case ProtectionMode::gcm: {
        EVP_CIPHER_CTX* ctx = gcmSeal_.get();
        int outLength = 0;
        // Null cipher and key keep those already set in the context; only the nonce changes.
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv_.data());
        // A null output marks these 4 bytes as additional data: the length is authenticated but
        // stays readable.
        EVP_EncryptUpdate(ctx, nullptr, &outLength, packet.data(), 4);
        EVP_EncryptUpdate(ctx, packet.data() + 4, &outLength, packet.data() + 4, static_cast<int>(size - 4));
        // GCM writes no further bytes here, but the tag can be fetched only after this call.
        EVP_EncryptFinal_ex(ctx, packet.data() + size, &outLength);
        std::uint8_t tag[gcmTagLength];
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcmTagLength), tag);
        packet.insert(packet.end(), tag, tag + gcmTagLength);
        // Using the same nonce twice under one key would break GCM, so it moves on after each
        // packet.
        incrementIV();
        break;
    }
    case ProtectionMode::ctrWithMAC: {
        std::uint8_t mac[64];
        // The MAC covers the clear packet, length field included, so it has to be computed before
        // the encryption overwrites those bytes.
        macKey_->compute(seq, {ByteView(packet)}, mac);
        ctr_->process(MutableByteView(packet));
        packet.insert(packet.end(), mac, mac + macKey_->length());
        break;
    }
    case ProtectionMode::encryptThenMAC: {
        std::uint8_t mac[64];
        // Skips the length field, which stays clear. The MAC then covers that field and the
        // encrypted bytes, so the receiver can check it before decrypting.
        ctr_->process(MutableByteView(packet).subspan(4));
        macKey_->compute(seq, {ByteView(packet)}, mac);
        packet.insert(packet.end(), mac, mac + macKey_->length());
        break;
    }
    }
    return packet;
}

std::optional<Bytes> PacketProtection::open(InboundBuffer& buffer, std::uint32_t seq)
{
    // `seq` matters only to the two MAC modes; GCM takes its per-packet value from `iv_`.
    switch (mode_) {
    case ProtectionMode::none:
        return openPlain(buffer);
    case ProtectionMode::gcm:
        return openGCM(buffer);
    case ProtectionMode::encryptThenMAC:
        return openETM(buffer, seq);
    case ProtectionMode::ctrWithMAC:
        return openCTRMAC(buffer, seq);
    }
    return std::nullopt;
}

std::optional<Bytes> PacketProtection::openPlain(InboundBuffer& buffer)
{
    ByteView unread = buffer.unread();
    if (unread.size() < 4) {
        return std::nullopt;
    }
    std::uint32_t length = loadBigEndianUInt32(unread);
    if (length < 5 || length > maxPacketLength) {
        throw SSHError::protocolError("invalid packet length " + std::to_string(length));
    }
    if (unread.size() < std::size_t(length) + 4) {
        return std::nullopt;
    }
    // Extracted before `consume`, so bad padding throws with the bytes still unread, and the view
    // is read while it is still valid.
    Bytes payload = extractPayload(unread.subspan(4, length), length);
    buffer.consume(std::size_t(length) + 4);
    return payload;
}

std::optional<Bytes> PacketProtection::openGCM(InboundBuffer& buffer)
{
    auto payload = openGCMInPlace(buffer);
    if (!payload) {
        return std::nullopt;
    }
    // The copy stays valid after the buffer's next append, unlike the view.
    return Bytes(payload->begin(), payload->end());
}

std::optional<ByteView> PacketProtection::openGCMInPlace(InboundBuffer& buffer)
{
    ByteView unread = buffer.unread();
    if (unread.size() < 4) {
        return std::nullopt;
    }
    std::uint32_t length = loadBigEndianUInt32(unread);
    // The tag has not been checked yet, so this length serves only to find the packet's end.
    checkLength(length, 16, false);
    const std::size_t total = std::size_t(length) + 4 + gcmTagLength;
    if (unread.size() < total) {
        return std::nullopt;
    }
    // Lending also keeps the later `consume` from clearing the storage when this packet is the
    // last one stored, which would invalidate the returned view.
    MutableByteView packet = buffer.lendUnread().first(total);
    MutableByteView sealed = packet.subspan(4, length);
    EVP_CIPHER_CTX* ctx = gcmOpen_.get();
    int outLength = 0;
    // Setting the nonce restarts the keystream at the same point, so a second run undoes the
    // first.
    auto decrypt = [&] {
        return EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv_.data()) == 1 &&
               EVP_DecryptUpdate(ctx, nullptr, &outLength, packet.data(), 4) == 1 &&
               EVP_DecryptUpdate(ctx, sealed.data(), &outLength, sealed.data(), static_cast<int>(length)) == 1;
    };
    const bool decrypted = decrypt();
    // The received tag must be set before the final call, which compares it with the computed one.
    const bool ok = decrypted &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcmTagLength),
                                        packet.data() + 4 + length) == 1 &&
                    EVP_DecryptFinal_ex(ctx, sealed.data() + length, &outLength) == 1;
    if (!ok) {
        // The keystream is its own inverse: running it once more over the bytes gives the packet back as
        // it came, unread and unconsumed.
        if (decrypted) {
            decrypt();
        }
        authenticationFailed();
    }
    // Reached only once the tag has matched, so a refused packet leaves the nonce where it was.
    incrementIV();
    buffer.consume(total);
    return ByteView(sealed).subspan(1, payloadLength(sealed[0], length));
}

std::optional<Bytes> PacketProtection::openETM(InboundBuffer& buffer, std::uint32_t seq)
{
    ByteView unread = buffer.unread();
    if (unread.size() < 4) {
        return std::nullopt;
    }
    std::uint32_t length = loadBigEndianUInt32(unread);
    checkLength(length, blockSize_, false);
    const std::size_t macBytes = macKey_->length();
    const std::size_t total = std::size_t(length) + 4 + macBytes;
    if (unread.size() < total) {
        return std::nullopt;
    }
    std::uint8_t mac[64];
    // Checked over the bytes as received, before `ctr_` runs, so a refused packet does not advance
    // the keystream.
    macKey_->compute(seq, {unread.first(std::size_t(length) + 4)}, mac);
    if (!constantTimeEqual(ByteView(mac, macBytes), unread.subspan(std::size_t(length) + 4, macBytes))) {
        authenticationFailed();
    }
    // Authenticated: the encrypted part is copied out, the first block apart so that the padding length
    // it begins with needs no later move of the payload.
    std::uint8_t first[16];
    // `checkLength` has made the length a nonzero multiple of 16, so a full first block is there.
    std::memcpy(first, unread.data() + 4, 16);
    ctr_->process(MutableByteView(first, 16));
    Bytes payload;
    payload.reserve(std::size_t(length) - 1);
    payload.insert(payload.end(), first + 1, first + 16);
    // Offset 20 is the 4-byte length plus the first block. For length 48 this adds 32 bytes to the
    // 15 above, giving 47; for length 16 it adds none.
    payload.insert(payload.end(), unread.begin() + 20, unread.begin() + 4 + length);
    // `unread` must not be used after this, as the storage may be cleared.
    buffer.consume(total);
    // The first 15 payload bytes came from the block already decrypted.
    ctr_->process(MutableByteView(payload).subspan(15));
    std::uint8_t padding = first[0];
    return trimPadding(std::move(payload), padding, length);
}

std::optional<Bytes> PacketProtection::openCTRMAC(InboundBuffer& buffer, std::uint32_t seq)
{
    ByteView unread = buffer.unread();
    // The length is encrypted, so the first block must be decrypted to learn the packet's size.
    // That advances the keystream, so the clear block is kept across calls; decrypting it again on
    // the next call would use the wrong keystream. Its encrypted form stays unconsumed in the
    // buffer.
    if (!pendingFirstBlock_) {
        if (unread.size() < blockSize_) {
            return std::nullopt;
        }
        Bytes block(unread.begin(), unread.begin() + static_cast<std::ptrdiff_t>(blockSize_));
        ctr_->process(MutableByteView(block));
        pendingFirstBlock_ = std::move(block);
    }
    const Bytes& pending = *pendingFirstBlock_;
    std::uint32_t length = loadBigEndianUInt32(pending);
    checkLength(length, blockSize_, true);
    const std::size_t macBytes = macKey_->length();
    const std::size_t packetSize = std::size_t(length) + 4;
    const std::size_t total = packetSize + macBytes;
    if (unread.size() < total) {
        return std::nullopt;
    }
    // The clear packet is the pending block followed by the rest, decrypted; the payload buffer holds it
    // from the byte after padding_length on.
    Bytes payload;
    // For length 28 the packet has 32 bytes: 11 come from the held block after its 5-byte header
    // and 16 from the rest, 27 in all.
    payload.reserve(packetSize - 5);
    payload.insert(payload.end(), pending.begin() + 5, pending.end());
    const std::size_t restAt = payload.size();
    payload.insert(payload.end(), unread.begin() + static_cast<std::ptrdiff_t>(blockSize_),
                   unread.begin() + static_cast<std::ptrdiff_t>(packetSize));
    ctr_->process(MutableByteView(payload).subspan(restAt));
    std::uint8_t mac[64];
    // The sender's MAC covered the whole clear packet, so the held block goes in first, with its
    // length and padding_length bytes.
    macKey_->compute(seq, {ByteView(pending), ByteView(payload).subspan(restAt)}, mac);
    if (!constantTimeEqual(ByteView(mac, macBytes), unread.subspan(packetSize, macBytes))) {
        authenticationFailed();
    }
    // Read before the reset, since `pending` refers to the block that the reset destroys. After
    // it, the next call starts on a new packet.
    std::uint8_t padding = pending[4];
    pendingFirstBlock_.reset();
    buffer.consume(total);
    return trimPadding(std::move(payload), padding, length);
}

} // namespace sorvel::ssh
