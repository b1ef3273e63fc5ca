/*
 * Lays out the pages of the settings window and connects them to their models. Each page creates
 * its model first, as its own child, then binds widgets to the controls the model holds for the
 * keys. Buttons forward their clicks to the model, and model signals refresh the parts that change
 * while the page is open: the restart row, the network status and the thumbnail size text. A page
 * looks controls up without testing for null, so a key used here must also be added in the model's
 * constructor.
 */
#include "Sorvel/Preferences/SettingsTabs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

namespace {

// Without a parent given, the button gets one when it is added to a layout that belongs to a
// widget.
QPushButton* button(const QString& title, const char* name, QWidget* parent = nullptr)
{
    auto* made = new QPushButton(title, parent);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

} // namespace

// ---- General

GeneralSettings::GeneralSettings(SettingsChanges& changes, QWidget* parent)
    : SettingsPage(parent), model_(new GeneralSettingsModel(changes, this))
{
    auto& m = *model_;
    auto* switches = addSection();
    for (const auto& [key, label] : GeneralSettingsModel::switches()) {
        switches->addWidget(bindToggle(*m.control(key), label));
    }

    auto* desktop = addSection(L("Desktop"));
    desktop->addWidget(bindToggle(*m.control(SettingsKey::defaultFileViewer),
                                  L("Use Sorvel instead of the desktop's file manager to show files")));
    desktop->addWidget(
        makeNote(L("“Show in folder” in other apps then opens Sorvel. Apps already open use it after they "
                   "are relaunched.")));

    auto* language = addSection(L("Language"));
    bindPicker(*m.control(SettingsKey::languageOverride), L("Interface language"), language);
    // Wrapped in a widget of its own because a layout cannot be hidden, while the whole row must
    // come and go together.
    restartRow_ = new QWidget;
    auto* restart = new QHBoxLayout(restartRow_);
    restart->setContentsMargins(0, 0, 0, 0);
    restart->addWidget(makeSecondary(L("Restart Sorvel to apply the language.")), 1);
    auto* restartNow = button(L("Restart Now"), "settings.restart");
    // Asked once, while the page is built: a relaunch service installed later does not enable this
    // button.
    restartNow->setEnabled(m.canRestart());
    restart->addWidget(restartNow);
    language->addWidget(restartRow_);
    // Set after the row is in its section, since showing a widget without a parent would open it
    // as a window.
    restartRow_->setVisible(m.languageChanged());
    connect(restartNow, &QPushButton::clicked, this, [this] { model_->restart(); });
    connect(model_, &GeneralSettingsModel::languageChangedChanged, this,
            [this] { restartRow_->setVisible(model_->languageChanged()); });

    auto* network = addSection(L("Local Network"));
    auto* status = new QHBoxLayout;
    networkIcon_ = new QLabel;
    networkStatus_ = new QLabel;
    networkStatus_->setObjectName(QStringLiteral("settings.localNetwork"));
    status->addWidget(networkIcon_);
    status->addWidget(networkStatus_, 1);
    network->addLayout(status);
    network->addWidget(
        makeNote(L("Used to list the computers of your network that share files in the sidebar.")));
    // Fills the icon and the text for the first time, as the signal connected below reports later
    // changes only. Both labels must exist by now.
    showNetworkAccess();
    connect(model_, &GeneralSettingsModel::networkAccessChanged, this, &GeneralSettings::showNetworkAccess);

    auto* updates = addSection(L("Updates"));
    updates->addWidget(
        bindToggle(*m.control(SettingsKey::updateCheckAutomatically), L("Check for updates automatically")));
    auto* checkRow = new QHBoxLayout;
    auto* checkNow = button(L("Check Now"), "settings.checkNow");
    // Like the restart button, fixed at the time the page is built.
    checkNow->setEnabled(m.canCheckNow());
    checkRow->addWidget(checkNow);
    checkRow->addStretch(1);
    updates->addLayout(checkRow);
    connect(checkNow, &QPushButton::clicked, this, [this] { model_->checkNow(); });
}

void GeneralSettings::showNetworkAccess()
{
    // Denied and not yet asked share the warning icon and the orange text; the wording alone tells
    // them apart.
    const bool granted = model_->networkAccess() == core::LocalNetworkAccess::State::granted;
    const QIcon icon =
        granted ? themed({"security-high", "emblem-ok", "emblem-default"}, QStyle::SP_DialogApplyButton)
                : themed({"security-medium", "dialog-warning"}, QStyle::SP_MessageBoxWarning);
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    networkIcon_->setPixmap(icon.pixmap(size, size));
    networkStatus_->setText(model_->networkStatusText());
    // A changed copy is set back, so the label keeps its other colours and only its text colour
    // differs.
    QPalette palette = networkStatus_->palette();
    palette.setColor(QPalette::WindowText, granted ? QColor(0x1e, 0x8e, 0x3e) : QColor(0xc2, 0x6a, 0x00));
    networkStatus_->setPalette(palette);
}

// ---- Views

ViewSettings::ViewSettings(SettingsChanges& changes, QWidget* parent)
    : SettingsPage(parent), model_(new ViewSettingsModel(changes, this))
{
    auto& m = *model_;
    auto* rows = addSection();
    bindPicker(*m.control(SettingsKey::defaultViewMode), L("Default view"), rows);
    // Made with the current size, because valueChanged comes only with a change.
    auto* size = new QLabel(m.thumbnailSizeText());
    size->setObjectName(QStringLiteral("settings.thumbnailSizeText"));
    rows->addWidget(size);
    auto& thumbnail = *m.control(SettingsKey::thumbnailSize);
    rows->addWidget(bindSlider(thumbnail));
    // The control updates its value before it sends this signal, so the model's text already has
    // the new size: moving to 104 shows 104. The label is the context object, so the connection
    // ends when the label is deleted.
    connect(&thumbnail, &SettingControl::valueChanged, size,
            [size, this] { size->setText(model_->thumbnailSizeText()); });
    rows->addWidget(bindToggle(*m.control(SettingsKey::showOriginColumn),
                               L("Show the “Origin” column (download source and quarantine)")));
    rows->addWidget(bindToggle(*m.control(SettingsKey::showExtensions), L("Show all filename extensions")));
}

// ---- Disk Usage

DiskUsageSettings::DiskUsageSettings(SettingsChanges& changes, QWidget* parent)
    : SettingsPage(parent), model_(new DiskUsageSettingsModel(changes, this))
{
    auto& m = *model_;
    auto* rows = addSection();
    rows->addWidget(bindToggle(*m.control(SettingsKey::diskUsageNoiseThreshold),
                               L("Group folders under 1 % of used space into one line")));
    // The format is passed as a plain literal with its %d still in it, not through L() as the
    // checkbox labels are.
    bindStepper(*m.control(SettingsKey::diskUsageSnapshotRetention),
                "Keep the last %d analyses for comparison", rows);
    auto* open = new QHBoxLayout;
    auto* folder = button(L("Open Snapshots Folder"), "settings.openSnapshots");
    open->addWidget(folder);
    open->addStretch(1);
    rows->addLayout(open);
    connect(folder, &QPushButton::clicked, this, [this] { model_->openSnapshotsFolder(); });
}

// ---- Log

LogSettings::LogSettings(SettingsChanges& changes, QWidget* parent)
    : SettingsPage(parent), model_(new LogSettingsModel(changes, this))
{
    auto& m = *model_;
    auto* rows = addSection();
    bindPicker(*m.control(SettingsKey::logLevel), L("Detail level"), rows);
    bindStepper(*m.control(SettingsKey::logMaxSizeMB), "Maximum log size: %d MB", rows);
    rows->addWidget(makeNote(L("When the logs reach this size, the oldest days are deleted first.")));
    // The folder is put into the note when the page is built and is not refreshed afterwards.
    rows->addWidget(makeNote(LogSettingsModel::whereNote()));
    auto* buttons = new QHBoxLayout;
    auto* folder = button(L("Open Log Folder"), "settings.openLogFolder");
    buttons->addWidget(folder);
    connect(folder, &QPushButton::clicked, this, [this] { model_->openLogFolder(); });
    // Without an installed log viewer the button is left out rather than disabled. The check is
    // made once per page, and openInConsole() repeats it at the click.
    if (LogSettingsModel::consoleApplication()) {
        auto* console = button(L("Open in Log Viewer"), "settings.openConsole");
        buttons->addWidget(console);
        connect(console, &QPushButton::clicked, this, [this] { model_->openInConsole(); });
    }
    // Takes up the spare width, so the buttons keep their own size at the start of the row,
    // whether there are one or two.
    buttons->addStretch(1);
    rows->addLayout(buttons);
}

} // namespace sorvel::app
