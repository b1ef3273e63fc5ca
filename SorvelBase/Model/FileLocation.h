// Where an item lives: a local path, a path on a remembered server, or the applications view. Passed
// everywhere instead of bare paths, and stored in the state file and on the clipboard as one-key JSON.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <QUuid>
#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Model/Coding/UuidText.h"

namespace sorvel {

// Paths are byte strings: equality, hashing and ancestry compare bytes, because Linux file systems tell
// a precomposed name from its decomposed twin. A trailing "/" makes a different location.
class FileLocation {
public:
    enum class Kind { local, remote, applications };

    // The local root "/".
    FileLocation() = default;
    static FileLocation local(std::string path) { return {Kind::local, {}, std::move(path)}; }
    static FileLocation remote(QUuid serverID, std::string path)
    {
        return {Kind::remote, serverID, std::move(path)};
    }
    static FileLocation applications() { return {Kind::applications, {}, {}}; }
    // The user's real home folder, also inside a sandbox.
    static FileLocation home();
    // The local location of a "file:" URL, standardised: "." and ".." resolved, percent-escapes decoded,
    // no trailing "/" except for the root. None for any other kind of URL.
    static std::optional<FileLocation> fromFileURL(std::string_view url);

    Kind kind() const { return kind_; }
    // The payload path; "/Applications" for the applications view.
    const std::string& path() const;
    bool isLocal() const { return kind_ == Kind::local; }
    bool isRemote() const { return kind_ == Kind::remote; }
    bool isApplications() const { return kind_ == Kind::applications; }
    std::optional<QUuid> serverID() const;
    std::string name() const;
    // A "file://" URL, percent-encoded; the applications view's ends in "/" as a folder. None for remote.
    std::optional<std::string> fileURL() const;
    std::optional<FileLocation> parent() const;
    // From the root down to this location, as a breadcrumb shows it.
    std::vector<FileLocation> ancestry() const;

    FileLocation appending(std::string_view name) const;
    FileLocation withPath(std::string path) const;
    bool sameProvider(const FileLocation& other) const;

    // Drops elements that lie inside another element of the list, and repeated elements after their
    // first occurrence; keeps the order. For containment a trailing "/" does not matter: "/a/" holds
    // "/a/b", and "/a/" repeats "/a".
    template <typename T, typename LocationOf>
    static std::vector<T> outermost(const std::vector<T>& elements, LocationOf locationOf);

    bool operator==(const FileLocation&) const = default;

private:
    FileLocation(Kind kind, QUuid serverID, std::string path)
        : kind_(kind), serverID_(serverID), path_(std::move(path))
    {
    }

    // The same location with trailing slashes trimmed, the form in which outermost compares.
    FileLocation containmentKey() const;

    Kind kind_ = Kind::local;
    QUuid serverID_;
    std::string path_ = "/";
};

// Encodes {"local":{"path":…}}, {"remote":{"serverID":…,"path":…}} or {"applications":{}}; paths through
// PathCoding, the server identifier in upper case.
void to_json(nlohmann::json& j, const FileLocation& location);
void from_json(const nlohmann::json& j, FileLocation& location);

} // namespace sorvel

template <> struct std::hash<sorvel::FileLocation> {
    std::size_t operator()(const sorvel::FileLocation& location) const noexcept;
};

namespace sorvel {

template <typename T, typename LocationOf>
std::vector<T> FileLocation::outermost(const std::vector<T>& elements, LocationOf locationOf)
{
    std::unordered_set<FileLocation> all;
    for (const auto& element : elements) {
        all.insert(std::invoke(locationOf, element).containmentKey());
    }
    std::unordered_set<FileLocation> kept;
    std::vector<T> result;
    for (const auto& element : elements) {
        FileLocation key = std::invoke(locationOf, element).containmentKey();
        auto chain = key.ancestry();
        chain.pop_back();
        bool inside = false;
        for (const auto& ancestor : chain) {
            if (all.contains(ancestor.containmentKey())) {
                inside = true;
                break;
            }
        }
        if (!inside && kept.insert(key).second) {
            result.push_back(element);
        }
    }
    return result;
}

} // namespace sorvel
