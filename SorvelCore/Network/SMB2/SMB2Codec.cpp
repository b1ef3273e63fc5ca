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

std::uint16_t SMB2Reader::readLE16(std::size_t position) const
{
    need(position, 2);
    return static_cast<std::uint16_t>(data_[position] | (data_[position + 1] << 8));
}

std::uint32_t SMB2Reader::readLE32(std::size_t position) const
{
    need(position, 4);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | data_[position + static_cast<std::size_t>(i)];
    }
    return value;
}

std::uint64_t SMB2Reader::readLE64(std::size_t position) const
{
    need(position, 8);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | data_[position + static_cast<std::size_t>(i)];
    }
    return value;
}

std::uint32_t SMB2Reader::readBE24(std::size_t position) const
{
    need(position, 3);
    return (std::uint32_t{data_[position]} << 16) | (std::uint32_t{data_[position + 1]} << 8) | data_[position + 2];
}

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
    for (std::size_t i = 0; i < 4; ++i) {
        out.at(position + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void checkFieldWidth(const char* what, std::size_t count, std::size_t limit)
{
    if (count > limit) {
        throw SMB2Error::protocolError(std::string(what) + " too long: " + std::to_string(count) + " bytes");
    }
}

} // namespace sorvel::core
