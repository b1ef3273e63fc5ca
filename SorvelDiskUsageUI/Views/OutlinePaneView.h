// The outline pane: sort buttons over the columns, the list of rows (a QTreeView over the flat row
// model, drawn by the line delegate), and a footer with the folding switch and the number of rows.
// Every gesture is a call of the model: selection, sort, expansion, the row menu's actions.
#pragma once

#include <QAbstractButton>
#include <QTreeView>
#include <QWidget>

#include "SorvelDiskUsageUI/Model/OutlineRow.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPropertyAnimation;

namespace sorvel::diskusage {

class DiskUsageViewModel;
class OutlineRowModel;

// A column title that sorts: the title, and a chevron while its column is the sort.
class SortButton : public QAbstractButton {
    Q_OBJECT

public:
    SortButton(const QString& title, Qt::Alignment alignment, QWidget* parent = nullptr);
    void setSortState(bool active, bool ascending);
    bool isActive() const { return active_; }
    bool isAscending() const { return ascending_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Alignment alignment_;
    bool active_ = false;
    bool ascending_ = false;
};

class OutlineListView : public QTreeView {
    Q_OBJECT

public:
    OutlineListView(DiskUsageViewModel& model, QWidget* parent = nullptr);

    OutlineRowModel& rows() const { return *rows_; }
    // The row menu of a row: Reveal, Open in Pane, Copy Path (without a path: disabled), and for a row
    // that opens a separator and Expand or Collapse.
    QMenu* makeMenu(const OutlineRow& row, QWidget* parent);
    // Centres a row, as a scroll request asks.
    void scrollToRow(RowID id, bool animated);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showModelSelection();

    DiskUsageViewModel& model_;
    OutlineRowModel* rows_;
    QPropertyAnimation* scrolling_;
    bool applyingModelSelection_ = false;
};

class OutlinePaneView : public QWidget {
    Q_OBJECT

public:
    explicit OutlinePaneView(DiskUsageViewModel& model, QWidget* parent = nullptr);

    OutlineListView* list() const { return list_; }
    SortButton* sortButton(OutlineSortKey key) const;
    QCheckBox* foldingSwitch() const { return folding_; }
    QLabel* rowCountLabel() const { return count_; }

private:
    void refreshHeader();
    void refreshFooter();

    DiskUsageViewModel& model_;
    SortButton* name_;
    SortButton* size_;
    QLabel* percent_;
    SortButton* delta_;
    OutlineListView* list_;
    QCheckBox* folding_;
    QLabel* count_;
};

} // namespace sorvel::diskusage
