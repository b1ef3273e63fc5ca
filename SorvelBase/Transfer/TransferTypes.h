// The vocabulary of bulk transfers and of conflicts: the answer to a name conflict, one unit of a
// remote transfer, what a transfer reports, and the SFTP tuning read from the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Transfer/TransferProgress.h"

namespace sorvel {

class SettingsStore;

enum class ConflictResolution { replace, skip, keepBoth, merge };
std::string_view rawValue(ConflictResolution resolution);
std::optional<ConflictResolution> conflictResolutionFromRaw(std::string_view raw);
const std::vector<ConflictResolution>& allConflictResolutions();

enum class TarPipeMode { automatic, never, always };
std::string_view rawValue(TarPipeMode mode); // "auto", "never", "always"
std::optional<TarPipeMode> tarPipeModeFromRaw(std::string_view raw);
const std::vector<TarPipeMode>& allTarPipeModes();

struct TransferItem {
    std::string sourcePath;
    std::string destinationName;
    ConflictResolution resolution = ConflictResolution::skip;

    // Without a destination name the item keeps the last component of its source path.
    TransferItem(std::string sourcePath, std::optional<std::string> destinationName, ConflictResolution resolution);

    bool operator==(const TransferItem&) const = default;
};

struct TransferReport {
    TransferStrategyKind strategy = TransferStrategyKind::local;
    std::int64_t bytes = 0;
    std::int64_t items = 0;
    double duration = 0;
    std::vector<std::string> createdTopLevelPaths;
    std::vector<std::string> notes;

    bool operator==(const TransferReport&) const = default;
};

struct TransferSettings {
    int maxInFlight = 16;
    TarPipeMode tarMode = TarPipeMode::automatic;
    std::int64_t tarThreshold = 300;
    std::int64_t bufferLimit = 4 * 1048576;

    bool operator==(const TransferSettings&) const = default;

    // Reads the ssh.* keys and clamps them: in flight 1…64, threshold at least 1, buffer 1…1024 MiB.
    static TransferSettings fromDefaults(const SettingsStore& store);
};

} // namespace sorvel

template <> struct std::hash<sorvel::TransferItem> {
    std::size_t operator()(const sorvel::TransferItem& item) const noexcept;
};
