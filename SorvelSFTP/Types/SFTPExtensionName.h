// The names of the SFTP extensions the client knows, exactly as servers list them in VERSION.
#pragma once

namespace sorvel::sftp::SFTPExtensionName {

inline constexpr const char* posixRename = "posix-rename@openssh.com";
inline constexpr const char* statvfs = "statvfs@openssh.com";
inline constexpr const char* fstatvfs = "fstatvfs@openssh.com";
inline constexpr const char* hardlink = "hardlink@openssh.com";
inline constexpr const char* fsync = "fsync@openssh.com";
inline constexpr const char* limits = "limits@openssh.com";
inline constexpr const char* expandPath = "expand-path@openssh.com";
inline constexpr const char* copyData = "copy-data";
inline constexpr const char* homeDirectory = "home-directory";

} // namespace sorvel::sftp::SFTPExtensionName
