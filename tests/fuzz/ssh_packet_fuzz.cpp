// Fuzz target: the packet opener (PacketCodec::open over every protection mode, or openInPlace).
//
// Input: byte 0 picks the mode (low three bits), the opener (bit 6: in place, each chunk's payloads
// read only after the last packet of the chunk was opened) and the kind of run (top bit); byte 1 the
// chunk size in which bytes reach the receive buffer (0: all at once).
// - Raw run: the rest is fed as wire bytes; every error must be one of the documented protocol errors.
// - Sealed run: bytes 2-3 give a position and byte 4 an XOR mask (0: none); then up to four payloads,
//   each a length byte and that many bytes. The payloads are sealed by a twin protection, the mask is
//   applied at the position, and the stream is fed back. Without a mask every payload must come back
//   unchanged; with one, no packet from the damaged one on may open (except in the none mode, which
//   has no integrity), and the packets before it must open unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Transport/PacketCodec.h"

using namespace sorvel::ssh;

namespace {

struct Mode {
    std::optional<CipherAlgorithm> cipher;
    std::optional<MACAlgorithm> mac;
};

const Mode modes[8] = {
    {std::nullopt, std::nullopt},
    {CipherAlgorithm::aes128gcm, std::nullopt},
    {CipherAlgorithm::aes256gcm, std::nullopt},
    {CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256ETM},
    {CipherAlgorithm::aes256ctr, MACAlgorithm::hmacSHA512ETM},
    {CipherAlgorithm::aes192ctr, MACAlgorithm::hmacSHA256},
    {CipherAlgorithm::aes256ctr, MACAlgorithm::hmacSHA512},
    {CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256},
};

std::unique_ptr<PacketProtection> makeProtection(const Mode& mode)
{
    if (!mode.cipher) {
        return std::make_unique<PacketProtection>();
    }
    Bytes key(32), iv(16), macKey(64);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = std::uint8_t(0x11 + i);
    }
    for (std::size_t i = 0; i < iv.size(); ++i) {
        iv[i] = std::uint8_t(0xA0 + i);
    }
    for (std::size_t i = 0; i < macKey.size(); ++i) {
        macKey[i] = std::uint8_t(0x5C ^ i);
    }
    return std::make_unique<PacketProtection>(*mode.cipher, mode.mac, key, iv,
                                              std::optional<ByteView>(ByteView(macKey)));
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

void checkError(const SSHError& error)
{
    if (error.kind() != SSHError::Kind::protocolError) {
        std::abort();
    }
    const std::string& d = error.detail();
    bool known = startsWith(d, "invalid packet length ") ||
                 (startsWith(d, "packet length ") && d.size() > 30 &&
                  d.compare(d.size() - 26, 26, " not aligned to block size") == 0) ||
                 d == "invalid padding length" || d == "message authentication failed";
    if (!known) {
        std::abort();
    }
}

// Feeds the stream in chunks and opens packets until none is complete or an error comes.
std::vector<Bytes> feed(PacketCodec& codec, ByteView stream, std::size_t chunk, bool inPlace, bool& failed)
{
    std::vector<Bytes> opened;
    failed = false;
    std::size_t at = 0;
    if (chunk == 0) {
        chunk = stream.size() == 0 ? 1 : stream.size();
    }
    while (at < stream.size() && !failed) {
        std::size_t n = std::min(chunk, stream.size() - at);
        codec.buffer.append(stream.subspan(at, n));
        at += n;
        std::vector<ByteView> views;
        try {
            while (!inPlace) {
                auto packet = codec.open();
                if (!packet) {
                    break;
                }
                opened.push_back(std::move(packet->payload));
            }
            while (inPlace) {
                auto packet = codec.openInPlace();
                if (!packet) {
                    break;
                }
                if (packet->owned) {
                    opened.push_back(packet->take());
                } else {
                    views.push_back(packet->payload);
                }
            }
        } catch (const SSHError& error) {
            checkError(error);
            failed = true;
        }
        for (auto view : views) {
            opened.emplace_back(view.begin(), view.end());
        }
    }
    return opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const Mode& mode = modes[data[0] & 7];
    const bool sealed = (data[0] & 0x80) != 0;
    const bool inPlace = (data[0] & 0x40) != 0;
    const std::size_t chunk = data[1];
    ByteView rest(data + 2, size - 2);

    PacketCodec receiver;
    receiver.inbound = makeProtection(mode);

    if (!sealed) {
        bool failed = false;
        feed(receiver, rest, chunk, inPlace, failed);
        return 0;
    }

    if (rest.size() < 3) {
        return 0;
    }
    std::size_t position = std::size_t(rest[0]) | (std::size_t(rest[1]) << 8);
    std::uint8_t mask = rest[2];
    ByteView specs = rest.subspan(3);

    std::vector<Bytes> payloads;
    while (!specs.empty() && payloads.size() < 4) {
        std::size_t n = std::min<std::size_t>(specs[0], specs.size() - 1);
        payloads.emplace_back(specs.begin() + 1, specs.begin() + 1 + static_cast<std::ptrdiff_t>(n));
        specs = specs.subspan(1 + n);
    }

    PacketCodec sender;
    sender.outbound = makeProtection(mode);
    Bytes stream;
    std::vector<std::size_t> ends;
    for (const auto& payload : payloads) {
        Bytes packet = sender.seal(payload);
        stream.insert(stream.end(), packet.begin(), packet.end());
        ends.push_back(stream.size());
    }
    std::size_t damagedPacket = payloads.size();
    if (mask != 0 && !stream.empty()) {
        position %= stream.size();
        stream[position] ^= mask;
        damagedPacket = 0;
        while (ends[damagedPacket] <= position) {
            ++damagedPacket;
        }
    }

    bool failed = false;
    auto opened = feed(receiver, stream, chunk, inPlace, failed);
    if (mask == 0) {
        if (failed || opened != payloads || !receiver.buffer.empty() || receiver.recvSeq != payloads.size() ||
            receiver.bytesIn != stream.size()) {
            std::abort();
        }
        return 0;
    }
    if (!mode.cipher) {
        return 0;
    }
    if (opened.size() > damagedPacket) {
        std::abort();
    }
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (opened[i] != payloads[i]) {
            std::abort();
        }
    }
    return 0;
}
