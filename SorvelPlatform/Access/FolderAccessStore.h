// Folders the user granted access to, remembered across launches in a JSON file. Outside a sandbox a
// grant is the folder's path with its device and inode, so a folder replaced under the same name is
// renewed and one that is gone is dropped.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sorvel::platform {

class FolderAccessStore {
public:
    struct Grant {
        std::string path;
        std::vector<std::uint8_t> bookmark;
        bool operator==(const Grant&) const = default;
    };

    // Loads the grants from `file`; a missing file holds none, an undecodable one holds none and is logged.
    FolderAccessStore(std::string file, bool securityScoped);

    std::vector<std::string> paths() const;
    // Adds or renews the grant for a folder; throws SorvelError when the folder cannot be read.
    void grant(const std::string& path);
    void restore();
    bool covers(const std::string& path) const;
    void revoke(const std::string& path);

    // "." and ".." parts removed, without touching the file system.
    static std::string standardized(const std::string& path);

private:
    void open(const std::string& path);
    void save() const;

    std::string file_;
    bool securityScoped_;
    std::vector<Grant> grants_;
    std::set<std::string> opened_;
};

} // namespace sorvel::platform
