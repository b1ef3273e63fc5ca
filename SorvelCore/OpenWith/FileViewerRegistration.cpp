#include "SorvelCore/OpenWith/FileViewerRegistration.h"

#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Desktop/MimeAppsList.h"

namespace sorvel::core {

MimeAppsPreferenceStore::MimeAppsPreferenceStore(std::string ownDesktopID)
    : MimeAppsPreferenceStore(std::move(ownDesktopID), SettingsStore::standard())
{
}

MimeAppsPreferenceStore::MimeAppsPreferenceStore(std::string ownDesktopID, SettingsStore& memory)
    : ownID_(std::move(ownDesktopID)), memory_(memory)
{
}

// The lists are read from disk each time: GIO's view of them is refreshed only when its file monitor
// has run, which may be after our own write, and it does not see an entry installed since it looked.
std::optional<std::string> MimeAppsPreferenceStore::value(const std::string& key)
{
    auto listed = platform::MimeAppsList::listedDefault(key, [&](const std::string& id) {
        return id == ownID_ || platform::DesktopApplications::isInstalled(id);
    });
    return listed ? listed : platform::DesktopApplications::defaultForType(key);
}

std::optional<std::string> MimeAppsPreferenceStore::defaultInForce(const std::string& key) const
{
    auto listed = platform::MimeAppsList::listedDefault(
        key, [](const std::string& id) { return platform::DesktopApplications::isInstalled(id); });
    return listed ? listed : platform::DesktopApplications::defaultForType(key);
}

void MimeAppsPreferenceStore::set(const std::optional<std::string>& value, const std::string& key)
{
    std::string path = platform::MimeAppsList::effectiveListPath(key);
    try {
        if (value) {
            if (*value == ownID_) {
                const auto replaced = defaultInForce(key);
                if (replaced && *replaced != ownID_) {
                    memory_.set(FileViewerRegistration::replacedKey, *replaced);
                } else {
                    memory_.remove(FileViewerRegistration::replacedKey);
                }
                memory_.sync();
            }
            platform::MimeAppsList::prependDefault(path, key, *value);
            return;
        }
        for (const auto& list : platform::MimeAppsList::userListPaths()) {
            path = list;
            platform::MimeAppsList::removeDefault(list, key, ownID_);
        }
        const auto replaced = memory_.string(FileViewerRegistration::replacedKey);
        if (replaced && *replaced != ownID_ && platform::DesktopApplications::isInstalled(*replaced) &&
            defaultInForce(key) != replaced) {
            path = platform::MimeAppsList::effectiveListPath(key);
            platform::MimeAppsList::prependDefault(path, key, *replaced);
        }
        memory_.remove(FileViewerRegistration::replacedKey);
        memory_.sync();
    } catch (const std::exception& error) {
        Log::error(LogCategory::app, "File viewer preference not saved",
                   LogParams{{"path", path}, {"error", error.what()}});
    }
}

void FileViewerRegistration::apply(bool enabled, const std::string& desktopID,
                                   FileViewerPreferenceStore& store)
{
    const auto current = store.value(key);
    if (enabled) {
        if (current == desktopID) {
            return;
        }
        store.set(desktopID, key);
    } else {
        if (!current || *current != desktopID) {
            return;
        }
        store.set(std::nullopt, key);
    }
    Log::info(LogCategory::app, "File viewer preference",
              LogParams{{"enabled", enabled ? "true" : "false"}, {"previous", current.value_or("-")}});
}

bool FileViewerRegistration::isFileViewer(const std::string& desktopID, FileViewerPreferenceStore& store)
{
    return store.value(key) == desktopID;
}

} // namespace sorvel::core
