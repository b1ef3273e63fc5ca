// Extended attributes of a path, always of the item itself (the l* calls never follow a link), and the
// mapping of the attribute names other systems use ("com.apple.X") to the user namespace of Linux.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform::Xattr {

using Bytes = std::vector<std::uint8_t>;

// "com.apple.X" → "user.com.apple.X"; a name with a Linux namespace prefix stays as it is.
std::string linuxName(const std::string& name);
// The reverse: "user.com.apple.X" → "com.apple.X"; other names stay as they are.
std::string portableName(const std::string& linuxName);

// The value, read into a 4096-byte buffer first and, when it is larger, by size then exact read.
// None when it cannot be read; `error` then holds the errno.
std::optional<Bytes> get(const std::string& path, const std::string& linuxName, int* error = nullptr);
// Creates or replaces; answers 0 or the errno.
int set(const std::string& path, const std::string& linuxName, const Bytes& value);
// Answers 0 or the errno; an attribute that is already gone counts as removed.
int remove(const std::string& path, const std::string& linuxName);
// The names in the kernel's order; empty when there are none or they cannot be listed (`error` set).
std::vector<std::string> list(const std::string& path, int* error = nullptr);

} // namespace sorvel::platform::Xattr
