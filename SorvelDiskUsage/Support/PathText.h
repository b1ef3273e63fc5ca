// Small path rules the scanner, the planner and discovery share: paths are bytes, compared at
// component boundaries.
#pragma once

#include <string>
#include <string_view>

namespace sorvel::diskusage::PathText {

// `path` is `base` or lies below it; "/" holds every absolute path.
inline bool isOrIsBelow(std::string_view path, std::string_view base)
{
    if (base == "/") {
        return path.starts_with('/');
    }
    return path.starts_with(base) && (path.size() == base.size() || path[base.size()] == '/');
}

// A child's path: the parent, one "/" (none doubled under "/") and the name's own bytes.
inline std::string child(std::string_view parent, std::string_view name)
{
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent);
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

// The last component of a path; empty for "/" and for an empty path.
inline std::string_view lastComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return {};
    }
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace sorvel::diskusage::PathText
