/*
 * Pairs each direction's protection with its sequence number and traffic counters. A packet is
 * counted only after its protection has returned, so an incomplete or refused packet leaves the
 * numbers as they were.
 */
#include "SorvelSSH/Transport/PacketCodec.h"

namespace sorvel::ssh {

Bytes PacketCodec::seal(ByteView message, ByteView body, Bytes buffer)
{
    Bytes packet = outbound->seal(message, body, sendSeq, std::move(buffer));
    ++sendSeq;
    bytesOut += packet.size();
    totalBytesOut += packet.size();
    ++packetsOut;
    return packet;
}

std::optional<OpenedPacket> PacketCodec::open()
{
    const std::size_t before = buffer.unreadCount();
    auto payload = inbound->open(buffer, recvSeq);
    if (!payload) {
        return std::nullopt;
    }
    // The wire size is the drop in unread bytes: a GCM packet of length 32 takes 4 + 32 + 16 = 52.
    const std::size_t taken = before - buffer.unreadCount();
    // Built before `countOpened`, which moves `recvSeq` on to the next packet.
    OpenedPacket opened{std::move(*payload), recvSeq};
    countOpened(taken);
    return opened;
}

std::optional<OpenedInPlace> PacketCodec::openInPlace()
{
    if (inbound->mode() != ProtectionMode::gcm) {
        auto packet = open();
        if (!packet) {
            return std::nullopt;
        }
        return OpenedInPlace(std::move(packet->payload), packet->seq);
    }
    const std::size_t before = buffer.unreadCount();
    auto payload = inbound->openGCMInPlace(buffer);
    if (!payload) {
        return std::nullopt;
    }
    const std::size_t taken = before - buffer.unreadCount();
    OpenedInPlace opened(*payload, recvSeq);
    countOpened(taken);
    return opened;
}

void PacketCodec::countOpened(std::size_t taken)
{
    ++recvSeq;
    bytesIn += taken;
    totalBytesIn += taken;
    ++packetsIn;
}

Bytes OpenedInPlace::take()
{
    // In the owned case the bytes leave with the result, so a second call would not return them
    // again.
    if (owned) {
        return std::move(*owned);
    }
    return Bytes(payload.begin(), payload.end());
}

bool PacketCodec::reachedRekeyLimit(std::uint64_t bytesThreshold, std::uint64_t packetThreshold) const
{
    return bytesOut >= bytesThreshold || bytesIn >= bytesThreshold || packetsOut >= packetThreshold ||
           packetsIn >= packetThreshold;
}

void PacketCodec::resetKeyPeriodCounters()
{
    // The sequence numbers are not touched here and run on across key periods.
    bytesOut = 0;
    bytesIn = 0;
    packetsOut = 0;
    packetsIn = 0;
}

} // namespace sorvel::ssh
