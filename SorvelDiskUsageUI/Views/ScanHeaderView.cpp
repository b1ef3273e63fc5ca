/*
 * Builds the strip's widgets once and then redraws them from the view model. Clicks, picks and the
 * shortcut only call the model; the widgets change when its signals come back and run the matching
 * refresh method. Each refresh method reads the model afresh, so it can run at any time and in any
 * order. The one thing to keep in step is targets_, which must hold one entry for each picker
 * entry, divider included.
 */
#include "SorvelDiskUsageUI/Views/ScanHeaderView.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Text/ProgressFormatting.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/ElidingLabel.h"
#include "SorvelDiskUsageUI/Views/SymbolIcons.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel::diskusage {

namespace {

using DiskUsageStyle::text;

QString t(std::string_view key)
{
    return text(DiskUsageUILocalization::string(key));
}

// The first match wins, so a network volume shows as such even when it is also removable. A volume
// with no flag set gets the external drive. The names returned are symbols that SymbolIcons knows.
const char* volumeSymbol(const DiskVolume& volume)
{
    if (volume.isNetwork) {
        return "network";
    }
    if (volume.isRemovable) {
        return "externaldrive";
    }
    if (volume.isInternal) {
        return "internaldrive";
    }
    return "externaldrive";
}

// The palette is changed on a copy and set back, so the widget's other colours stay as they are.
void setSecondary(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

// Members are initialised in the order the header declares them. status_ has to come before
// progressBlock_, and that before the bar and labels inside it, because each is passed on as a
// parent.
ScanHeaderView::ScanHeaderView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), fixedIcon_(new QLabel(this)), fixedLabel_(new QLabel(this)),
      picker_(new QComboBox(this)), chooseFolder_(new QPushButton(this)), action_(new QPushButton(this)),
      scanShortcut_(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this)),
      status_(new QStackedWidget(this)), progressBlock_(new QWidget(status_)),
      bar_(new QProgressBar(progressBlock_)), percent_(new QLabel(progressBlock_)),
      details_(new QLabel(progressBlock_)), currentPath_(new ElidingLabel(progressBlock_)),
      summary_(new QLabel(status_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    layout->addLayout(buildControls());
    buildProgressBlock();
    buildSummary();
    status_->addWidget(progressBlock_);
    status_->addWidget(summary_);
    layout->addWidget(status_);
    connectSignals();

    // The signals report changes only, so the state the model already has is drawn here once.
    refreshTargetArea();
    refreshPicker();
    refreshAction();
    refreshStatus();
}

// The target picker, or the fixed folder in its place, and the scan button.
QHBoxLayout* ScanHeaderView::buildControls()
{
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    fixedLabel_->setObjectName(QStringLiteral("diskUsageFixedFolder"));
    picker_->setMaximumWidth(360);
    picker_->setMinimumWidth(220);
    // The width does not follow the entries, so a long folder path cannot push the strip wider.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setAccessibleName(t("toolbar.target"));
    picker_->setToolTip(t("toolbar.target"));
    chooseFolder_->setText(t("toolbar.chooseFolder"));
    chooseFolder_->setToolTip(t("toolbar.chooseFolder"));
    chooseFolder_->setIcon(SymbolIcons::icon("folder.badge.plus"));
    // The fixed icon and label share the row with the picker and its button; refreshTargetArea
    // shows one pair and hides the other.
    controls->addWidget(fixedIcon_);
    controls->addWidget(fixedLabel_);
    controls->addWidget(picker_, 1);
    controls->addWidget(chooseFolder_);
    // Takes up the free space when the picker is hidden, which keeps the scan button at the far
    // end.
    controls->addStretch(1);
    controls->addWidget(action_);
    return controls;
}

// The progress bar with its percentage, the counts and the folder being read.
void ScanHeaderView::buildProgressBlock()
{
    auto* progressLayout = new QVBoxLayout(progressBlock_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(4);
    auto* barLine = new QHBoxLayout;
    barLine->setSpacing(10);
    // The bar counts in thousandths, finer than whole percents; refreshStatus scales by the same
    // 1000, so the two must change together.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(t("progress.label"));
    // A minimum width, right alignment and digits of equal width keep the bar from changing length
    // as the number grows.
    percent_->setMinimumWidth(64);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent_->setFont(DiskUsageStyle::monospacedDigits(DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::body, QFont::DemiBold)));
    barLine->addWidget(bar_, 1);
    barLine->addWidget(percent_);
    progressLayout->addLayout(barLine);
    auto* detailLine = new QHBoxLayout;
    detailLine->setSpacing(8);
    const QFont caption = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption);
    details_->setFont(DiskUsageStyle::monospacedDigits(caption));
    setSecondary(details_, DiskUsageStyle::secondary(palette()));
    currentPath_->setFont(caption);
    setSecondary(currentPath_, DiskUsageStyle::tertiary(palette()));
    detailLine->addWidget(details_);
    // The path gets the width that the counts leave over.
    detailLine->addWidget(currentPath_, 1);
    progressLayout->addLayout(detailLine);
}

