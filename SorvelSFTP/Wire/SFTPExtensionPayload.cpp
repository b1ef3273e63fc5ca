/*
 * Builds the bodies of extended requests and converts limits and statvfs replies in both
 * directions. The encoders fill a fresh SFTPWriter and hand over its bytes; the decoders check the
 * fixed size first, then read the values in wire order. No extension name is written here: it
 * travels separately through SFTPRequest::extended, which puts these bytes behind it.
 */
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"

#include <algorithm>
#include <array>
#include <limits>

#include "SorvelSFTP/Wire/SFTPWriter.h"

namespace sorvel::sftp::SFTPExtensionPayload {

namespace {

// A size hint rather than a limit: the statvfs body alone comes to 88 bytes.
constexpr std::size_t reserved = 64;

// Encoder and decoder both walk this list, so its order is the wire order. A swap here would still
// round-trip between the two, yet misread every other peer.
std::array<std::uint64_t SFTPStatVFS::*, 11> statFields()
{
    return {&SFTPStatVFS::blockSize,       &SFTPStatVFS::fragmentSize, &SFTPStatVFS::blocks,
            &SFTPStatVFS::freeBlocks,      &SFTPStatVFS::availableBlocks, &SFTPStatVFS::files,
            &SFTPStatVFS::freeFiles,       &SFTPStatVFS::availableFiles, &SFTPStatVFS::filesystemID,
            &SFTPStatVFS::flags,           &SFTPStatVFS::maxNameLength};
}

// Clamps instead of cutting off high bits: 4,294,967,296 becomes 4,294,967,295, where a bare cast
// would give 0.
std::uint32_t heldToU32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

Bytes path(std::string_view path)
{
    SFTPWriter writer(reserved);
    writer.string(path);
    return writer.take();
}

Bytes handle(const SFTPHandle& handle)
{
    SFTPWriter writer(reserved);
    writer.string(handle.rawValue);
    return writer.take();
}

Bytes twoPaths(std::string_view first, std::string_view second)
{
    SFTPWriter writer(reserved);
    writer.string(first).string(second);
    return writer.take();
}

Bytes copyData(const SFTPHandle& from, std::uint64_t readOffset, std::uint64_t length, const SFTPHandle& to,
               std::uint64_t writeOffset)
{
    SFTPWriter writer(reserved);
    writer.string(from.rawValue).u64(readOffset).u64(length).string(to.rawValue).u64(writeOffset);
    return writer.take();
}

Bytes encodeLimits(const SFTPLimits& limits)
{
    SFTPWriter writer(reserved);
    writer.u64(limits.maxPacketLength).u64(limits.maxReadLength).u64(limits.maxWriteLength).u64(limits.maxOpenHandles);
    return writer.take();
}

SFTPLimits decodeLimits(ByteView data)
{
    SFTPReader reader(data);
    // Four values of eight bytes each.
    reader.need(32);
    SFTPLimits limits;
    limits.maxPacketLength = reader.u64();
    limits.maxReadLength = heldToU32(reader.u64());
    limits.maxWriteLength = heldToU32(reader.u64());
    limits.maxOpenHandles = reader.u64();
    limits.fromServer = true;
    return limits;
}

Bytes encodeStatVFS(const SFTPStatVFS& stats)
{
    SFTPWriter writer(reserved);
    for (auto field : statFields()) {
        writer.u64(stats.*field);
    }
    return writer.take();
}

SFTPStatVFS decodeStatVFS(ByteView data)
{
    SFTPReader reader(data);
    // Eleven values of eight bytes; this number has to follow the length of statFields().
    reader.need(88);
    SFTPStatVFS stats;
    for (auto field : statFields()) {
        stats.*field = reader.u64();
    }
    return stats;
}

} // namespace sorvel::sftp::SFTPExtensionPayload
