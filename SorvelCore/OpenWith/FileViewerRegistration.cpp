#include "SorvelCore/OpenWith/FileViewerRegistration.h"

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Desktop/MimeAppsList.h"

namespace sorvel::core {

std::optional<std::string> MimeAppsPreferenceStore::value(const std::string& key)
{
    // The user's own list is read from disk each time: GIO's view of it is refreshed only when its
    // file monitor has run, which may be after our own write.
    for (const auto& id : platform::MimeAppsList::userDefaults(key)) {
        if (platform::DesktopApplications::isInstalled(id)) {
            return id;
        }
    }
    return platform::DesktopApplications::defaultForType(key);
}

void MimeAppsPreferenceStore::set(const std::optional<std::string>& value, const std::string& key)
{
    try {
        if (value) {
            platform::MimeAppsList::prependDefault(key, *value);
        } else if (const auto current = this->value(key)) {
            platform::MimeAppsList::removeDefault(key, *current);
        }
    } catch (const std::exception& error) {
        Log::error(LogCategory::app, "File viewer preference not saved",
                   LogParams{{"path", platform::MimeAppsList::userListPath()}, {"error", error.what()}});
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
