// The folder of disk-usage snapshots: one subfolder per volume key, one file per scan named by its UTC
// date ("20250301T091502.123Z.json"), compressed with zstd (".json.zst") above a size threshold.
// Saves, lists, loads, finds the latest and prunes. Every operation blocks on file I/O.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelDiskUsage/Snapshots/DiskSnapshot.h"

namespace sorvel::diskusage {

struct SnapshotFile {
    std::string path;
    // The date in the file's name.
    std::chrono::system_clock::time_point date;

    bool operator==(const SnapshotFile&) const = default;
};

class SnapshotStore {
public:
    static constexpr std::size_t defaultCompressionThreshold = 65536;
    // No snapshot file is read or inflated past this; a larger one is refused as corrupt.
    static constexpr std::size_t maximumSnapshotBytes = 256u * 1024 * 1024;
    static constexpr const char* plainExtension = ".json";
    static constexpr const char* compressedExtension = ".json.zst";

    explicit SnapshotStore(std::string directory);
    // "DiskSnapshots" in the application-support folder.
    static SnapshotStore standard();

    const std::string& directory() const { return directory_; }
    // A document whose JSON is longer than this many bytes is stored compressed.
    std::size_t compressionThreshold = defaultCompressionThreshold;

    // Not created here.
    std::string volumeDirectory(std::string_view volumeKey) const;
    // Letters, marks and digits of any script and "-", "_", "." stay; every other character becomes
    // "_". A name of dots alone becomes underscores, so no key can name the store or its parent.
    static std::string sanitize(std::string_view volumeKey);

    // "yyyyMMdd'T'HHmmss.SSS'Z'" in UTC, whatever the locale and time zone.
    static std::string fileStem(std::chrono::system_clock::time_point date);
    static std::optional<std::chrono::system_clock::time_point> parseFileStem(std::string_view stem);

    // Writes atomically and answers the file's path; throws std::system_error when the folder or the
    // file cannot be written, leaving no snapshot file behind.
    std::string save(const DiskSnapshot& snapshot) const;
    // Throws std::system_error when the file cannot be read, DecodingError when it is no snapshot (corrupt
    // compression, bad JSON, missing keys, more than maximumSnapshotBytes).
    DiskSnapshot load(const std::string& path) const;
    // Newest first; a missing or unreadable folder gives none, names that are no snapshot are ignored.
    std::vector<SnapshotFile> files(std::string_view volumeUUID) const;
    // The newest snapshot of the root that loads, only among files dated strictly before `before`.
    std::optional<DiskSnapshot> latest(std::string_view volumeUUID, std::string_view rootPath,
                                       std::optional<std::chrono::system_clock::time_point> before) const;
    // Deletes the root's snapshots beyond the newest `keep` (at least 1) and files that read but are no
    // snapshot; a file that cannot be read at all is kept. Answers the deleted paths.
    std::vector<std::string> prune(std::string_view volumeUUID, std::string_view rootPath, int keep) const;

private:
    std::string directory_;
};

} // namespace sorvel::diskusage

template <> struct std::hash<sorvel::diskusage::SnapshotFile> {
    std::size_t operator()(const sorvel::diskusage::SnapshotFile& file) const noexcept;
};
