// A recorded scan: the consumed bytes of every directory at or above a threshold, by absolute path,
// with the root's total and the facts that pair it with later scans of the same root.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace sorvel::diskusage {

struct ScanResult;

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

    // The root (always) and every directory of at least minimumBytes below a recorded one, by path.
    static DiskSnapshot make(const ScanResult& result, std::int64_t minimumBytes);

    // The stored JSON: one object without pretty printing, the date in whole seconds ("…T09:15:02Z"),
    // paths in the lossless path coding so that names that are not UTF-8 read back as the same bytes.
    std::string jsonText() const;
    // DecodingError when the text is no snapshot: not JSON, a key missing or of the wrong type.
    static DiskSnapshot fromJSONText(std::string_view text);
};

void to_json(nlohmann::json& j, const DiskSnapshot& snapshot);
void from_json(const nlohmann::json& j, DiskSnapshot& snapshot);

} // namespace sorvel::diskusage
