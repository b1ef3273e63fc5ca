// The private folder through which a batch passes from one server to another: made fresh for one
// transfer under the user's cache folder, closed to everyone else, and removed with its contents when
// the transfer ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace sorvel::core {

class RelayFolder {
public:
    // Throws std::system_error: ENOSPC when the cache volume has less room than `bytesNeeded`, or the
    // errno of making the folder.
    explicit RelayFolder(std::int64_t bytesNeeded);
    ~RelayFolder();
    RelayFolder(const RelayFolder&) = delete;
    RelayFolder& operator=(const RelayFolder&) = delete;

    const std::string& path() const { return path_; }

    // $XDG_CACHE_HOME/Sorvel, or ~/.cache/Sorvel; never a folder shared with other users.
    static std::string parentFolder();

private:
    std::string path_;
};

} // namespace sorvel::core
