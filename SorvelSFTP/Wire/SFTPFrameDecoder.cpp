/*
 * Collects stream chunks of any size and hands out length-prefixed frames. Both append overloads
 * add bytes behind the read offset, nextView moves that offset past one whole frame, and next
 * copies the view it gets. An append may replace, shift or reallocate the buffer, so a view has to
 * be used up before more bytes go in.
 */
#include "SorvelSFTP/Wire/SFTPFrameDecoder.h"

#include <algorithm>

#include "SorvelSFTP/Errors/SFTPError.h"

namespace sorvel::sftp {

void SFTPFrameDecoder::append(Bytes bytes)
{
    if (readOffset_ == buffer_.size()) {
        buffer_ = std::move(bytes);
        readOffset_ = 0;
        return;
    }
    append(ByteView(bytes));
}

void SFTPFrameDecoder::append(ByteView bytes)
{
    if (readOffset_ == buffer_.size()) {
        buffer_.assign(bytes.begin(), bytes.end());
        readOffset_ = 0;
        return;
    }
    if (readOffset_ > compactionThreshold) {
        // Shifts the unread bytes to the front, so the offset has to return to 0 with it.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readOffset_));
        readOffset_ = 0;
    }
    // A large frame arrives in many pieces: room for all of it at once spares the copies of a buffer
    // that doubles its way up to the frame's size.
    if (bufferedBytes() >= 4) {
        std::size_t length = announcedLength();
        std::size_t whole = readOffset_ + 4 + length;
        // An oversized length reserves nothing here; nextView refuses it later. A length of 32,768
        // at offset 0 asks for 32,772 bytes.
        if (length <= maxPacketLength_ && whole > buffer_.capacity()) {
            buffer_.reserve(std::max(whole, buffer_.size() + bytes.size()));
        }
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::size_t SFTPFrameDecoder::announcedLength() const
{
    const std::uint8_t* p = buffer_.data() + readOffset_;
    // Big-endian: 00 00 01 00 gives 256.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::optional<ByteView> SFTPFrameDecoder::nextView()
{
    if (bufferedBytes() < 4) {
        return std::nullopt;
    }
    const std::uint8_t* p = buffer_.data() + readOffset_;
    std::size_t length = announcedLength();
    if (length > maxPacketLength_) {
        throw SFTPCodecError::packetTooLarge(length);
    }
    if (length == 0) {
        throw SFTPCodecError::invalid("empty packet");
    }
    // A 10-byte payload needs 14 buffered bytes; until then the offset stays put.
    if (bufferedBytes() < length + 4) {
        return std::nullopt;
    }
    ByteView frame(p + 4, length);
    readOffset_ += length + 4;
    return frame;
}

std::optional<Bytes> SFTPFrameDecoder::next()
{
    auto view = nextView();
    if (!view) {
        return std::nullopt;
    }
    return Bytes(view->begin(), view->end());
}

Bytes SFTPFrameDecoder::leftover() const
{
    // Starts at the read offset, so the length field of an unfinished frame is included.
    return Bytes(buffer_.begin() + static_cast<std::ptrdiff_t>(readOffset_), buffer_.end());
}

} // namespace sorvel::sftp
