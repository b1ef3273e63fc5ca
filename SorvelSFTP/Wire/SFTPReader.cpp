/*
 * Decodes an SFTP payload by moving one cursor forward over borrowed bytes. The fixed-size reads
 * check the bytes left through need() before the cursor moves. string(), text() and utf8() all go
 * through stringView(), which gets its checked count from stringLength(), and differ only in how
 * they copy the view out. attrs() combines these reads on a second reader and takes over its
 * cursor at the end.
 */
#include "SorvelSFTP/Wire/SFTPReader.h"

#include <algorithm>
#include <string_view>

#include "SorvelBase/Text/UTF8.h"
#include "SorvelSFTP/Errors/SFTPError.h"

namespace sorvel::sftp {

void SFTPReader::need(std::size_t count) const
{
    // Compares with what is left instead of adding to the offset, so a huge count cannot wrap
    // around.
    if (count > remaining()) {
        throw SFTPCodecError::truncated();
    }
}

std::uint8_t SFTPReader::u8()
{
    need(1);
    return data_[offset_++];
}

std::uint32_t SFTPReader::u32()
{
    need(4);
    const std::uint8_t* p = data_.data() + offset_;
    offset_ += 4;
    // Each byte is widened before its shift; as a promoted int, a first byte of 0x80 or more would
    // reach the sign bit. Bytes 00 00 01 02 give 258.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint64_t SFTPReader::u64()
{
    // Asks for both halves at once: with 6 bytes left, the first u32() alone would succeed and
    // move the cursor.
    need(8);
    std::uint64_t high = u32();
    return high << 32 | u32();
}

Bytes SFTPReader::bytes(std::int64_t count)
{
    if (count < 0) {
        throw SFTPCodecError::truncated();
    }
    need(static_cast<std::size_t>(count));
    auto first = data_.begin() + static_cast<std::ptrdiff_t>(offset_);
    offset_ += static_cast<std::size_t>(count);
    return Bytes(first, first + count);
}

std::size_t SFTPReader::stringLength()
{
    need(4);
    std::size_t start = offset_;
    std::uint32_t count = u32();
    if (count >= 0x80000000u || count > remaining()) {
        // u32() has already moved past the count, so a count of 10 with 3 bytes left must step
        // back 4.
        offset_ = start;
        throw SFTPCodecError::truncated();
    }
    return count;
}

ByteView SFTPReader::stringView()
{
    std::size_t count = stringLength();
    ByteView view = data_.subspan(offset_, count);
    offset_ += count;
    return view;
}

Bytes SFTPReader::string()
{
    ByteView view = stringView();
    return Bytes(view.begin(), view.end());
}

std::string SFTPReader::text()
{
    ByteView view = stringView();
    return std::string(reinterpret_cast<const char*>(view.data()), view.size());
}

std::string SFTPReader::utf8()
{
    ByteView view = stringView();
    return UTF8::replacingInvalid(std::string_view(reinterpret_cast<const char*>(view.data()), view.size()));
}

Bytes SFTPReader::rest()
{
    return bytes(static_cast<std::int64_t>(remaining()));
}

SFTPAttributes SFTPReader::attrs()
{
    // Read into a copy of the cursor, so a block that fails half way consumes nothing.
    SFTPReader r = *this;
    SFTPAttributes attrs;
    // The groups carry no tags of their own, so they must be read in exactly this order.
    std::uint32_t flags = r.u32();
    if (flags & SFTPAttributes::flagSize) {
        attrs.size = r.u64();
    }
    if (flags & SFTPAttributes::flagUIDGID) {
        attrs.uid = r.u32();
        attrs.gid = r.u32();
    }
    if (flags & SFTPAttributes::flagPermissions) {
        attrs.permissions = r.u32();
    }
    if (flags & SFTPAttributes::flagACModTime) {
        attrs.accessTime = r.u32();
        attrs.modificationTime = r.u32();
    }
    if (flags & SFTPAttributes::flagExtended) {
        std::uint32_t count = r.u32();
        if (count > maxExtendedAttributes) {
            throw SFTPCodecError::invalid("too many extended attributes");
        }
        // A pair takes at least its two counts: never reserve more than the bytes can hold.
        attrs.extended.reserve(std::min<std::size_t>(count, r.remaining() / 8));
        for (std::uint32_t i = 0; i < count; ++i) {
            // Read in its own statement because the evaluation order of function arguments is not
            // fixed, and the name comes before the data.
            std::string name = r.text();
            attrs.extended.emplace_back(std::move(name), r.string());
        }
    }
    *this = r;
    return attrs;
}

} // namespace sorvel::sftp
