#include "SorvelBase/Model/RemotePath.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace sorvel::RemotePath {

namespace {

std::string_view trimTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

// A decimal integer with an optional leading "+" and any leading zeros.
std::optional<std::int64_t> parseCounter(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string parent(std::string_view path)
{
    path = trimTrailingSlashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

std::string lastComponent(std::string_view path)
{
    path = trimTrailingSlashes(path);
    if (path == "/") {
        return "/";
    }
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Split splitExtension(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return {std::string(name), std::nullopt};
    }
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string join(std::string_view directory, std::string_view name)
{
    std::string out(directory);
    if (out.empty() || out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

std::string uniqueName(const std::string& name, const std::set<std::string>& existing)
{
    if (!existing.contains(name)) {
        return name;
    }
    auto [base, ext] = splitExtension(name);
    std::string stem = base;
    std::int64_t counter = 2;
    if (auto space = base.rfind(' '); space != std::string::npos) {
        if (auto n = parseCounter(std::string_view(base).substr(space + 1)); n && *n >= 2) {
            stem = base.substr(0, space);
            // At the largest counter there is no next number; the name then grows by a new " 2".
            if (*n == std::numeric_limits<std::int64_t>::max()) {
                stem = base;
            } else {
                counter = *n + 1;
            }
        }
    }
    for (;; ++counter) {
        std::string candidate = stem + " " + std::to_string(counter);
        if (ext) {
            candidate += "." + *ext;
        }
        if (!existing.contains(candidate)) {
            return candidate;
        }
    }
}

} // namespace sorvel::RemotePath
