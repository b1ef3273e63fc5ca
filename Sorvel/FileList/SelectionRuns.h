// A view's selection made from the pane's selected items as runs of neighbouring rows, and the test of
// whether a view already holds it: the list and the thumbnail grid set a selection of a hundred thousand
// rows as a few ranges, never row by row.
//
//     SelectionRuns runs(lastColumn);
//     for (...each selected row, in row order...) runs.add(index);
//     if (!runs.heldBy(view->selectionModel()->selection())) { select(runs.ranges()) ... }
#pragma once

#include <cstddef>

#include <QItemSelection>
#include <QModelIndex>

namespace sorvel::app {

class SelectionRuns {
public:
    // Ranges span the columns 0 to `lastColumn`.
    explicit SelectionRuns(int lastColumn) : lastColumn_(lastColumn) {}

    // Adds a row (of column 0); a row right below the last one added, in the same parent, extends its run.
    void add(const QModelIndex& row);
    // Takes ranges made already (every row of each folder) as the whole selection.
    void adopt(QItemSelection ranges, std::size_t rows, const QModelIndex& first);
    void setFirst(const QModelIndex& first) { first_ = first; }
    // Starts again from nothing.
    void clear();

    // The runs so far as ranges of whole rows.
    const QItemSelection& ranges();
    std::size_t rows() const { return rows_; }
    // The first row in the view's order, for its current index; invalid when none was given.
    const QModelIndex& first() const { return first_; }
    // Whether `selection` (of whole rows) holds exactly these rows: as many rows, each run inside one of
    // its ranges. Too many ranges on both sides count as different.
    bool heldBy(const QItemSelection& selection);

private:
    void endRun();

    int lastColumn_;
    QItemSelection ranges_;
    std::size_t rows_ = 0;
    QModelIndex first_;
    // The run being gathered; a range (with its persistent indexes) is made only once it ends.
    QModelIndex runStart_;
    QModelIndex runEnd_;
};

} // namespace sorvel::app
