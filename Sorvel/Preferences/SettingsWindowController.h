// The settings window: one window for the whole run, titled "Settings", closable but neither
// resizable nor minimisable, whose six tabs (SettingsView) are 580 × 500 below an 8-pixel margin.
// Closing only hides it; every show() logs "Settings opened", centres it and brings it to the front.
#pragma once

#include <QTabWidget>
#include <QWidget>

namespace sorvel::app {

class SettingsChanges;
class GeneralSettings;
class ViewSettings;
class NetworkSettings;
class ApplicationsSettings;
class DiskUsageSettings;
class LogSettings;

// The six tabs in order, "General" first.
class SettingsView : public QTabWidget {
    Q_OBJECT

public:
    static constexpr int width = 580;
    static constexpr int height = 500;
    static constexpr int topMargin = 8;

    explicit SettingsView(SettingsChanges& changes, QWidget* parent = nullptr);

    GeneralSettings* general() const { return general_; }
    ViewSettings* views() const { return views_; }
    NetworkSettings* transfers() const { return transfers_; }
    ApplicationsSettings* applications() const { return applications_; }
    DiskUsageSettings* diskUsage() const { return diskUsage_; }
    LogSettings* log() const { return log_; }

private:
    GeneralSettings* general_;
    ViewSettings* views_;
    NetworkSettings* transfers_;
    ApplicationsSettings* applications_;
    DiskUsageSettings* diskUsage_;
    LogSettings* log_;
};

class SettingsWindowController : public QWidget {
    Q_OBJECT

public:
    // The one window, made on first use over the user's settings; it lives until the program ends.
    static SettingsWindowController& shared();
    // Whether shared() has made its window yet.
    static bool exists();

    explicit SettingsWindowController(SettingsChanges& changes, QWidget* parent = nullptr);

    void show();
    SettingsView* view() const { return view_; }

private:
    SettingsView* view_;
};

} // namespace sorvel::app
