/*
 * Builds the controls of each tab and ties side effects to them through the beforeLog and afterLog
 * hooks. A constructor adds its controls with add(), which returns the new control so that a hook
 * can be set on it at once; from then on the control calls the hook when its stored value changes.
 * Button commands go out through settingsServices() and windowServices(), whose functions may be
 * empty and are tested before each call. The General tab also follows the notification centre to
 * keep its local network state current.
 */
#include "Sorvel/Preferences/SettingsForms.h"

#include <cmath>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Preferences/SettingsServices.h"
#include "Sorvel/Sidebar/SidebarSources.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/State/SettingsChanges.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"

namespace sorvel::app {

namespace {

using Choice = SettingControl::Choice;

core::LocalNetworkAccess::State currentAccess()
{
    // Bound by reference, so the function now installed is asked; without one the state counts as
    // unknown.
    const auto& read = sidebarServices().networkAccess;
    return read ? read() : core::LocalNetworkAccess::State::unknown;
}

void openFolder(const std::string& folder)
{
    if (settingsServices().openFolder) {
        settingsServices().openFolder(folder);
    }
}

} // namespace

SettingsForm::SettingsForm(SettingsChanges& changes, QObject* parent) : QObject(parent), changes_(changes) {}

SettingControl* SettingsForm::control(const std::string& key) const
{
    // A form has few controls, so a walk through them is enough; if a key were added twice, the
    // first control would win.
    for (auto* control : controls_) {
        if (control->key() == key) {
            return control;
        }
    }
    return nullptr;
}

SettingControl* SettingsForm::add(SettingControl::Spec spec)
{
    // The form is the parent and deletes the control, so the pointers in controls_ and those
    // handed out are valid as long as the form is. The control reads its value while it is made,
    // but hooks run only on later changes, so setting them after this call misses nothing.
    auto* control = new SettingControl(std::move(spec), changes_, this);
    controls_.push_back(control);
    return control;
}

// ---- General

std::vector<std::pair<const char*, QString>> GeneralSettingsModel::switches()
{
    // Read by the model's constructor for the controls and by the General page for the checkboxes,
    // so a row added here appears in both. The labels are localised anew at each call.
    return {
        {SettingsKey::showHiddenFiles, L("Show hidden files in new panes")},
        {SettingsKey::foldersFirst, L("Keep folders on top")},
        {SettingsKey::confirmTrash, L("Ask before moving to the Trash")},
        {SettingsKey::secondPaneAtLaunch, L("Always open the second pane at launch")},
    };
}

GeneralSettingsModel::GeneralSettingsModel(SettingsChanges& changes, QObject* parent)
    : SettingsForm(changes, parent), access_(currentAccess())
{
    for (const auto& [key, label] : switches()) {
        add(SettingControl::toggle(key));
    }
    // The service is looked up when the setting changes, not when the tab is made, so one
    // installed in between is still used. It is passed no value, but the new one is already in the
    // store by then.
    add(SettingControl::toggle(SettingsKey::defaultFileViewer))->afterLog = [](const SettingValue&) {
        if (settingsServices().applyFileViewerSetting) {
            settingsServices().applyFileViewerSetting();
        }
    };
    // The stored language is what the next start reads; texts already made cannot change language, so
    // the interface keeps its language until then and offers the restart.
    add(SettingControl::picker(SettingsKey::languageOverride,
                               {{L("System"), std::string()},
                                {QStringLiteral("Français"), std::string("fr")},
                                {QStringLiteral("English"), std::string("en")}}))
        ->afterLog = [this](const SettingValue&) {
        // Goes one way: choosing the former language again leaves the flag set and the restart on
        // offer. The signal is therefore sent at most once per model.
        if (!languageChanged_) {
            languageChanged_ = true;
            emit languageChangedChanged();
        }
    };
    add(SettingControl::toggle(SettingsKey::updateCheckAutomatically));
    // The centre reports all names through one signal, so others are filtered out first. With this
    // as context object, the connection ends with the model.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name != networkBrowserChanged) {
            return;
        }
        auto now = currentAccess();
        // The notification says that something about the network browser changed, not what, so the
        // state is compared and listeners hear of real differences only.
        if (now != access_) {
            access_ = now;
            emit networkAccessChanged();
        }
    });
}

void GeneralSettingsModel::restart()
{
    if (settingsServices().relaunch) {
        settingsServices().relaunch();
    }
}

bool GeneralSettingsModel::canRestart() const
{
    // Tells whether a function is installed, without calling it; the page enables its button by
    // this.
    return static_cast<bool>(settingsServices().relaunch);
}

QString GeneralSettingsModel::networkStatusText() const
{
    switch (access_) {
    case core::LocalNetworkAccess::State::granted:
        return L("Granted");
    case core::LocalNetworkAccess::State::denied:
        return L("Not granted");
    case core::LocalNetworkAccess::State::unknown:
        break;
    }
    return L("Not asked yet");
}

