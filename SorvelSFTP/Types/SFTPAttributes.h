// The attribute block of SFTP version 3 as a value (every field optional), the file type its mode bits
// tell, one extension pair (of a VERSION packet or an extended attribute) and one directory entry.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::sftp {

struct SFTPExtensionPair {
    // The name's bytes as the peer sent them.
    std::string name;
    Bytes data;

    SFTPExtensionPair() = default;
    SFTPExtensionPair(std::string name, Bytes data) : name(std::move(name)), data(std::move(data)) {}
    // `data` is the UTF-8 encoding of the text.
    static SFTPExtensionPair text(std::string name, const std::string& value);

    // `data` decoded as UTF-8, each invalid sequence replaced by U+FFFD.
    std::string stringValue() const;

    bool operator==(const SFTPExtensionPair&) const = default;
};

enum class SFTPFileType { regular, directory, symlink, other, unknown };

struct SFTPAttributes {
    static constexpr std::uint32_t flagSize = 0x1;
    static constexpr std::uint32_t flagUIDGID = 0x2;
    static constexpr std::uint32_t flagPermissions = 0x4;
    static constexpr std::uint32_t flagACModTime = 0x8;
    static constexpr std::uint32_t flagExtended = 0x80000000;

    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    // POSIX mode: the file type bits (mask 0xF000) and the permission bits.
    std::optional<std::uint32_t> permissions;
    // Seconds since 1970-01-01 UTC.
    std::optional<std::uint32_t> accessTime;
    std::optional<std::uint32_t> modificationTime;
    // In wire order; empty when none.
    std::vector<SFTPExtensionPair> extended;

    // The flags the attribute block is written with: one bit per group that has a field present.
    std::uint32_t flags() const;
    SFTPFileType fileType() const;
    bool isDirectory() const;
    bool isRegularFile() const;
    bool isSymlink() const;
    std::optional<std::chrono::system_clock::time_point> modificationDate() const;
    std::optional<std::chrono::system_clock::time_point> accessDate() const;

    bool operator==(const SFTPAttributes&) const = default;
};

struct SFTPDirectoryEntry {
    // The name's bytes as the server sent them: a name that is not UTF-8 is kept, so it can be used
    // again in a request.
    std::string filename;
    // The server's `ls -l` style line, bytes as sent.
    std::string longname;
    SFTPAttributes attrs;

    bool operator==(const SFTPDirectoryEntry&) const = default;
};

} // namespace sorvel::sftp

template <> struct std::hash<sorvel::sftp::SFTPExtensionPair> {
    std::size_t operator()(const sorvel::sftp::SFTPExtensionPair& pair) const noexcept;
};
template <> struct std::hash<sorvel::sftp::SFTPAttributes> {
    std::size_t operator()(const sorvel::sftp::SFTPAttributes& attrs) const noexcept;
};
template <> struct std::hash<sorvel::sftp::SFTPDirectoryEntry> {
    std::size_t operator()(const sorvel::sftp::SFTPDirectoryEntry& entry) const noexcept;
};
