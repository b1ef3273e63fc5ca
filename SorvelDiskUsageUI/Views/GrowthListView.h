// The folders that grew most since the previous snapshot of the same volume and root: a title with
// that snapshot's date, then one row per folder (its name, its parent folder, its growth in red) that
// reveals the folder in the outline when clicked, or a note that nothing grew.
#pragma once

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "SorvelDiskUsage/Snapshots/SnapshotDiff.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace sorvel::diskusage {

class DiskUsageViewModel;

class GrowthRow : public QAbstractButton {
    Q_OBJECT

public:
    GrowthRow(const GrowthEntry& entry, QWidget* parent = nullptr);
    const std::string& path() const { return path_; }
    // The last component, or the whole path when that is empty; and the path without it.
    static std::pair<std::string, std::string> nameAndParent(const std::string& path);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string path_;
    QString name_;
    QString parent_;
    QString delta_;
};

class GrowthListView : public QWidget {
    Q_OBJECT

public:
    explicit GrowthListView(DiskUsageViewModel& model, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* emptyNote() const { return empty_; }
    const std::vector<GrowthRow*>& rows() const { return rows_; }

private:
    void refresh();

    DiskUsageViewModel& model_;
    QLabel* title_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<GrowthRow*> rows_;
};

} // namespace sorvel::diskusage
