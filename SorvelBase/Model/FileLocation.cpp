#include "SorvelBase/Model/FileLocation.h"

#include "SorvelBase/Paths/AppPaths.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"

namespace sorvel {

namespace {

const std::string applicationsPath = "/Applications";

std::string percentDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && PathCoding::hexValue(text[i + 1]) >= 0 &&
            PathCoding::hexValue(text[i + 2]) >= 0) {
            out +=
                static_cast<char>(PathCoding::hexValue(text[i + 1]) * 16 + PathCoding::hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percentEncode(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                     b == '.' || b == '_' || b == '~' || b == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
    }
    return out;
}

// "." and ".." segments resolved the way URLs resolve them; ".." above the root stays at the root.
std::string removeDotSegments(std::string_view path)
{
    std::vector<std::string_view> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        auto segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (auto segment : segments) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

} // namespace

std::optional<FileLocation> FileLocation::fromFileURL(std::string_view url)
{
    constexpr std::string_view scheme = "file:";
    if (url.size() < scheme.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) {
            return std::nullopt;
        }
    }
    url.remove_prefix(scheme.size());
    if (url.substr(0, 2) == "//") {
        url.remove_prefix(2);
        auto slash = url.find('/');
        auto host = url.substr(0, slash);
        if (!host.empty() && host != "localhost") {
            return std::nullopt;
        }
        url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
    }
    if (url.empty() || url.front() != '/') {
        return std::nullopt;
    }
    url = url.substr(0, url.find_first_of("?#"));
    // No path holds a NUL byte: "%00" would cut the path short at the first system call, which would
    // then act on another item than the one shown. It is looked for before the dot segments go, which
    // could otherwise remove the segment that holds it and hide it.
    if (percentDecode(url).find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string path = percentDecode(removeDotSegments(url));
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return local(std::move(path));
}

const std::string& FileLocation::path() const
{
    return kind_ == Kind::applications ? applicationsPath : path_;
}

std::optional<QUuid> FileLocation::serverID() const
{
    if (kind_ != Kind::remote) {
        return std::nullopt;
    }
    return serverID_;
}

std::string FileLocation::name() const
{
    if (kind_ == Kind::applications) {
        return "Applications";
    }
    return RemotePath::lastComponent(path_);
}

std::optional<std::string> FileLocation::fileURL() const
{
    switch (kind_) {
    case Kind::local:
        return "file://" + percentEncode(path_);
    case Kind::applications:
        return "file://" + percentEncode(applicationsPath) + "/";
    case Kind::remote:
        break;
    }
    return std::nullopt;
}

std::optional<FileLocation> FileLocation::parent() const
{
    if (kind_ == Kind::applications || path_ == "/" || path_.empty()) {
        return std::nullopt;
    }
    return FileLocation(kind_, serverID_, RemotePath::parent(path_));
}

std::vector<FileLocation> FileLocation::ancestry() const
{
    std::vector<FileLocation> chain{*this};
    // A relative path climbs to "." and stays there; the walk ends where the parent no longer changes.
    for (auto up = parent(); up && up->path_ != chain.back().path_; up = up->parent()) {
        chain.push_back(*up);
    }
    return {chain.rbegin(), chain.rend()};
}

FileLocation FileLocation::appending(std::string_view name) const
{
    if (kind_ == Kind::applications) {
        return local(applicationsPath + "/" + std::string(name));
    }
    return FileLocation(kind_, serverID_, RemotePath::join(path_, name));
}

FileLocation FileLocation::withPath(std::string path) const
{
    if (kind_ == Kind::remote) {
        return remote(serverID_, std::move(path));
    }
    return local(std::move(path));
}

bool FileLocation::sameProvider(const FileLocation& other) const
{
    if (isRemote() || other.isRemote()) {
        return isRemote() && other.isRemote() && serverID_ == other.serverID_;
    }
    return true;
}

FileLocation FileLocation::containmentKey() const
{
    FileLocation key = *this;
    while (key.path_.size() > 1 && key.path_.back() == '/') {
        key.path_.pop_back();
    }
    return key;
}

void to_json(nlohmann::json& j, const FileLocation& location)
{
    switch (location.kind()) {
    case FileLocation::Kind::local:
        j = {{"local", {{"path", PathCoding::encode(location.path())}}}};
        return;
    case FileLocation::Kind::remote:
        j = {{"remote",
              {{"serverID", uuidText(*location.serverID())}, {"path", PathCoding::encode(location.path())}}}};
        return;
    case FileLocation::Kind::applications:
        j = {{"applications", nlohmann::json::object()}};
        return;
    }
}

void from_json(const nlohmann::json& j, FileLocation& location)
{
    const auto& object = JSONFields::object(j, "a location");
    auto [name, payload] = JSONFields::oneCase(object, {"local", "remote", "applications"});
    JSONFields::object(*payload, "the payload of \"" + name + "\"");
    if (name == "applications") {
        location = FileLocation::applications();
        return;
    }
    std::string path = PathCoding::decode(JSONFields::string(*payload, "path"));
    if (name == "local") {
        location = FileLocation::local(std::move(path));
        return;
    }
    location = FileLocation::remote(JSONFields::uuid(*payload, "serverID"), std::move(path));
}

FileLocation FileLocation::home() { return local(RealHome::path()); }

} // namespace sorvel

std::size_t std::hash<sorvel::FileLocation>::operator()(const sorvel::FileLocation& location) const noexcept
{
    std::size_t h = static_cast<std::size_t>(location.kind());
    if (auto id = location.serverID()) {
        h = h * 31 + std::hash<QUuid>()(*id);
    }
    return h * 31 + std::hash<std::string>()(location.path());
}
