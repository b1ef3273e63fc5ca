// The strip at the top of the window: what to scan (a volume, a recent folder, a folder to choose, or
// the fixed folder's label), the scan, rescan or cancel button with Ctrl+R (the window's Escape
// cancels a scan), and below them the live progress of a scan or the summary of the held result. It
// keeps no state of its own.
#pragma once

#include <vector>

#include <QWidget>

#include "SorvelDiskUsageUI/Source/DiskUsageTarget.h"

class QComboBox;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStackedWidget;

namespace sorvel::diskusage {

class DiskUsageViewModel;

class ScanHeaderView : public QWidget {
    Q_OBJECT

public:
    explicit ScanHeaderView(DiskUsageViewModel& model, QWidget* parent = nullptr);

    // For the tests and the window: the parts a user works with.
    QComboBox* targetPicker() const { return picker_; }
    QPushButton* chooseFolderButton() const { return chooseFolder_; }
    QPushButton* actionButton() const { return action_; }
    QLabel* fixedFolderLabel() const { return fixedLabel_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* detailsLabel() const { return details_; }
    QProgressBar* progressBar() const { return bar_; }
    // The targets of the picker's entries, in entry order (a divider has none).
    const std::vector<std::optional<DiskUsageTarget>>& pickerTargets() const { return targets_; }

    // The open panel (not modal to the application): its choice goes to the model.
    void chooseFolder();

private:
    // The parts of the constructor.
    QHBoxLayout* buildControls();
    void buildProgressBlock();
    void buildSummary();
    void connectSignals();

    void refreshTargetArea();
    void refreshPicker();
    void refreshAction();
    void refreshStatus();
    void pickerActivated(int index);
    void actionClicked();

    DiskUsageViewModel& model_;
    QLabel* fixedIcon_;
    QLabel* fixedLabel_;
    QComboBox* picker_;
    QPushButton* chooseFolder_;
    QPushButton* action_;
    QShortcut* scanShortcut_;
    QStackedWidget* status_;
    QWidget* progressBlock_;
    QProgressBar* bar_;
    QLabel* percent_;
    QLabel* details_;
    QLabel* currentPath_;
    QLabel* summary_;
    std::vector<std::optional<DiskUsageTarget>> targets_;
};

} // namespace sorvel::diskusage
