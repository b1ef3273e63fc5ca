// What the updater remembers between checks (automatic checks on, the last check's date and entity
// tag, the version last announced) and the policy that turns it into decisions: whether an automatic
// check is due, whether a version should be announced.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sorvel {
class SettingsStore;
}

namespace sorvel::update {

using Date = std::chrono::system_clock::time_point;

// Shared by reference between the policy and the update manager.
class UpdatePreferencesStore {
public:
    virtual ~UpdatePreferencesStore() = default;
    virtual bool checkAutomatically() const = 0;
    virtual void setCheckAutomatically(bool value) = 0;
    virtual std::optional<Date> lastCheckDate() const = 0;
    virtual void setLastCheckDate(std::optional<Date> value) = 0;
    virtual std::optional<std::string> lastCheckETag() const = 0;
    virtual void setLastCheckETag(std::optional<std::string> value) = 0;
    virtual std::optional<std::string> lastNotifiedVersion() const = 0;
    virtual void setLastNotifiedVersion(std::optional<std::string> value) = 0;
};

// The preferences under the "updates.*" settings keys, or, isolated, in memory for the life of the
// object (automatic checks on, nothing else remembered). Writing none removes the key. Safe from any
// thread: each access is one step under the store's lock or this object's.
class UserDefaultsUpdatePreferences final : public UpdatePreferencesStore {
public:
    UserDefaultsUpdatePreferences(SettingsStore& defaults, bool isolated);

    bool checkAutomatically() const override;
    void setCheckAutomatically(bool value) override;
    std::optional<Date> lastCheckDate() const override;
    void setLastCheckDate(std::optional<Date> value) override;
    std::optional<std::string> lastCheckETag() const override;
    void setLastCheckETag(std::optional<std::string> value) override;
    std::optional<std::string> lastNotifiedVersion() const override;
    void setLastNotifiedVersion(std::optional<std::string> value) override;

private:
    void setString(const char* key, const std::optional<std::string>& value);

    SettingsStore* defaults_;
    mutable std::mutex lock_;
    bool memAuto_ = true;
    std::optional<Date> memDate_;
    std::optional<std::string> memETag_;
    std::optional<std::string> memNotified_;
};

struct UpdateCheckPolicy {
    std::shared_ptr<UpdatePreferencesStore> store;
    // The least time between two automatic checks.
    double intervalSeconds = 0;

    // Automatic checks on, and no check yet or at least the interval since the last one (a last check
    // in the future, after the clock went back, is not due until the clock passes it).
    bool shouldAutoCheck(Date now) const;
    // The date always; the tag only when present and not empty.
    void recordCheck(Date at, const std::optional<std::string>& etag) const;
    // A manual check always announces; otherwise a version other than the last one announced.
    bool shouldPresentPopup(const std::string& version, bool manual) const;
    void markNotified(const std::string& version) const;
};

} // namespace sorvel::update
