/*
 * Derives transfer chunk sizes from a server's limits, and byte totals from a file system's block
 * counts. Each pair of getters shares one helper, so reads and writes fall back alike and both
 * totals are clamped alike. The hashes take in every field that the defaulted equality compares.
 */
#include "SorvelSFTP/Types/SFTPLimits.h"

#include <algorithm>
#include <limits>

#include "SorvelBase/Model/Coding/Hasher.h"

namespace sorvel::sftp {

namespace {

std::int64_t chunk(const SFTPLimits& limits, std::uint32_t length)
{
    // Without the test for 0, the minimum below would yield a chunk of 0 bytes.
    if (!limits.fromServer || length == 0) {
        return SFTPLimits::defaultChunk;
    }
    // An announced 1,048,576 is cut to 261,120, while 65,536 stays as it is.
    return std::min(length, SFTPLimits::maximumChunk);
}

std::int64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t product = 0;
    // Two cases: 2^52 × 4096 overflows 64 unsigned bits, while 2^51 × 4096 = 2^63 fits them but
    // would turn negative in the signed result.
    if (__builtin_mul_overflow(a, b, &product) || product > maximum) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(product);
}

} // namespace

std::int64_t SFTPLimits::readChunkSize() const
{
    return chunk(*this, maxReadLength);
}

std::int64_t SFTPLimits::writeChunkSize() const
{
    return chunk(*this, maxWriteLength);
}

std::int64_t SFTPStatVFS::totalBytes() const
{
    return saturatingProduct(blocks, fragmentSize);
}

std::int64_t SFTPStatVFS::availableBytes() const
{
    return saturatingProduct(availableBlocks, fragmentSize);
}

} // namespace sorvel::sftp

std::size_t std::hash<sorvel::sftp::SFTPLimits>::operator()(const sorvel::sftp::SFTPLimits& l) const noexcept
{
    return sorvel::Hasher()
        .add(l.maxPacketLength)
        .add(l.maxReadLength)
        .add(l.maxWriteLength)
        .add(l.maxOpenHandles)
        .add(l.fromServer)
        .value();
}

std::size_t std::hash<sorvel::sftp::SFTPStatVFS>::operator()(const sorvel::sftp::SFTPStatVFS& s) const noexcept
{
    return sorvel::Hasher()
        .add(s.blockSize)
        .add(s.fragmentSize)
        .add(s.blocks)
        .add(s.freeBlocks)
        .add(s.availableBlocks)
        .add(s.files)
        .add(s.freeFiles)
        .add(s.availableFiles)
        .add(s.filesystemID)
        .add(s.flags)
        .add(s.maxNameLength)
        .value();
}
