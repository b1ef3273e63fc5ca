// Builds one message payload, starting with its message-type byte. Writing never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class SSHWriter {
public:
    // Reserves `capacity` bytes, then appends the message type.
    explicit SSHWriter(std::uint8_t message, std::size_t capacity = 128);

    SSHWriter& byte(std::uint8_t value);
    SSHWriter& boolean(bool value);
    SSHWriter& raw(ByteView bytes);
    SSHWriter& uint32(std::uint32_t value);
    // uint32 length, then the bytes; the count must fit in 32 bits (the caller's limit).
    SSHWriter& string(ByteView bytes);
    // The text's UTF-8 bytes as a string.
    SSHWriter& string(std::string_view text);
    SSHWriter& string(const char* text) { return string(std::string_view(text)); }
    SSHWriter& string(const Bytes& bytes) { return string(ByteView(bytes)); }
    // The names joined with commas, as a string.
    SSHWriter& nameList(const std::vector<std::string>& names);
    // An unsigned big-endian magnitude written as an mpint.
    SSHWriter& mpint(ByteView magnitude);

    const Bytes& data() const& { return data_; }
    Bytes data() && { return std::move(data_); }

private:
    Bytes data_;
};

// The mpint encoding of an unsigned magnitude, with its length field, as `SSHWriter::mpint` writes it.
Bytes encodeMPInt(ByteView magnitude);
// Appends the same to `out`.
void appendMPInt(Bytes& out, ByteView magnitude);
// Appends a uint32 length and the bytes to `out`.
void appendString(Bytes& out, ByteView bytes);

} // namespace sorvel::ssh
