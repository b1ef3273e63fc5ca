#include "SorvelBase/Transfer/TransferTypes.h"

#include <algorithm>
#include <array>

#include "SorvelBase/Model/Coding/RawNames.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel {

namespace {
constexpr std::array<std::string_view, 4> resolutionNames = {"replace", "skip", "keepBoth", "merge"};
constexpr std::array<std::string_view, 3> tarModeNames = {"auto", "never", "always"};

} // namespace

std::string_view rawValue(ConflictResolution r) { return resolutionNames[static_cast<std::size_t>(r)]; }
std::optional<ConflictResolution> conflictResolutionFromRaw(std::string_view raw)
{
    return caseFromRawName<ConflictResolution>(resolutionNames, raw);
}
const std::vector<ConflictResolution>& allConflictResolutions()
{
    static const std::vector<ConflictResolution> all = {ConflictResolution::replace, ConflictResolution::skip,
                                                        ConflictResolution::keepBoth, ConflictResolution::merge};
    return all;
}

std::string_view rawValue(TarPipeMode m) { return tarModeNames[static_cast<std::size_t>(m)]; }
std::optional<TarPipeMode> tarPipeModeFromRaw(std::string_view raw) { return caseFromRawName<TarPipeMode>(tarModeNames, raw); }
const std::vector<TarPipeMode>& allTarPipeModes()
{
    static const std::vector<TarPipeMode> all = {TarPipeMode::automatic, TarPipeMode::never, TarPipeMode::always};
    return all;
}

TransferItem::TransferItem(std::string source, std::optional<std::string> name, ConflictResolution r)
    : sourcePath(std::move(source)), resolution(r)
{
    destinationName = name ? std::move(*name) : RemotePath::lastComponent(sourcePath);
}

TransferSettings TransferSettings::fromDefaults(const SettingsStore& store)
{
    TransferSettings s;
    s.maxInFlight = static_cast<int>(std::clamp<std::int64_t>(store.integer(SettingsKey::sshMaxInFlight), 1, 64));
    auto mode = store.string(SettingsKey::sshTarMode).value_or("auto");
    s.tarMode = mode == "never" ? TarPipeMode::never : mode == "always" ? TarPipeMode::always : TarPipeMode::automatic;
    s.tarThreshold = std::max<std::int64_t>(store.integer(SettingsKey::sshTarThreshold), 1);
    // Clamped before the shift so a huge stored value cannot overflow.
    s.bufferLimit = SettingsKey::bytesFromMegabytes(store.integer(SettingsKey::sshBufferLimitMB));
    return s;
}

} // namespace sorvel

std::size_t std::hash<sorvel::TransferItem>::operator()(const sorvel::TransferItem& item) const noexcept
{
    std::size_t h = std::hash<std::string>{}(item.sourcePath);
    h ^= std::hash<std::string>{}(item.destinationName) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::size_t>(item.resolution) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
