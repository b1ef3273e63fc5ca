// A cursor over a received payload, reading the data types of RFC 4251 section 5.
//
// The reader does not own its bytes: the buffer it was made on must outlive it. It may be made on a
// slice [first, end) of a larger buffer; `offset()` and the intervals of `stringSpan()` are absolute
// indices of that larger buffer. Every failed read throws SSHError::protocolError ("truncated message"
// or "negative mpint") and leaves the offset after what it consumed before failing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

// A half-open interval [lower, upper) of absolute indices.
struct IndexRange {
    std::size_t lower = 0;
    std::size_t upper = 0;
    std::size_t size() const { return upper - lower; }
    bool operator==(const IndexRange&) const = default;
};

class SSHReader {
public:
    // Reads the whole view; `offset()` starts at 0.
    explicit SSHReader(ByteView data) : base_(data), offset_(0), end_(data.size()) {}
    // Reads the slice [first, end) of `base`; `offset()` starts at `first`.
    SSHReader(ByteView base, std::size_t first, std::size_t end);

    // The whole buffer the indices refer to.
    ByteView base() const { return base_; }
    std::size_t startIndex() const { return start_; }
    std::size_t endIndex() const { return end_; }
    // The absolute index of the next unread byte.
    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return end_ - offset_; }

    std::uint8_t byte();
    bool boolean();
    std::uint32_t uint32();
    // A copy of the next `count` bytes; a negative count is "truncated message".
    Bytes bytes(std::int64_t count);
    Bytes string();
    // The interval of the string's bytes in absolute indices; nothing is copied.
    IndexRange stringSpan();
    // The string decoded as UTF-8, invalid sequences replaced by U+FFFD; never fails on the contents.
    std::string utf8();
    std::vector<std::string> nameList();
    // The unsigned big-endian magnitude, leading zero bytes removed (empty for zero).
    Bytes mpint();

private:
    void need(std::size_t count) const;

    ByteView base_;
    std::size_t start_ = 0;
    std::size_t offset_;
    std::size_t end_;
};

// A trailing text field that peers may leave out or cut short (a description, a banner): the string
// as `utf8()` reads it, or the empty text when it is missing or truncated.
std::string utf8OrEmpty(SSHReader& reader);

// UTF-8 decoding with each maximal invalid subsequence replaced by U+FFFD (the Unicode "best practice").
std::string decodeUTF8Lossy(ByteView bytes);

} // namespace sorvel::ssh
