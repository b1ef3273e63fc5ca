#include "SorvelSSH/Wire/SSHReader.h"

#include <algorithm>
#include <limits>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Wire/BigEndian.h"

namespace sorvel::ssh {

namespace {

[[noreturn]] void truncated()
{
    throw SSHError::protocolError("truncated message");
}

} // namespace

SSHReader::SSHReader(ByteView base, std::size_t first, std::size_t end) : base_(base)
{
    end = std::min(end, base.size());
    first = std::min(first, end);
    start_ = first;
    offset_ = first;
    end_ = end;
}

void SSHReader::need(std::size_t count) const
{
    if (end_ - offset_ < count) {
        truncated();
    }
}

std::uint8_t SSHReader::byte()
{
    need(1);
    return base_[offset_++];
}

bool SSHReader::boolean()
{
    return byte() != 0;
}

std::uint32_t SSHReader::uint32()
{
    need(4);
    auto value = loadBigEndianUInt32(base_, offset_);
    offset_ += 4;
    return value;
}

Bytes SSHReader::bytes(std::int64_t count)
{
    if (count < 0) {
        truncated();
    }
    // Compared in 64 bits, so that no count wraps on a narrower size_t.
    if (static_cast<std::uint64_t>(count) > static_cast<std::uint64_t>(end_ - offset_)) {
        truncated();
    }
    auto n = static_cast<std::size_t>(count);
    Bytes out(base_.begin() + static_cast<std::ptrdiff_t>(offset_),
              base_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
    offset_ += n;
    return out;
}

Bytes SSHReader::string()
{
    auto n = uint32();
    return bytes(static_cast<std::int64_t>(n));
}

IndexRange SSHReader::stringSpan()
{
    auto n = uint32();
    need(n);
    IndexRange range{offset_, offset_ + n};
    offset_ += n;
    return range;
}

std::string SSHReader::utf8()
{
    auto range = stringSpan();
    return decodeUTF8Lossy(base_.subspan(range.lower, range.size()));
}

std::vector<std::string> SSHReader::nameList()
{
    auto text = utf8();
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from <= text.size()) {
        auto comma = text.find(',', from);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (comma > from) {
            names.push_back(text.substr(from, comma - from));
        }
        from = comma + 1;
    }
    return names;
}

Bytes SSHReader::mpint()
{
    auto n = uint32();
    auto raw = bytes(static_cast<std::int64_t>(n));
    if (!raw.empty() && raw[0] >= 0x80) {
        throw SSHError::protocolError("negative mpint");
    }
    auto firstNonZero = std::find_if(raw.begin(), raw.end(), [](std::uint8_t b) { return b != 0; });
    raw.erase(raw.begin(), firstNonZero);
    return raw;
}

std::string decodeUTF8Lossy(ByteView in)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        std::uint8_t b = in[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t need = 0;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) {
                lo = 0xA0;
            } else if (b == 0xED) {
                hi = 0x9F;
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) {
                lo = 0x90;
            } else if (b == 0xF4) {
                hi = 0x8F;
            }
        } else {
            out += replacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < n) {
            std::uint8_t c = in[j];
            std::uint8_t low = got == 0 ? lo : std::uint8_t(0x80);
            std::uint8_t high = got == 0 ? hi : std::uint8_t(0xBF);
            if (c < low || c > high) {
                break;
            }
            ++j;
            ++got;
        }
        if (got == need) {
            out.append(reinterpret_cast<const char*>(in.data() + i), j - i);
        } else {
            out += replacement;
        }
        i = j;
    }
    return out;
}

std::string utf8OrEmpty(SSHReader& reader)
{
    try {
        return reader.utf8();
    } catch (const SSHError&) {
        return {};
    }
}

} // namespace sorvel::ssh
