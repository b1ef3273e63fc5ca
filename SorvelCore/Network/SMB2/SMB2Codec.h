// The one bounded little-endian reader and the appenders of the SMB2 client. Replies, NTLM messages
// and frame headers are read at fixed offsets through SMB2Reader, which knows the length of what it
// reads and refuses any position past it; every caller tests the length it needs first, so that the
// reader's own refusal ("Truncated SMB2 message") is a last guard rather than the usual path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::core {

using SMB2Bytes = sorvel::Bytes;
using SMB2View = std::span<const std::uint8_t>;

// A length field of the protocol is 16 bits wide (names, paths, security buffers, NTLM fields).
inline constexpr std::size_t smb2Max16 = 65'535;

class SMB2Reader {
public:
    explicit SMB2Reader(SMB2View data) : data_(data) {}

    std::size_t size() const { return data_.size(); }
    // Whether `count` bytes exist at `position`.
    bool has(std::size_t position, std::size_t count) const
    {
        return position <= data_.size() && count <= data_.size() - position;
    }

    std::uint8_t readU8(std::size_t position) const;
    std::uint16_t readLE16(std::size_t position) const;
    std::uint32_t readLE32(std::size_t position) const;
    std::uint64_t readLE64(std::size_t position) const;
    // Bytes 1 to 3 of an NBSS header, big-endian.
    std::uint32_t readBE24(std::size_t position) const;
    SMB2Bytes bytes(std::size_t position, std::size_t count) const;
    SMB2View view(std::size_t position, std::size_t count) const;

private:
    void need(std::size_t position, std::size_t count) const;

    SMB2View data_;
};

void appendLE16(SMB2Bytes& out, std::uint16_t value);
void appendLE32(SMB2Bytes& out, std::uint32_t value);
void appendLE64(SMB2Bytes& out, std::uint64_t value);
void appendZeros(SMB2Bytes& out, std::size_t count);
void appendBytes(SMB2Bytes& out, SMB2View bytes);
// Overwrites 4 bytes at `position`, which must lie inside `out`.
void writeLE32(SMB2Bytes& out, std::size_t position, std::uint32_t value);

// Throws protocolError("<what> too long: N bytes") when `count` exceeds `limit`: a value that does
// not fit its field is refused, never cut.
void checkFieldWidth(const char* what, std::size_t count, std::size_t limit);

} // namespace sorvel::core
