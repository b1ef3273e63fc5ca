// The archive format the tar pipe sends to the server's tar: POSIX ustar header blocks, pax extended
// headers for what ustar cannot hold (long or non-ASCII names and link targets, sizes past 11 octal
// digits, sub-second times), zero padding to 512-byte blocks and a trailer that fills the last
// 10,240-byte record. Pure functions: every value is bounded into its field, nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::sftp {

struct TarEntry {
    enum class Kind { file, directory, symlink };

    // "/"-separated below the folder the archive is unpacked in; a folder without its trailing "/".
    // The bytes go into the archive as they are (local names need not be UTF-8).
    std::string path;
    Kind kind = Kind::file;
    // Content length; used for files only.
    std::int64_t size = 0;
    // Only the low 12 bits are written.
    std::uint32_t permissions = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::optional<std::string> linkTarget;

    bool operator==(const TarEntry&) const = default;
};

namespace TarWriter {

inline constexpr std::int64_t blockSize = 512;
inline constexpr std::int64_t recordSize = 10240;
// The largest value 11 octal digits hold.
inline constexpr std::int64_t maxOctalSize = 8589934591;

// The pax header block, its records and their padding when the entry needs them, then always the
// entry's own ustar block.
Bytes header(const TarEntry& entry);
// Zero bytes that follow `size` content bytes up to the next block.
std::int64_t padding(std::int64_t size);
// Length of the end-of-archive zeros after `total` archive bytes: two zero blocks, then up to the next
// record.
std::int64_t trailer(std::int64_t total);
// A numeric field of exactly `width` bytes: octal digits, zero-padded, NUL-terminated; a value with too
// many digits saturates to all "7".
Bytes octal(std::uint64_t value, std::size_t width);
// "<length> <key>=<value>\n", the length counting its own digits.
Bytes paxRecord(std::string_view key, std::string_view value);
// The index of the "/" at which a path of 101 to 256 bytes is split into prefix and name, if one fits.
std::optional<std::size_t> splitPath(std::string_view bytes);
// NUL and every byte from 0x80 up become "_"; cut to `limit` bytes.
std::string asciiFallback(std::string_view bytes, std::size_t limit);

} // namespace TarWriter

} // namespace sorvel::sftp
