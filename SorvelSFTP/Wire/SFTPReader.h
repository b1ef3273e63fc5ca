// The one bounded reader of SFTP payloads: big-endian integers, strings with a 32-bit count, the
// attribute block. It never reads past its bytes: a read that does not fit throws
// SFTPCodecError::truncated() and consumes nothing. It does not own its bytes; what it returns are
// copies that do not alias them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"

namespace sorvel::sftp {

using ByteView = std::span<const std::uint8_t>;

class SFTPReader {
public:
    // The most extended attribute pairs one attribute block may announce.
    static constexpr std::uint32_t maxExtendedAttributes = 10'000;

    explicit SFTPReader(ByteView data) : data_(data) {}

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return data_.size() - offset_; }
    bool isAtEnd() const { return offset_ == data_.size(); }
    // Throws truncated unless `count` bytes remain.
    void need(std::size_t count) const;

    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    // A copy of the next `count` bytes; a negative count is truncated too.
    Bytes bytes(std::int64_t count);
    // A string's bytes; a count with the top bit set is truncated before any byte is looked at.
    Bytes string();
    // A string's bytes as they are, for names and paths that must go back to the server unchanged.
    std::string text();
    // A string decoded as UTF-8 with each invalid sequence replaced by U+FFFD; for texts that are only
    // shown (status messages). Never fails on the contents.
    std::string utf8();
    // A view of a string's bytes inside the reader's buffer.
    ByteView stringView();
    Bytes rest();
    SFTPAttributes attrs();

private:
    std::size_t stringLength();

    ByteView data_;
    std::size_t offset_ = 0;
};

} // namespace sorvel::sftp
