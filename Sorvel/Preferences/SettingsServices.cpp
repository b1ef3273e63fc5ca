/*
 * Holds the one set of desktop functions shared by the settings window, made on the first call and
 * returned by reference, so that whoever replaces a member replaces it for all later callers.
 */
#include "Sorvel/Preferences/SettingsServices.h"

#include <QDesktopServices>
#include <QUrl>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"

namespace sorvel::app {

SettingsServices& settingsServices()
{
    static SettingsServices services = [] {
        SettingsServices made;
        made.openFolder = [](const std::string& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
        };
        made.openApplication = [](const std::string& desktopID) {
            // A failed launch ends here as a warning in the log, so the button's click handler
            // never sees the exception.
            try {
                platform::DesktopApplications::launch(desktopID, {});
            } catch (...) {
                Log::warning(LogCategory::settings, "Application not started", LogParams{{"app", desktopID}},
                             std::current_exception());
            }
        };
        return made;
    }();
    return services;
}

} // namespace sorvel::app
