/*
 * Gathers rows into a QItemSelection with one range per run of consecutive rows, so a long run
 * costs a single range. add() extends the open run or starts another, and ranges() closes it
 * before handing the selection out, as heldBy() relies on. adopt() replaces everything with
 * ready-made ranges.
 */
#include "Sorvel/FileList/SelectionRuns.h"

#include <algorithm>

namespace sorvel::app {

void SelectionRuns::add(const QModelIndex& row)
{
    ++rows_;
    // Only the next row down joins: 3, 4, 5, 9 give the ranges 3 to 5 and 9.
    if (runEnd_.isValid() && runEnd_.internalPointer() == row.internalPointer() && runEnd_.row() + 1 == row.row()) {
        runEnd_ = row;
        return;
    }
    endRun();
    runStart_ = row;
    runEnd_ = row;
}

void SelectionRuns::adopt(QItemSelection ranges, std::size_t rows, const QModelIndex& first)
{
    clear();
    ranges_ = std::move(ranges);
    rows_ = rows;
    first_ = first;
}

void SelectionRuns::clear()
{
    ranges_.clear();
    rows_ = 0;
    first_ = {};
    runStart_ = {};
    runEnd_ = {};
}

void SelectionRuns::endRun()
{
    if (runStart_.isValid()) {
        ranges_.append(QItemSelectionRange(runStart_, runEnd_.siblingAtColumn(lastColumn_)));
    }
    runStart_ = {};
    runEnd_ = {};
}

const QItemSelection& SelectionRuns::ranges()
{
    endRun();
    return ranges_;
}

bool SelectionRuns::heldBy(const QItemSelection& selection)
{
    const QItemSelection& wanted = ranges();
    std::size_t rows = 0;
    for (const auto& range : selection) {
        rows += static_cast<std::size_t>(range.height());
    }
    if (rows != rows_) {
        return false;
    }
    // Past a million range pairs the comparison is skipped, so false can also mean "not checked".
    if (static_cast<std::size_t>(selection.size()) * static_cast<std::size_t>(wanted.size()) > 1000000) {
        return false;
    }
    // Each wanted range must lie within a single held range; one split across two counts as not
    // held.
    return std::all_of(wanted.begin(), wanted.end(), [&](const QItemSelectionRange& range) {
        return std::any_of(selection.begin(), selection.end(), [&](const QItemSelectionRange& held) {
            return held.parent() == range.parent() && held.top() <= range.top() && held.bottom() >= range.bottom();
        });
    });
}

} // namespace sorvel::app