// The summary line, the status area's other page.
void ScanHeaderView::buildSummary()
{
    summary_->setFont(DiskUsageStyle::monospacedDigits(DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::callout)));
    setSecondary(summary_, DiskUsageStyle::secondary(palette()));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ScanHeaderView::connectSignals()
{
    scanShortcut_->setContext(Qt::WindowShortcut);
    // The shortcut works even while the button says cancel or is disabled, so it checks for
    // itself: it never cancels a scan and does nothing without a target.
    connect(scanShortcut_, &QShortcut::activated, this, [this] {
        if (!model_.isScanning() && model_.target()) {
            model_.startScan(false);
        }
    });
    connect(action_, &QPushButton::clicked, this, &ScanHeaderView::actionClicked);
    connect(chooseFolder_, &QPushButton::clicked, this, &ScanHeaderView::chooseFolder);
    // Qt sends activated for a user's choice only, so the index that refreshPicker sets does not
    // come back as a new target.
    connect(picker_, &QComboBox::activated, this, &ScanHeaderView::pickerActivated);

    connect(&model_, &DiskUsageViewModel::volumeListChanged, this, &ScanHeaderView::refreshPicker);
    connect(&model_, &DiskUsageViewModel::recentFoldersChanged, this, &ScanHeaderView::refreshPicker);
    // The picker is rebuilt here too, since its current entry is the one that matches the target.
    connect(&model_, &DiskUsageViewModel::targetChanged, this, [this] {
        refreshTargetArea();
        refreshPicker();
        refreshAction();
    });
    connect(&model_, &DiskUsageViewModel::phaseChanged, this, [this] {
        refreshTargetArea();
        refreshAction();
        refreshStatus();
    });
    // A new result can turn the button from scan to rescan, and it supplies the summary line.
    connect(&model_, &DiskUsageViewModel::resultChanged, this, [this] {
        refreshAction();
        refreshStatus();
    });
    connect(&model_, &DiskUsageViewModel::progressChanged, this, &ScanHeaderView::refreshStatus);
}

// The label takes the picker's place only when the folder is fixed and the target is in fact a
// folder; otherwise the picker shows.
void ScanHeaderView::refreshTargetArea()
{
    const bool fixed = model_.isFolderFixed() && model_.target() && model_.target()->isFolder();
    fixedLabel_->setVisible(fixed);
    fixedIcon_->setVisible(fixed);
    picker_->setVisible(!fixed);
    chooseFolder_->setVisible(!fixed);
    if (fixed) {
        const std::string& path = model_.target()->value;
        fixedIcon_->setPixmap(SymbolIcons::tinted("house", DiskUsageStyle::primary(palette()), 16, devicePixelRatioF()));
        fixedLabel_->setText(text(DiskUsageUILocalization::format(
            "toolbar.folder", {DisplayText::cleaned(DiskUsageViewModel::fixedFolderLabel(path, RealHome::path()))})));
        // The label may show a shortened form, so the tooltip gives the path itself.
        fixedLabel_->setToolTip(text(DisplayText::lossyUTF8(path)));
    }
    // The target cannot be changed from here during a scan. phaseChanged runs this method again,
    // which frees the controls afterwards.
    picker_->setEnabled(!model_.isScanning());
    chooseFolder_->setEnabled(!model_.isScanning());
}

void ScanHeaderView::refreshPicker()
{
    // Clearing and filling the box moves its current index; the blocker keeps those steps from
    // going out as signals until the method returns.
    QSignalBlocker block(picker_);
    picker_->clear();
    // Emptied together with the picker, because an entry's index is also its place here. With two
    // volumes and one recent folder, 0 and 1 are the volumes, 2 is the divider and 3 the folder.
    targets_.clear();
    for (const auto& volume : model_.volumes()) {
        picker_->addItem(SymbolIcons::icon(volumeSymbol(volume)),
                         text(DisplayText::cleaned(ProgressFormatting::volumeLabel(volume))));
        targets_.push_back(DiskUsageTarget::volume(volume.id));
    }
    if (!model_.recentFolders().empty()) {
        picker_->insertSeparator(picker_->count());
        // The divider counts as an entry in the combo box, so it needs an empty place here or the
        // folders after it would be off by one.
        targets_.push_back(std::nullopt);
        for (const auto& folder : model_.recentFolders()) {
            const std::string shown = DisplayText::cleaned(RealHome::abbreviating(folder, RealHome::path()));
            picker_->addItem(SymbolIcons::icon("folder"),
                             text(DiskUsageUILocalization::format("toolbar.folder", {shown})));
            picker_->setItemData(picker_->count() - 1, text(DisplayText::lossyUTF8(folder)), Qt::ToolTipRole);
            targets_.push_back(DiskUsageTarget::folder(folder));
        }
    }
    // Stays at -1, which shows no choice, when the target is not among the entries. Empty places
    // are skipped first; otherwise a model without a target would match the divider.
    int current = -1;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (targets_[i] && targets_[i] == model_.target()) {
            current = static_cast<int>(i);
        }
    }
    picker_->setCurrentIndex(current);
}

