// The user's settings: a store over an INI file with the registered defaults in memory, and the one
// list of keys with their defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QSettings;

namespace sorvel {

using SettingValue = std::variant<bool, std::int64_t, double, std::string, std::chrono::system_clock::time_point>;

// A settings store. Typed reads fall back to the registered default when the stored value is missing
// or cannot be read as that type, and to false / 0 / nothing when no default is registered.
class SettingsStore {
public:
    // A store over the INI file at `path`.
    explicit SettingsStore(const std::string& path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The user's store, $XDG_CONFIG_HOME/Sorvel/Sorvel.conf; written out at the end of main.
    static SettingsStore& standard();

    // Replaces the registered defaults; never written to disk.
    void registerDefaults(std::map<std::string, SettingValue> defaults);

    bool boolValue(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::chrono::system_clock::time_point> date(const std::string& key) const;
    bool hasUserValue(const std::string& key) const;

    void set(const std::string& key, const SettingValue& value);
    void remove(const std::string& key);
    // Writes pending changes to disk.
    void sync();

    // Told of the key after every set and remove, on the thread that made the change and outside the
    // store's lock, so an observer may read the store. A change under way when an observer is removed
    // may still reach it.
    using Observer = std::function<void(const std::string& key)>;
    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    const SettingValue* registered(const std::string& key) const;
    void changed(const std::string& key);

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    std::map<std::string, SettingValue> defaults_;
    std::mutex observersMutex_;
    std::map<int, Observer> observers_;
    int nextObserver_ = 0;
};

namespace SettingsKey {
inline constexpr const char* showHiddenFiles = "general.showHiddenFiles";
inline constexpr const char* confirmTrash = "general.confirmTrash";
inline constexpr const char* secondPaneAtLaunch = "general.secondPaneAtLaunch";
inline constexpr const char* foldersFirst = "general.foldersFirst";
inline constexpr const char* languageOverride = "general.languageOverride";
inline constexpr const char* defaultFileViewer = "general.defaultFileViewer";
inline constexpr const char* defaultViewMode = "views.defaultViewMode";
inline constexpr const char* thumbnailSize = "views.thumbnailSize";
inline constexpr const char* showOriginColumn = "views.showOriginColumn";
inline constexpr const char* showExtensions = "views.showExtensions";
inline constexpr const char* sshMaxInFlight = "ssh.maxInFlight";
inline constexpr const char* sshTarMode = "ssh.tarMode";
inline constexpr const char* sshTarThreshold = "ssh.tarThreshold";
inline constexpr const char* sshBufferLimitMB = "ssh.bufferLimitMB";
inline constexpr const char* transferWindowAutoOpen = "transfers.windowAutoOpen";
inline constexpr const char* transferWindowAutoClose = "transfers.windowAutoClose";
inline constexpr const char* dragOutIncludesFileURL = "transfers.dragOutIncludesFileURL";
inline constexpr const char* diskUsageNoiseThreshold = "diskUsage.noiseThresholdEnabled";
inline constexpr const char* diskUsageSnapshotRetention = "diskUsage.snapshotRetention";
inline constexpr const char* logLevel = "log.level";
inline constexpr const char* logMaxSizeMB = "log.maxSizeMB";
inline constexpr const char* updateCheckAutomatically = "updates.checkAutomatically";
inline constexpr const char* updateLastCheckDate = "updates.lastCheckDate";
inline constexpr const char* updateLastCheckETag = "updates.lastCheckETag";
inline constexpr const char* updateLastNotifiedVersion = "updates.lastNotifiedVersion";

// The keys with a registered default and that default, in declaration order.
const std::vector<std::pair<std::string, SettingValue>>& registeredDefaults();
void registerDefaults(SettingsStore& store);

// How readers interpret the bounded values ("log.level" is read by the logger's logLevelFromSetting).
// A size in MiB ("log.maxSizeMB", "ssh.bufferLimitMB"): clamped to 1…1024 first, then in bytes.
std::int64_t bytesFromMegabytes(std::int64_t stored);
double thumbnailSizeFromSetting(double stored); // 48…256 points
} // namespace SettingsKey

} // namespace sorvel
