#include "SorvelSSH/Kex/KexMath.h"

#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh::KexMath {

Bytes exchangeHash(SSHHash h, const ExchangeHashInput& input)
{
    Bytes buffer;
    buffer.reserve(2048);
    appendString(buffer, asBytes(input.clientVersion));
    appendString(buffer, asBytes(input.serverVersion));
    appendString(buffer, input.clientKexInit);
    appendString(buffer, input.serverKexInit);
    appendString(buffer, input.hostKeyBlob);
    appendString(buffer, input.clientPublic);
    appendString(buffer, input.serverPublic);
    appendMPInt(buffer, input.sharedSecret);
    return hash(h, buffer);
}

Bytes deriveKey(SSHHash h, ByteView sharedSecret, ByteView exchangeHash, char letter, ByteView sessionID,
                std::size_t length)
{
    Bytes kmp = encodeMPInt(sharedSecret);
    const std::uint8_t x = static_cast<std::uint8_t>(letter);
    Bytes out = hash(h, {kmp, exchangeHash, ByteView(&x, 1), sessionID});
    while (out.size() < length) {
        Bytes next = hash(h, {kmp, exchangeHash, out});
        out.insert(out.end(), next.begin(), next.end());
    }
    out.resize(length);
    return out;
}

namespace {

std::unique_ptr<PacketProtection> direction(SSHHash h, CipherAlgorithm cipher,
                                            std::optional<MACAlgorithm> mac, ByteView k, ByteView exchange,
                                            ByteView sessionID, char keyLetter, char ivLetter, char macLetter)
{
    Bytes key = deriveKey(h, k, exchange, keyLetter, sessionID, keyLength(cipher));
    Bytes iv = deriveKey(h, k, exchange, ivLetter, sessionID, ivLength(cipher));
    std::optional<Bytes> macKey;
    if (mac) {
        macKey = deriveKey(h, k, exchange, macLetter, sessionID, keyLength(*mac));
    }
    std::optional<ByteView> macView;
    if (macKey) {
        macView = ByteView(*macKey);
    }
    return std::make_unique<PacketProtection>(cipher, mac, key, iv, macView);
}

} // namespace

ProtectionPair makeProtections(const NegotiatedKex& negotiated, SSHHash h, ByteView sharedSecret,
                               ByteView exchangeHash, ByteView sessionID)
{
    ProtectionPair pair;
    pair.c2s = direction(h, negotiated.cipherC2S, negotiated.macC2S, sharedSecret, exchangeHash, sessionID,
                         'C', 'A', 'E');
    pair.s2c = direction(h, negotiated.cipherS2C, negotiated.macS2C, sharedSecret, exchangeHash, sessionID,
                         'D', 'B', 'F');
    return pair;
}

} // namespace sorvel::ssh::KexMath
