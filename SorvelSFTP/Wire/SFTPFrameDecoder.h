// Cuts the channel's byte stream into frames. It only moves its read offset per frame, drops the
// consumed prefix once more than 256 KiB of it has piled up, and takes over the new bytes outright when
// nothing is left unconsumed. A length above the limit is refused as soon as its four bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel::sftp {

class SFTPFrameDecoder {
public:
    static constexpr std::size_t compactionThreshold = 262'144;

    explicit SFTPFrameDecoder(std::size_t maxPacketLength = SFTPPacket::maxPacketLength)
        : maxPacketLength_(maxPacketLength)
    {
    }

    void append(Bytes bytes);
    void append(ByteView bytes);

    // A copy of the next complete frame's payload (without its length field), or nothing while the
    // frame is incomplete. Throws SFTPCodecError for a length of 0 or above the limit, and then stays
    // where it is.
    std::optional<Bytes> next();
    // The same as a view into the decoder's buffer, valid until the next call that changes it.
    std::optional<ByteView> nextView();

    std::size_t bufferedBytes() const { return buffer_.size() - readOffset_; }
    Bytes leftover() const;
    std::size_t maxPacketLength() const { return maxPacketLength_; }

private:
    // The length field at the read offset; four bytes must be there.
    std::size_t announcedLength() const;

    Bytes buffer_;
    std::size_t readOffset_ = 0;
    std::size_t maxPacketLength_;
};

} // namespace sorvel::sftp
