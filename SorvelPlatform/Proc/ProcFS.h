// The process table as /proc shows it: the ids, the paths a process uses (descriptors, current and
// root folder, executable), its command name and owner. Every reader answers nothing when /proc refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform::ProcFS {

// The ids of all processes (thread-group leaders), in the order /proc lists them.
std::vector<std::int32_t> allPIDs();

// The absolute paths by which a process uses files: every descriptor that names a path, then the
// current folder, the root folder and the executable. Sockets, pipes, anonymous inodes and
// descriptors of deleted files are left out. Nothing when the descriptor table cannot be read.
std::optional<std::vector<std::string>> usedPaths(std::int32_t pid);

// The executable's path, without a " (deleted)" suffix; nothing when /proc does not give it.
std::optional<std::string> executablePath(std::int32_t pid);

// The kernel's command name (at most 15 bytes); nothing when unreadable or empty.
std::optional<std::string> commandName(std::int32_t pid);

// The real user id of a process ("Uid:" of its status file).
std::optional<std::uint32_t> realUserID(std::int32_t pid);

// Strips the " (deleted)" the kernel appends to a link whose file is gone; nothing for such a link.
std::optional<std::string> livePath(const std::string& linkText);

} // namespace sorvel::platform::ProcFS
