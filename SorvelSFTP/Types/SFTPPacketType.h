// The packet types of SFTP version 3 and their one-byte numbers; a case's name is its display text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvel::sftp {

enum class SFTPPacketType : std::uint8_t {
    initialize = 1,
    version = 2,
    open = 3,
    close = 4,
    read = 5,
    write = 6,
    lstat = 7,
    fstat = 8,
    setstat = 9,
    fsetstat = 10,
    opendir = 11,
    readdir = 12,
    remove = 13,
    mkdir = 14,
    rmdir = 15,
    realpath = 16,
    stat = 17,
    rename = 18,
    readlink = 19,
    symlink = 20,
    status = 101,
    handle = 102,
    data = 103,
    name = 104,
    attrs = 105,
    extended = 200,
    extendedReply = 201,
};

// The case with that number; nothing for any other byte.
std::optional<SFTPPacketType> packetTypeFromRaw(std::uint8_t raw);
// The 27 cases in declaration order.
const std::vector<SFTPPacketType>& allPacketTypes();
// The case name ("extendedReply", "status").
std::string_view caseName(SFTPPacketType type);

// Replies (101 to 105 and 201), requests (3 to 20 and 200).
bool isReply(SFTPPacketType type);
bool isRequest(SFTPPacketType type);

} // namespace sorvel::sftp
