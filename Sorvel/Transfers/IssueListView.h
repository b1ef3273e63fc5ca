// The problems of one operation under its card: a header with the count and the export and copy
// buttons, "Retry Failed Items" while a retry plan exists, and the rows, like problems of one folder
// folded into one row. At most 100 rows and 100 names of a group show; the export holds them all.
//
// A failing operation can report tens of thousands of problems, and each may change its identity
// when its full explanation arrives. The list keeps its grouping up to date as the issues change
// (IssueGrouper) and redraws at most 30 times a second, reusing the rows of groups that stay. Issues
// are filed into groups, and new rows made, for at most `sliceMs` in one turn of the event loop; the
// rest follow on the next turns, rows shown in order as they come, so that neither tens of thousands
// of issues nor a hundred new rows hold the window up. A new list shows the count at once and files
// the issues from the next turn on: the window that makes it has its own work in this one. Rows are
// made only for the groups near what shows on screen, more as the list scrolls; the others take the
// height their rows will take, so that the list is as tall as it will be.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Sorvel/Transfers/IssueGroup.h"
#include "Sorvel/Transfers/IssueRows.h"
#include "Sorvel/Transfers/NextTurn.h"
#include "SorvelBase/Model/Coding/UuidText.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sorvel::app {

class IssueRowStack;
class OperationRecord;
class UndoChain;

class IssueListView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t rowLimit = 100;
    // The shortest time between two redraws.
    static constexpr int redrawIntervalMs = 33;
    // About the longest a redraw spends making and showing new rows before it leaves the rest to the
    // next turn of the event loop.
    static constexpr double sliceMs = 8;

    // The undo chain of the main window, which a retry registers its steps on; the start-up sets it.
    static std::function<UndoChain*()>& mainUndoChain();

    explicit IssueListView(OperationRecord& record, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    // Redraws now, whatever the pace; filing and rows that take longer than a slice follow.
    void refresh();
    // Whether issues are still being filed, or rows made, for the last redraw.
    bool makingRows() const { return makeMore_.pending(); }
    // How many redraws there were (a test sees that bursts of issues are coalesced).
    int redraws() const { return redraws_; }

    QToolButton* headerButton() const { return header_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* retryButton() const { return retry_; }
    // The rows shown, in order, those still to be made (the issues still to be filed, and the rows
    // away from what shows) made first; none while collapsed.
    std::vector<ProblemRow*> rows();
    QLabel* overflowLine() const { return overflow_; }
    const IssueGrouper& grouper() const { return grouper_; }

    void retryFailed();
    void exportList();
    void copyList();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // How much of a redraw is done in this turn: all of it, a slice of filing and making rows, or only
    // what needs no grouping (the count), the rest on the next turns.
    enum class Pace { all, slice, later };
    // `continuing`: only to go on with what the last redraw left to do, with nothing changed since.
    void redraw(Pace pace, bool continuing = false);
    // Files issues into the grouping for a slice at most; whether every issue is filed.
    bool group(Pace pace);
    // The steps of a redraw once every issue is filed, over the pass's places of the first groups:
    // the rows kept from the last redraw, the new rows, the measures of places without a row, and the
    // rows and measures of groups no longer among the first once nothing is left to do.
    struct RedrawPass;
    void reuseRows(RedrawPass& pass);
    void makeRows(RedrawPass& pass, Pace pace);
    void measurePlaces(RedrawPass& pass, Pace pace);
    void dropUnshown(const RedrawPass& pass, const std::vector<ProblemRow*>& next);
    // Shows these rows, in order, and hides the others.
    void place(const std::vector<ProblemRow*>& next);
    // The height the row of a group takes at a width, measured on a row kept for it.
    int measure(const IssueGrouper::Group& group, int width);
    void scheduleRefresh();
    void refreshRetry();

    QPointer<OperationRecord> record_;
    IssueGrouper grouper_;
    bool expanded_ = true;
    QToolButton* header_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* retry_ = nullptr;
    IssueRowStack* rowsBox_ = nullptr;
    QLabel* overflow_ = nullptr;
    // The rows made, in order.
    std::vector<ProblemRow*> rows_;
    // What the row of a group would show that its height follows from (a group's names show only in
    // a made row, once opened), and that height at a width.
    struct RowMeasure {
        ExplainedIssue first;
        std::size_t count = 0;
        bool anyFatal = false;
        bool allRetried = false;
        int width = -1;
        int height = 0;
        static RowMeasure of(const std::vector<ExplainedIssue>& issues, const std::vector<std::size_t>& members);
        bool holdsFor(const std::vector<ExplainedIssue>& issues, const std::vector<std::size_t>& members) const;
    };
    // The measures of the groups shown without a row, by the identity of their first member.
    std::unordered_map<QUuid, RowMeasure> measures_;
    // Rows of either kind, never shown, that measure the places without a row.
    std::unique_ptr<IssueRow> measuringRow_;
    std::unique_ptr<IssueGroupRow> measuringGroupRow_;
    // A place never measured takes the height last measured.
    int guessedHeight_ = 80;
    // Every row by its group's identity: those shown and, while rows are being made, those that
    // wait to be shown again or to go.
    std::unordered_map<QUuid, ProblemRow*> made_;
    NextTurn makeMore_{this, [this] { redraw(Pace::slice, !pace_.isActive()); }};
    // Whether the grouping has taken in every issue of the last redraw.
    bool grouped_ = false;
    // What making and showing one new row took lately, and filing one issue, in milliseconds.
    double rowCostMs_ = 2;
    double fileCostMs_ = 0.001;
    QTimer pace_;
    QElapsedTimer sinceRedraw_;
    int redraws_ = 0;
    // What the retry button was last worked out from: planning a retry reads every issue, so it is
    // done again only when one of these changed.
    struct RetryInputs {
        int state = -1;
        std::size_t issues = 0;
        std::size_t retried = 0;
        int originGeneration = 0;
        bool operator==(const RetryInputs&) const = default;
    };
    std::optional<RetryInputs> retryInputs_;
    int originGeneration_ = 0;
};

} // namespace sorvel::app
