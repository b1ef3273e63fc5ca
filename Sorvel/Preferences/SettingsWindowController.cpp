/*
 * Builds the settings window once and shows it again on request. shared() makes the controller on
 * its first call; the controller makes the SettingsView, which makes the six pages and hands the
 * same SettingsChanges to all of them but ApplicationsSettings. Both sizes are fixed from
 * SettingsView's constants, so the window's content is 580 wide and 500 + 8 = 508 high.
 */
#include "Sorvel/Preferences/SettingsWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include "Sorvel/Preferences/ApplicationsSettings.h"
#include "Sorvel/Preferences/NetworkSettings.h"
#include "Sorvel/Preferences/SettingsTabs.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/State/SettingsChanges.h"
#include "Sorvel/Widgets/CloseShortcut.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "Sorvel/Window/WindowActivation.h"
#include "Sorvel/Window/WindowFrameRestoration.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Nothing sets this pointer back to null, so the window must not be deleted while shared() can
// still be called. A window constructed directly is not recorded here.
SettingsWindowController*& made()
{
    static SettingsWindowController* window = nullptr;
    return window;
}

} // namespace

// The pages start without a parent; addTab hands them to the tab widget, which owns them from then
// on.
SettingsView::SettingsView(SettingsChanges& changes, QWidget* parent)
    : QTabWidget(parent), general_(new GeneralSettings(changes)), views_(new ViewSettings(changes)),
      transfers_(new NetworkSettings(changes)), applications_(new ApplicationsSettings),
      diskUsage_(new DiskUsageSettings(changes)), log_(new LogSettings(changes))
{
    setObjectName(QStringLiteral("settings.tabs"));
    setDocumentMode(true);
    setUsesScrollButtons(false);
    addTab(general_, themed({"preferences-system", "preferences-other"}, QStyle::SP_FileDialogDetailedView),
           L("General"));
    addTab(views_, themed({"view-list-details", "view-list-text"}, QStyle::SP_FileDialogListView),
           L("Views"));
    addTab(transfers_, themed({"network-transmit-receive", "network-workgroup"}, QStyle::SP_DriveNetIcon),
           L("Transfers"));
    addTab(applications_, themed({"applications-other", "application-x-executable"}, QStyle::SP_DesktopIcon),
           L("Applications"));
    addTab(diskUsage_, themed({"drive-harddisk", "baobab"}, QStyle::SP_DriveHDIcon), L("Disk Usage"));
    addTab(log_, themed({"text-x-generic", "utilities-log-viewer"}, QStyle::SP_FileIcon), L("Log"));
    // Where the titles with their icons would not fit the window's width (longer languages), the
    // titles stand alone rather than being cut.
    if (tabBar()->sizeHint().width() > width) {
        // The width in the test is the constant 580, not QWidget::width(). The test has to follow
        // the last addTab, as the hint covers only the tabs already present; a hint of 600 takes
        // the icons off all six.
        for (int i = 0; i < count(); ++i) {
            setTabIcon(i, QIcon());
        }
    }
    setFixedSize(width, height);
}

SettingsWindowController& SettingsWindowController::shared()
{
    if (made() == nullptr) {
        made() = new SettingsWindowController(SettingsChanges::shared());
    }
    return *made();
}

bool SettingsWindowController::exists()
{
    return made() != nullptr;
}

SettingsWindowController::SettingsWindowController(SettingsChanges& changes, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      view_(new SettingsView(changes, this))
{
    setObjectName(QStringLiteral("settings.window"));
    setWindowTitle(L("Settings"));
    closeWithCtrlW(this);
    closeWithEscape(this);
    keepFrameOnScreen(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, SettingsView::topMargin, 0, 0);
    layout->addWidget(view_, 0, Qt::AlignHCenter | Qt::AlignTop);
    setFixedSize(SettingsView::width, SettingsView::height + SettingsView::topMargin);
}

// QWidget::show() is not virtual, so only a call through this class logs and centres.
void SettingsWindowController::show()
{
    Log::info(LogCategory::settings, "Settings opened");
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    // Where the compositor places windows it centres new ones itself.
    if (screen != nullptr && windowsCanBePlaced()) {
        // The whole frame is centred, title bar included: at 580 × 540 on a free area of 1920 ×
        // 1040 starting at (0, 0), its corner goes to (670, 250).
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    WindowActivation::present(*this);
}

} // namespace sorvel::app
