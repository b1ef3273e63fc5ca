// The categories of the action log: the "category" of every journal line and the journal field that
// lets one part of the program be read on its own.
#pragma once

namespace sorvel::LogCategory {

inline constexpr const char* app = "app";
inline constexpr const char* navigation = "navigation";
inline constexpr const char* sidebar = "sidebar";
inline constexpr const char* fileOps = "fileops";
inline constexpr const char* tags = "tags";
inline constexpr const char* diagnostics = "diagnostics";
inline constexpr const char* volumes = "volumes";
inline constexpr const char* ssh = "ssh";
inline constexpr const char* sftp = "sftp";
inline constexpr const char* transfer = "transfer";
inline constexpr const char* diskUsage = "diskusage";
inline constexpr const char* settings = "settings";
inline constexpr const char* ui = "ui";
inline constexpr const char* tcc = "tcc";
inline constexpr const char* update = "update";

} // namespace sorvel::LogCategory
