/*
 * Each accessor chooses its backing by one test: a null defaults_ means the members guarded by
 * lock_, otherwise the settings store. No method here changes that pointer after construction, so
 * it is read without the lock. UpdateCheckPolicy keeps no memory of its own and works through the
 * shared store: shouldAutoCheck reads the date recordCheck wrote, and shouldPresentPopup the
 * version markNotified wrote.
 */
#include "SorvelUpdate/Check/UpdatePreferences.h"

#include "SorvelBase/Settings/Settings.h"

namespace sorvel::update {

// Keeps only the address of the settings store, which must therefore outlive this object unless it
// is isolated.
UserDefaultsUpdatePreferences::UserDefaultsUpdatePreferences(SettingsStore& defaults, bool isolated)
    : defaults_(isolated ? nullptr : &defaults)
{
}

bool UserDefaultsUpdatePreferences::checkAutomatically() const
{
    if (defaults_ != nullptr) {
        return defaults_->boolValue(SettingsKey::updateCheckAutomatically);
    }
    std::lock_guard guard(lock_);
    return memAuto_;
}

void UserDefaultsUpdatePreferences::setCheckAutomatically(bool value)
{
    if (defaults_ != nullptr) {
        defaults_->set(SettingsKey::updateCheckAutomatically, value);
        return;
    }
    std::lock_guard guard(lock_);
    memAuto_ = value;
}

std::optional<Date> UserDefaultsUpdatePreferences::lastCheckDate() const
{
    if (defaults_ != nullptr) {
        return defaults_->date(SettingsKey::updateLastCheckDate);
    }
    std::lock_guard guard(lock_);
    return memDate_;
}

void UserDefaultsUpdatePreferences::setLastCheckDate(std::optional<Date> value)
{
    if (defaults_ != nullptr) {
        if (value) {
            defaults_->set(SettingsKey::updateLastCheckDate, *value);
        } else {
            defaults_->remove(SettingsKey::updateLastCheckDate);
        }
        return;
    }
    std::lock_guard guard(lock_);
    memDate_ = value;
}

std::optional<std::string> UserDefaultsUpdatePreferences::lastCheckETag() const
{
    if (defaults_ != nullptr) {
        return defaults_->string(SettingsKey::updateLastCheckETag);
    }
    std::lock_guard guard(lock_);
    // The result is copied before the guard is released, so a concurrent setter cannot change it
    // halfway.
    return memETag_;
}

void UserDefaultsUpdatePreferences::setLastCheckETag(std::optional<std::string> value)
{
    if (defaults_ != nullptr) {
        setString(SettingsKey::updateLastCheckETag, value);
        return;
    }
    std::lock_guard guard(lock_);
    memETag_ = std::move(value);
}

std::optional<std::string> UserDefaultsUpdatePreferences::lastNotifiedVersion() const
{
    if (defaults_ != nullptr) {
        return defaults_->string(SettingsKey::updateLastNotifiedVersion);
    }
    std::lock_guard guard(lock_);
    return memNotified_;
}

void UserDefaultsUpdatePreferences::setLastNotifiedVersion(std::optional<std::string> value)
{
    if (defaults_ != nullptr) {
        setString(SettingsKey::updateLastNotifiedVersion, value);
        return;
    }
    std::lock_guard guard(lock_);
    memNotified_ = std::move(value);
}

// Needs a non-null defaults_; both callers test it first.
void UserDefaultsUpdatePreferences::setString(const char* key, const std::optional<std::string>& value)
{
    if (value) {
        defaults_->set(key, *value);
    } else {
        defaults_->remove(key);
    }
}

bool UpdateCheckPolicy::shouldAutoCheck(Date now) const
{
    if (!store->checkAutomatically()) {
        return false;
    }
    const auto last = store->lastCheckDate();
    if (!last) {
        return true;
    }
    // With an interval of 3600, a last check 3599.5 seconds ago is not due and one exactly 3600
    // seconds ago is; counting in double keeps the fraction.
    return std::chrono::duration<double>(now - *last).count() >= intervalSeconds;
}

void UpdateCheckPolicy::recordCheck(Date at, const std::optional<std::string>& etag) const
{
    store->setLastCheckDate(at);
    // Without a usable tag the stored one stays as it was; it is not cleared.
    if (etag && !etag->empty()) {
        store->setLastCheckETag(*etag);
    }
}

bool UpdateCheckPolicy::shouldPresentPopup(const std::string& version, bool manual) const
{
    if (manual) {
        return true;
    }
    const auto notified = store->lastNotifiedVersion();
    // The versions are compared as text, so "1.2" and "1.2.0" differ. Only the latest announced
    // version is remembered.
    return !notified || *notified != version;
}

void UpdateCheckPolicy::markNotified(const std::string& version) const
{
    store->setLastNotifiedVersion(version);
}

} // namespace sorvel::update
