// What a server announces about itself: its limits ("limits@openssh.com", with the chunk sizes the
// client derives from them) and the statistics of a file system ("statvfs@openssh.com").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sorvel::sftp {

struct SFTPLimits {
    // The largest read or write chunk the client uses, whatever the server allows (255 KiB).
    static constexpr std::uint32_t maximumChunk = 261'120;
    // The chunk for a server that announces no limit.
    static constexpr std::uint32_t defaultChunk = 32'768;

    std::uint64_t maxPacketLength = 34'000;
    std::uint32_t maxReadLength = 32'768;
    std::uint32_t maxWriteLength = 32'768;
    // 0: no limit announced.
    std::uint64_t maxOpenHandles = 0;
    bool fromServer = false;

    static SFTPLimits defaults() { return {}; }

    // With limits from the server and a length other than 0, that length held to `maximumChunk`;
    // otherwise `defaultChunk`.
    std::int64_t readChunkSize() const;
    std::int64_t writeChunkSize() const;

    bool operator==(const SFTPLimits&) const = default;
};

struct SFTPStatVFS {
    std::uint64_t blockSize = 0;
    std::uint64_t fragmentSize = 0;
    std::uint64_t blocks = 0;
    std::uint64_t freeBlocks = 0;
    std::uint64_t availableBlocks = 0;
    std::uint64_t files = 0;
    std::uint64_t freeFiles = 0;
    std::uint64_t availableFiles = 0;
    std::uint64_t filesystemID = 0;
    std::uint64_t flags = 0;
    std::uint64_t maxNameLength = 0;

    // blocks × fragmentSize and availableBlocks × fragmentSize, held to the largest signed 64-bit value
    // when the product is larger (also when it does not fit in 64 bits).
    std::int64_t totalBytes() const;
    std::int64_t availableBytes() const;

    bool operator==(const SFTPStatVFS&) const = default;
};

} // namespace sorvel::sftp

template <> struct std::hash<sorvel::sftp::SFTPLimits> {
    std::size_t operator()(const sorvel::sftp::SFTPLimits& limits) const noexcept;
};
template <> struct std::hash<sorvel::sftp::SFTPStatVFS> {
    std::size_t operator()(const sorvel::sftp::SFTPStatVFS& stats) const noexcept;
};
