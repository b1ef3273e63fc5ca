// An outbound and an inbound protection with the sequence numbers, the receive buffer and
// the byte and packet counters that decide when to rekey. A field of the connection; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "SorvelSSH/Transport/InboundBuffer.h"
#include "SorvelSSH/Transport/PacketProtection.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

struct OpenedPacket {
    Bytes payload;
    // The sequence number the packet was opened under.
    std::uint32_t seq = 0;
};

// A packet opened where it lies, when its mode allows (GCM): `payload` views the receive buffer until
// the buffer's next append. In the other modes the payload is a buffer of its own, in `owned`, which
// `payload` views. Moved, never copied: a copy's `payload` would view the original's `owned` bytes,
// while a moved vector keeps its buffer.
struct OpenedInPlace {
    OpenedInPlace(ByteView inBuffer, std::uint32_t seq) : payload(inBuffer), seq(seq) {}
    OpenedInPlace(Bytes own, std::uint32_t seq) : owned(std::move(own)), seq(seq) { payload = *owned; }
    OpenedInPlace(OpenedInPlace&&) noexcept = default;
    OpenedInPlace& operator=(OpenedInPlace&&) noexcept = default;
    OpenedInPlace(const OpenedInPlace&) = delete;
    OpenedInPlace& operator=(const OpenedInPlace&) = delete;

    ByteView payload;
    std::optional<Bytes> owned;
    std::uint32_t seq = 0;

    // The payload as a buffer of its own: `owned` itself, or a copy of the bytes viewed.
    Bytes take();
};

struct PacketCodec {
    std::unique_ptr<PacketProtection> outbound = std::make_unique<PacketProtection>();
    std::unique_ptr<PacketProtection> inbound = std::make_unique<PacketProtection>();
    std::uint32_t sendSeq = 0;
    std::uint32_t recvSeq = 0;
    InboundBuffer buffer;
    // Bytes and packets since the last key change; bytes are of whole packets on the wire, trailer
    // included.
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t packetsOut = 0;
    std::uint64_t packetsIn = 0;
    // Bytes over the connection's life.
    std::uint64_t totalBytesOut = 0;
    std::uint64_t totalBytesIn = 0;

    // Seals message + body with `outbound` under `sendSeq` (in `buffer`, as PacketProtection::seal
    // does), then counts the packet.
    Bytes seal(ByteView message, ByteView body = {}, Bytes buffer = {});
    // The next packet of the buffer opened with `inbound` under `recvSeq`, or nothing (and no change)
    // when it is not complete yet. Errors pass through with no counter changed.
    std::optional<OpenedPacket> open();
    // The same, decrypting a GCM packet in the buffer instead of into a buffer of its own.
    std::optional<OpenedInPlace> openInPlace();

    // Whether the traffic since the last key change calls for a new key exchange: at least
    // `bytesThreshold` bytes out or in, or at least `packetThreshold` packets out or in.
    bool reachedRekeyLimit(std::uint64_t bytesThreshold, std::uint64_t packetThreshold) const;
    // Starts a new key period's counters (the totals go on).
    void resetKeyPeriodCounters();

private:
    // One packet of `taken` bytes opened: the next sequence number and the counters.
    void countOpened(std::size_t taken);
};

} // namespace sorvel::ssh
