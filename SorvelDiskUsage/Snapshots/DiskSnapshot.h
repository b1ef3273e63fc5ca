// A recorded scan: the consumed bytes of every directory at or above a threshold, by absolute path,
// with the root's total and the facts that pair it with later scans of the same root.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace sorvel::diskusage {

struct DiskSnapshot {
    int version = 1;
    std::string volumeUUID;
    std::string rootPath;
    std::chrono::system_clock::time_point date;
    std::int64_t totalConsumed = 0;
    bool partial = false;
    std::int64_t minimumBytes = 0;
    std::map<std::string, std::int64_t> entries;

    DiskSnapshot() = default;
    DiskSnapshot(std::string volumeUUID, std::string rootPath, std::chrono::system_clock::time_point date,
                 std::int64_t totalConsumed, bool partial, std::int64_t minimumBytes,
                 std::map<std::string, std::int64_t> entries)
        : volumeUUID(std::move(volumeUUID)), rootPath(std::move(rootPath)), date(date),
          totalConsumed(totalConsumed), partial(partial), minimumBytes(minimumBytes),
          entries(std::move(entries))
    {
    }

    bool operator==(const DiskSnapshot&) const = default;
};

} // namespace sorvel::diskusage