void ScanHeaderView::refreshAction()
{
    // During a scan the same button cancels. It is enabled whatever the target, and it gives up
    // being the default button, so Enter in a dialog does not stop the scan.
    if (model_.isScanning()) {
        action_->setText(t("toolbar.cancel"));
        action_->setIcon(SymbolIcons::icon("xmark.circle"));
        action_->setDefault(false);
        action_->setEnabled(true);
        return;
    }
    const bool rescan = model_.canRescan();
    action_->setText(t(rescan ? "toolbar.rescan" : "toolbar.scan"));
    action_->setIcon(SymbolIcons::icon(rescan ? "arrow.clockwise" : "magnifyingglass"));
    action_->setDefault(true);
    // actionClicked does not check for a target itself; it relies on the button being disabled
    // here when there is none.
    action_->setEnabled(model_.target().has_value());
}

void ScanHeaderView::refreshStatus()
{
    // Live progress comes first, then the held result, then nothing. A scan that has no progress
    // yet falls through, so a result the model still holds stays visible until the first numbers
    // arrive.
    if (model_.isScanning() && model_.progress()) {
        const ScanProgress& progress = *model_.progress();
        const QString percentage = text(ProgressFormatting::percentage(progress));
        // Clamped to the bar's range before scaling: 0.25 gives 250, and 1.2 gives 1000.
        bar_->setValue(static_cast<int>(std::clamp(progress.fraction, 0.0, 1.0) * 1000));
        // The bar draws no text, so the percentage is handed to assistive technologies here.
        bar_->setAccessibleDescription(percentage);
        percent_->setText(percentage);
        details_->setText(text(ProgressFormatting::details(progress)));
        const QString path = text(DisplayText::cleaned(progress.currentPath));
        currentPath_->setText(path);
        currentPath_->setToolTip(path);
        status_->setCurrentWidget(progressBlock_);
        status_->setVisible(true);
        return;
    }
    if (const ScanResult* result = model_.result()) {
        const QString line = text(ProgressFormatting::summary(*result));
        summary_->setText(line);
        summary_->setAccessibleName(line);
        status_->setCurrentWidget(summary_);
        status_->setVisible(true);
        return;
    }
    // With nothing to show, the old line is cleared and the area hidden, so the layout gives its
    // space back.
    summary_->clear();
    status_->setCurrentWidget(summary_);
    status_->setVisible(false);
}

void ScanHeaderView::pickerActivated(int index)
{
    // The divider has no target, so picking it changes nothing, and neither does an index outside
    // the list.
    if (index < 0 || static_cast<std::size_t>(index) >= targets_.size() || !targets_[static_cast<std::size_t>(index)]) {
        return;
    }
    model_.setTarget(targets_[static_cast<std::size_t>(index)]);
}

void ScanHeaderView::actionClicked()
{
    // The choice follows the model's state at the moment of the click, not the text on the button.
    if (model_.isScanning()) {
        model_.cancelScan();
    } else {
        model_.startScan(false);
    }
}

void ScanHeaderView::chooseFolder()
{
    // open() returns at once, so the dialog lives on the heap and deletes itself when it closes.
    auto* dialog = new QFileDialog(window(), t("toolbar.chooseFolderMessage"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, t("toolbar.choose"));
    dialog->setObjectName(QStringLiteral("diskUsageChooseFolder"));
    model_.log("chooseFolderPanelOpened");
    // With this view as the context, the connection ends if the view is destroyed before the
    // dialog answers.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (!folder.isEmpty()) {
            // encodeName turns the choice into the bytes the file system uses, since the model
            // takes a path as a byte string.
            model_.chooseFolder(QFile::encodeName(folder).toStdString());
        }
    });
    dialog->open();
}

} // namespace sorvel::diskusage
