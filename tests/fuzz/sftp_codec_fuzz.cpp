// Fuzz target: the SFTP decoders (the frame decoder, every packet, the attribute block, the limits and
// file-system statistics payloads).
//
// Input: byte 0 gives the chunk size in which the rest reaches the frame decoder (0: all at once). Every
// failure must be an SFTPCodecError. Every packet that decodes must encode again to a payload that
// decodes to the same packet (the codec is symmetric), and a frame's payload never exceeds the limit.
// The same bytes also go through the extension payload decoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"
#include "SorvelSFTP/Wire/SFTPFrameDecoder.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

using namespace sorvel;
using namespace sorvel::sftp;

namespace {

// A small limit keeps the fuzzer's frames short; the check of the limit is the same at any size.
constexpr std::size_t maxPacket = 65'536;

void checkPacket(ByteView payload)
{
    if (payload.size() > maxPacket) {
        std::abort();
    }
    std::optional<SFTPPacket> decoded;
    try {
        decoded = SFTPPacket::decode(payload);
    } catch (const SFTPCodecError&) {
        return;
    }
    const SFTPPacket& packet = *decoded;
    Bytes again = packet.encodePayload();
    SFTPPacket reread = SFTPPacket::decode(again);
    if (!(reread == packet) || packet.encodeFramed().size() != again.size() + 4) {
        std::abort();
    }
    (void)packet.rendering();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::size_t chunk = data[0] == 0 ? size : data[0];
    ByteView input(data + 1, size - 1);

    SFTPFrameDecoder decoder(maxPacket);
    try {
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            decoder.append(input.subspan(at, std::min(chunk, input.size() - at)));
            while (auto frame = decoder.nextView()) {
                checkPacket(*frame);
            }
        }
    } catch (const SFTPCodecError&) {
    }
    // The bytes also as one payload on their own.
    if (input.size() <= maxPacket) {
        checkPacket(input);
    }

    try {
        auto limits = SFTPExtensionPayload::decodeLimits(input);
        if (!limits.fromServer) {
            std::abort();
        }
    } catch (const SFTPCodecError&) {
    }
    try {
        auto stats = SFTPExtensionPayload::decodeStatVFS(input);
        (void)stats.totalBytes();
        (void)stats.availableBytes();
    } catch (const SFTPCodecError&) {
    }
    return 0;
}
