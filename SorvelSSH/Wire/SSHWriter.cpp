#include "SorvelSSH/Wire/SSHWriter.h"

#include "SorvelSSH/Wire/BigEndian.h"
#include "SorvelSSH/Wire/Joined.h"

namespace sorvel::ssh {

namespace {

void appendUInt32(Bytes& out, std::uint32_t value)
{
    std::uint8_t be[4];
    storeBigEndianUInt32(be, value);
    out.insert(out.end(), be, be + 4);
}

} // namespace

void appendString(Bytes& out, ByteView bytes)
{
    appendUInt32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendMPInt(Bytes& out, ByteView magnitude)
{
    std::size_t skip = 0;
    while (skip < magnitude.size() && magnitude[skip] == 0) {
        ++skip;
    }
    auto rest = magnitude.subspan(skip);
    if (rest.empty()) {
        appendUInt32(out, 0);
        return;
    }
    if (rest[0] >= 0x80) {
        appendUInt32(out, static_cast<std::uint32_t>(rest.size() + 1));
        out.push_back(0);
    } else {
        appendUInt32(out, static_cast<std::uint32_t>(rest.size()));
    }
    out.insert(out.end(), rest.begin(), rest.end());
}

Bytes encodeMPInt(ByteView magnitude)
{
    Bytes out;
    out.reserve(magnitude.size() + 5);
    appendMPInt(out, magnitude);
    return out;
}

SSHWriter::SSHWriter(std::uint8_t message, std::size_t capacity)
{
    data_.reserve(capacity);
    data_.push_back(message);
}

SSHWriter& SSHWriter::byte(std::uint8_t value)
{
    data_.push_back(value);
    return *this;
}

SSHWriter& SSHWriter::boolean(bool value)
{
    data_.push_back(value ? 1 : 0);
    return *this;
}

SSHWriter& SSHWriter::raw(ByteView bytes)
{
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

SSHWriter& SSHWriter::uint32(std::uint32_t value)
{
    appendUInt32(data_, value);
    return *this;
}

SSHWriter& SSHWriter::string(ByteView bytes)
{
    appendString(data_, bytes);
    return *this;
}

SSHWriter& SSHWriter::string(std::string_view text)
{
    appendString(data_, asBytes(text));
    return *this;
}

SSHWriter& SSHWriter::nameList(const std::vector<std::string>& names)
{
    return string(std::string_view(joined(names, ",")));
}

SSHWriter& SSHWriter::mpint(ByteView magnitude)
{
    appendMPInt(data_, magnitude);
    return *this;
}

} // namespace sorvel::ssh
