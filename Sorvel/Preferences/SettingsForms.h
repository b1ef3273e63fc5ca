// The models of the settings window's simple tabs: General, Views, Disk Usage and Log. Each holds its
// controls in the order the tab shows them, with their change handlers' side effects, and the
// commands of its buttons; the widgets (GeneralSettings, ViewSettings, …) only show and forward.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "Sorvel/Preferences/SettingControl.h"
#include "SorvelCore/Network/Discovery/LocalNetworkAccess.h"

namespace sorvel::app {

class SettingsChanges;

// A tab's controls; each is a child of the form.
class SettingsForm : public QObject {
    Q_OBJECT

public:
    explicit SettingsForm(SettingsChanges& changes, QObject* parent = nullptr);

    const std::vector<SettingControl*>& controls() const { return controls_; }
    // The control bound to the key; null when the tab has none.
    SettingControl* control(const std::string& key) const;

protected:
    SettingControl* add(SettingControl::Spec spec);

private:
    SettingsChanges& changes_;
    std::vector<SettingControl*> controls_;
};

class GeneralSettingsModel : public SettingsForm {
    Q_OBJECT

public:
    // The four switches of the first section, in order: key and label.
    static std::vector<std::pair<const char*, QString>> switches();

    explicit GeneralSettingsModel(SettingsChanges& changes, QObject* parent = nullptr);

    // Whether the language was changed since the tab was made: the restart row shows from then on.
    bool languageChanged() const { return languageChanged_; }
    void restart();
    bool canRestart() const;

    core::LocalNetworkAccess::State networkAccess() const { return access_; }
    // "Not asked yet", "Granted", "Not granted", localised.
    QString networkStatusText() const;

    // The manual update check; not offered while the updater is not installed.
    bool canCheckNow() const;
    void checkNow();

signals:
    void languageChangedChanged();
    void networkAccessChanged();

private:
    bool languageChanged_ = false;
    core::LocalNetworkAccess::State access_ = core::LocalNetworkAccess::State::unknown;
};

class ViewSettingsModel : public SettingsForm {
    Q_OBJECT

public:
    explicit ViewSettingsModel(SettingsChanges& changes, QObject* parent = nullptr);
    // "Thumbnail size: %d pt" with the shown size cut to a whole number.
    QString thumbnailSizeText() const;
};

class DiskUsageSettingsModel : public SettingsForm {
    Q_OBJECT

public:
    explicit DiskUsageSettingsModel(SettingsChanges& changes, QObject* parent = nullptr);
    // The snapshot store's folder, made when missing, opened in the file manager.
    void openSnapshotsFolder();
};

class LogSettingsModel : public SettingsForm {
    Q_OBJECT

public:
    explicit LogSettingsModel(SettingsChanges& changes, QObject* parent = nullptr);
    void openLogFolder();
    // The desktop's viewer of the system journal, when one is installed.
    static std::optional<std::string> consoleApplication();
    void openInConsole();
    // The note that says where the lines go, with the log folder as the user writes it ("~/…").
    static QString whereNote();
};

} // namespace sorvel::app
