// POSIX path arithmetic on "/"-separated texts, for server paths and local ones alike. Nothing here
// touches a file system or resolves "." and "..".
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sorvel::RemotePath {

struct Split {
    std::string base;
    std::optional<std::string> ext;
    bool operator==(const Split&) const = default;
};

std::string parent(std::string_view path);
std::string lastComponent(std::string_view path);
Split splitExtension(std::string_view name);
std::string join(std::string_view directory, std::string_view name);
// The name itself when it is free, else the first free numbered variant ("a 2.txt", "a 3.txt", …).
std::string uniqueName(const std::string& name, const std::set<std::string>& existing);

} // namespace sorvel::RemotePath
