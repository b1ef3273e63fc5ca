// The General, Views, Disk Usage and Log tabs of the settings window: each shows its model's controls
// in order and forwards its buttons; what they change is decided in SettingsForms.h.
#pragma once

#include "Sorvel/Preferences/SettingsForms.h"
#include "Sorvel/Preferences/SettingsWidgets.h"

class QLabel;
class QPushButton;
class QWidget;

namespace sorvel::app {

class GeneralSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit GeneralSettings(SettingsChanges& changes, QWidget* parent = nullptr);
    GeneralSettingsModel& model() { return *model_; }

private:
    void showNetworkAccess();

    GeneralSettingsModel* model_;
    QWidget* restartRow_ = nullptr;
    QLabel* networkIcon_ = nullptr;
    QLabel* networkStatus_ = nullptr;
};

class ViewSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit ViewSettings(SettingsChanges& changes, QWidget* parent = nullptr);
    ViewSettingsModel& model() { return *model_; }

private:
    ViewSettingsModel* model_;
};

class DiskUsageSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit DiskUsageSettings(SettingsChanges& changes, QWidget* parent = nullptr);
    DiskUsageSettingsModel& model() { return *model_; }

private:
    DiskUsageSettingsModel* model_;
};

class LogSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit LogSettings(SettingsChanges& changes, QWidget* parent = nullptr);
    LogSettingsModel& model() { return *model_; }

private:
    LogSettingsModel* model_;
};

} // namespace sorvel::app
