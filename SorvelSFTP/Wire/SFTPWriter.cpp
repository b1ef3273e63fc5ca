/*
 * Encodes SFTP payloads by appending to one buffer; the appending methods return the writer so
 * that calls can be chained. Both string() overloads end in a 32-bit count followed by raw(), and
 * attrs() builds the attribute block from the same calls, in the group order SFTPReader::attrs()
 * reads. patchU32() changes bytes in place and leaves the size alone.
 */
#include "SorvelSFTP/Wire/SFTPWriter.h"

namespace sorvel::sftp {

SFTPWriter& SFTPWriter::u8(std::uint8_t value)
{
    data_.push_back(value);
    return *this;
}

SFTPWriter& SFTPWriter::u32(std::uint32_t value)
{
    // Each cast keeps the low 8 bits of the shifted value: 258 becomes 00 00 01 02.
    std::uint8_t b[4] = {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
                         std::uint8_t(value)};
    data_.insert(data_.end(), b, b + 4);
    return *this;
}

SFTPWriter& SFTPWriter::u64(std::uint64_t value)
{
    u32(static_cast<std::uint32_t>(value >> 32));
    return u32(static_cast<std::uint32_t>(value));
}

SFTPWriter& SFTPWriter::string(std::string_view text)
{
    return string(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SFTPWriter& SFTPWriter::string(std::span<const std::uint8_t> bytes)
{
    u32(static_cast<std::uint32_t>(bytes.size()));
    return raw(bytes);
}

SFTPWriter& SFTPWriter::raw(std::span<const std::uint8_t> bytes)
{
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

SFTPWriter& SFTPWriter::attrs(const SFTPAttributes& attrs)
{
    // One flags word is both written and used to choose the groups, so what is announced and what
    // follows cannot differ.
    std::uint32_t flags = attrs.flags();
    u32(flags);
    if (flags & SFTPAttributes::flagSize) {
        u64(*attrs.size);
    }
    if (flags & SFTPAttributes::flagUIDGID) {
        u32(attrs.uid.value_or(0));
        u32(attrs.gid.value_or(0));
    }
    if (flags & SFTPAttributes::flagPermissions) {
        u32(*attrs.permissions);
    }
    if (flags & SFTPAttributes::flagACModTime) {
        // Relies on flags() setting this bit only when at least one time is present, since the
        // fallback is dereferenced unchecked.
        u32(attrs.accessTime ? *attrs.accessTime : *attrs.modificationTime);
        u32(attrs.modificationTime ? *attrs.modificationTime : *attrs.accessTime);
    }
    if (flags & SFTPAttributes::flagExtended) {
        u32(static_cast<std::uint32_t>(attrs.extended.size()));
        for (const auto& pair : attrs.extended) {
            string(pair.name);
            string(pair.data);
        }
    }
    return *this;
}

void SFTPWriter::patchU32(std::size_t offset, std::uint32_t value)
{
    // Lets a count be filled in late: after u32(0) at offset 0 and more writes, patchU32(0, n)
    // replaces the zero.
    data_[offset] = std::uint8_t(value >> 24);
    data_[offset + 1] = std::uint8_t(value >> 16);
    data_[offset + 2] = std::uint8_t(value >> 8);
    data_[offset + 3] = std::uint8_t(value);
}

} // namespace sorvel::sftp
