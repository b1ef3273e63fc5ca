// The payloads of the extended requests the client sends and the replies it decodes.
#pragma once

#include <cstdint>
#include <string_view>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelSFTP/Types/SFTPHandle.h"
#include "SorvelSFTP/Types/SFTPLimits.h"
#include "SorvelSFTP/Wire/SFTPReader.h"

namespace sorvel::sftp::SFTPExtensionPayload {

// string path ("statvfs@openssh.com"; "home-directory" with the user name).
Bytes path(std::string_view path);
// string handle ("fsync@openssh.com").
Bytes handle(const SFTPHandle& handle);
// string first path, string second path ("posix-rename@openssh.com", "hardlink@openssh.com").
Bytes twoPaths(std::string_view first, std::string_view second);
// "copy-data": string read handle, uint64 read offset, uint64 length, string write handle, uint64
// write offset.
Bytes copyData(const SFTPHandle& from, std::uint64_t readOffset, std::uint64_t length, const SFTPHandle& to,
               std::uint64_t writeOffset);

// Four uint64: maximum packet, read and write lengths and open handles.
Bytes encodeLimits(const SFTPLimits& limits);
// `fromServer` set; read and write lengths above 4,294,967,295 are held to it; extra bytes ignored.
// Throws SFTPCodecError::truncated() for fewer than 32 bytes.
SFTPLimits decodeLimits(ByteView data);
// Eleven uint64 in the field order of SFTPStatVFS; extra bytes ignored.
Bytes encodeStatVFS(const SFTPStatVFS& stats);
SFTPStatVFS decodeStatVFS(ByteView data);

} // namespace sorvel::sftp::SFTPExtensionPayload
