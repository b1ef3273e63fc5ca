/*
 * Turns bytes into integers and back for SMB2 messages, low byte first except in the one 24-bit
 * big-endian read. Every read goes through need, directly or by way of view, before data_ is
 * touched, so a bad position throws a protocol error instead of reading past the end. The append
 * functions only grow their buffer, while writeLE32 fills in a value at a place that already
 * exists.
 */
#include "SorvelCore/Network/SMB2/SMB2Codec.h"

#include "SorvelCore/Network/SMB2/SMB2Error.h"

namespace sorvel::core {

void SMB2Reader::need(std::size_t position, std::size_t count) const
{
    if (!has(position, count)) {
        throw SMB2Error::protocolError("Truncated SMB2 message");
    }
}

std::uint8_t SMB2Reader::readU8(std::size_t position) const
{
    need(position, 1);
    return data_[position];
}

namespace {

template <typename T> T littleEndian(SMB2View bytes)
{
    T value = 0;
    // Runs from the last byte to the first, so the host's own byte order plays no part: 34 12
    // gives 0x12, then 0x1234.
    for (std::size_t i = sizeof(T); i-- > 0;) {
        value = static_cast<T>((value << 8) | bytes[i]);
    }
    return value;
}

} // namespace

std::uint16_t SMB2Reader::readLE16(std::size_t position) const
{
    return littleEndian<std::uint16_t>(view(position, 2));
}

std::uint32_t SMB2Reader::readLE32(std::size_t position) const
{
    return littleEndian<std::uint32_t>(view(position, 4));
}

std::uint64_t SMB2Reader::readLE64(std::size_t position) const
{
    return littleEndian<std::uint64_t>(view(position, 8));
}

std::uint32_t SMB2Reader::readBE24(std::size_t position) const
{
    need(position, 3);
    return (std::uint32_t{data_[position]} << 16) | (std::uint32_t{data_[position + 1]} << 8) | data_[position + 2];
}

// Copies, so the result outlives the message; view only points into it and is valid no longer than
// the buffer behind the reader.
SMB2Bytes SMB2Reader::bytes(std::size_t position, std::size_t count) const
{
    auto part = view(position, count);
    return {part.begin(), part.end()};
}

SMB2View SMB2Reader::view(std::size_t position, std::size_t count) const
{
    need(position, count);
    return data_.subspan(position, count);
}

void appendLE16(SMB2Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLE32(SMB2Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void appendLE64(SMB2Bytes& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void appendZeros(SMB2Bytes& out, std::size_t count)
{
    out.insert(out.end(), count, 0);
}

void appendBytes(SMB2Bytes& out, SMB2View bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void writeLE32(SMB2Bytes& out, std::size_t position, std::uint32_t value)
{
    // at throws std::out_of_range, not an SMB2Error, for a position outside out.
    for (std::size_t i = 0; i < 4; ++i) {
        out.at(position + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void checkFieldWidth(const char* what, std::size_t count, std::size_t limit)
{
    // The limit itself still fits: with smb2Max16, 65535 passes and 65536 throws.
    if (count > limit) {
        throw SMB2Error::protocolError(std::string(what) + " too long: " + std::to_string(count) + " bytes");
    }
}

} // namespace sorvel::core