bool GeneralSettingsModel::canCheckNow() const
{
    return static_cast<bool>(windowServices().checkForUpdates);
}

void GeneralSettingsModel::checkNow()
{
    if (windowServices().checkForUpdates) {
        windowServices().checkForUpdates();
    }
}

// ---- Views

ViewSettingsModel::ViewSettingsModel(SettingsChanges& changes, QObject* parent)
    : SettingsForm(changes, parent)
{
    add(SettingControl::picker(SettingsKey::defaultViewMode, {{L("List"), std::string("list")},
                                                              {L("Thumbnails"), std::string("thumbnails")}}));
    // Steps count from 48, so 56, 64 and 104 (48 + 7 * 8) are on the scale, and so is 256 (48 + 26
    // * 8).
    add(SettingControl::slider(SettingsKey::thumbnailSize, 48, 256, 8));
    add(SettingControl::toggle(SettingsKey::showOriginColumn));
    // Posted after the new value is stored, so a listener that reads the setting again gets the
    // new one.
    add(SettingControl::toggle(SettingsKey::showExtensions))->afterLog = [](const SettingValue&) {
        NotificationCenter::shared().post(sorvelDisplayOptionsChanged);
    };
}

QString ViewSettingsModel::thumbnailSizeText() const
{
    // Reading a stored size bounds it but does not snap it, so 100.7 can be shown and gives 100
    // here. The slider must have been added, as the pointer is not tested.
    return L("Thumbnail size: %d pt",
             static_cast<std::int64_t>(std::trunc(control(SettingsKey::thumbnailSize)->decimal())));
}

// ---- Disk Usage

DiskUsageSettingsModel::DiskUsageSettingsModel(SettingsChanges& changes, QObject* parent)
    : SettingsForm(changes, parent)
{
    add(SettingControl::toggle(SettingsKey::diskUsageNoiseThreshold));
    add(SettingControl::stepper(SettingsKey::diskUsageSnapshotRetention, 1, 100));
}

void DiskUsageSettingsModel::openSnapshotsFolder()
{
    openFolder(AppPaths::subdirectory("DiskSnapshots"));
}

// ---- Log

LogSettingsModel::LogSettingsModel(SettingsChanges& changes, QObject* parent) : SettingsForm(changes, parent)
{
    // The values are written as std::int64_t because the control then reads the key as a whole
    // number, and the hook's std::get would throw on any other type.
    add(SettingControl::picker(SettingsKey::logLevel, {{L("Debug (everything)"), std::int64_t{0}},
                                                       {L("Info (every action)"), std::int64_t{1}},
                                                       {L("Notices"), std::int64_t{2}},
                                                       {L("Warnings"), std::int64_t{3}},
                                                       {L("Errors only"), std::int64_t{4}}}))
        ->beforeLog = [](const SettingValue& value) {
        // Queued on the logger ahead of the log line, which the new level then filters.
        SorvelLogger::shared().setMinimumLevel(logLevelFromSetting(std::get<std::int64_t>(value)));
    };
    add(SettingControl::stepper(SettingsKey::logMaxSizeMB, 1, 1000))->beforeLog =
        [](const SettingValue& value) {
            // Trims the folder to the new cap before the change is logged.
            SorvelLogger::shared().setMaxTotalBytes(std::get<std::int64_t>(value) << 20);
        };
}

void LogSettingsModel::openLogFolder()
{
    const std::string& folder = SorvelLogger::shared().logDirectory();
    // Made first, since the desktop can open only a folder that exists.
    AppPaths::createDirectories(folder);
    openFolder(folder);
}

std::optional<std::string> LogSettingsModel::consoleApplication()
{
    // The order is the preference: when several are installed, the first one found is used.
    for (const char* id :
         {"org.gnome.Logs.desktop", "org.kde.kjournaldbrowser.desktop", "org.kde.ksystemlog.desktop"}) {
        if (platform::DesktopApplications::isInstalled(id)) {
            return std::string(id);
        }
    }
    return std::nullopt;
}

void LogSettingsModel::openInConsole()
{
    // Looked up again at the click, so a viewer removed since the page was built leads to no
    // launch.
    if (auto id = consoleApplication(); id && settingsServices().openApplication) {
        settingsServices().openApplication(*id);
    }
}

QString LogSettingsModel::whereNote()
{
    auto folder = RealHome::abbreviating(SorvelLogger::shared().logDirectory(), RealHome::path());
    return L("Each action is written as one JSON line (timestamp, action, parameters, outcome, duration, "
             "error) in "
             "%@, and mirrored to the system journal (identifier vantrel.Sorvel).",
             folder);
}

} // namespace sorvel::app
