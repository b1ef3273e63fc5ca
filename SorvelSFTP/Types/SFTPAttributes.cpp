/*
 * Derives flags, file type, dates and hashes from attributes that may each be absent. Presence is
 * carried by the optionals, so zero is a real value throughout. The type tests read only the type
 * bits of `permissions`, and without permissions the type is unknown and every test is false.
 */
#include "SorvelSFTP/Types/SFTPAttributes.h"

#include <string_view>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Text/UTF8.h"

namespace sorvel::sftp {

namespace {

constexpr std::uint32_t typeMask = 0xF000;

bool hasType(const SFTPAttributes& attrs, std::uint32_t type)
{
    // Compares the whole type field and not single bits: 0xA000 for a link contains the bit of
    // 0x8000 for a regular file. Permissions 0x41ED give 0x4000, a directory.
    return attrs.permissions && (*attrs.permissions & typeMask) == type;
}

std::optional<std::chrono::system_clock::time_point> date(std::optional<std::uint32_t> seconds)
{
    if (!seconds) {
        return std::nullopt;
    }
    // 0 gives the start of 1970, not a missing date.
    return std::chrono::system_clock::time_point(std::chrono::seconds(*seconds));
}

} // namespace

SFTPExtensionPair SFTPExtensionPair::text(std::string name, const std::string& value)
{
    return {std::move(name), Bytes(value.begin(), value.end())};
}

// Invalid UTF-8 is replaced, so the text may not lead back to the same bytes; equal texts can come
// from different data.
std::string SFTPExtensionPair::stringValue() const
{
    return UTF8::replacingInvalid(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::uint32_t SFTPAttributes::flags() const
{
    std::uint32_t value = 0;
    if (size) {
        value |= flagSize;
    }
    // One flag covers both ids, so either of them raises it; the two times below work the same
    // way.
    if (uid || gid) {
        value |= flagUIDGID;
    }
    if (permissions) {
        value |= flagPermissions;
    }
    if (accessTime || modificationTime) {
        value |= flagACModTime;
    }
    if (!extended.empty()) {
        value |= flagExtended;
    }
    return value;
}

SFTPFileType SFTPAttributes::fileType() const
{
    if (!permissions) {
        return SFTPFileType::unknown;
    }
    switch (*permissions & typeMask) {
    case 0x4000:
        return SFTPFileType::directory;
    case 0x8000:
        return SFTPFileType::regular;
    case 0xA000:
        return SFTPFileType::symlink;
    // Permission bits without a type, such as 0x01A4, say nothing about the kind of file, unlike a
    // type that is set but not listed here.
    case 0:
        return SFTPFileType::unknown;
    default:
        return SFTPFileType::other;
    }
}

bool SFTPAttributes::isDirectory() const
{
    return hasType(*this, 0x4000);
}

bool SFTPAttributes::isRegularFile() const
{
    return hasType(*this, 0x8000);
}

bool SFTPAttributes::isSymlink() const
{
    return hasType(*this, 0xA000);
}

std::optional<std::chrono::system_clock::time_point> SFTPAttributes::modificationDate() const
{
    return date(modificationTime);
}

std::optional<std::chrono::system_clock::time_point> SFTPAttributes::accessDate() const
{
    return date(accessTime);
}

} // namespace sorvel::sftp

// Hashes the raw bytes, not stringValue().
std::size_t std::hash<sorvel::sftp::SFTPExtensionPair>::operator()(
    const sorvel::sftp::SFTPExtensionPair& pair) const noexcept
{
    return sorvel::Hasher().add(pair.name).add(pair.data).value();
}

std::size_t std::hash<sorvel::sftp::SFTPAttributes>::operator()(const sorvel::sftp::SFTPAttributes& a) const noexcept
{
    // Equal attributes must hash equally, so add only fields that the equality compares too.
    return sorvel::Hasher()
        .add(a.size)
        .add(a.uid)
        .add(a.gid)
        .add(a.permissions)
        .add(a.accessTime)
        .add(a.modificationTime)
        .add(a.extended)
        .value();
}

std::size_t std::hash<sorvel::sftp::SFTPDirectoryEntry>::operator()(
    const sorvel::sftp::SFTPDirectoryEntry& entry) const noexcept
{
    return sorvel::Hasher().add(entry.filename).add(entry.longname).add(entry.attrs).value();
}
