// One tracked operation in the transfers window: its title and headline with a state icon, pause or
// resume and cancel while it runs (remove from the list once it ended), the blocking problem prompt,
// the speed chart or a progress bar, the details and their toggle, the outcome line, the problems
// and the notes. What the card shows is worked out afresh from the record at every change
// (the static functions below); the one thing it keeps is the shared "transfers.showDetails".
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Sorvel/Transfers/NextTurn.h"
#include "Sorvel/Transfers/SpeedChartView.h"
#include "Sorvel/Transfers/TransferStyle.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace sorvel::app {

class ElidedLabel;
class FatalPromptView;
class IssueListView;
class OperationRecord;

// "transfers.showDetails": one value for every card, kept in the settings (on by default).
class TransferDetailsSetting : public QObject {
    Q_OBJECT

public:
    static constexpr const char* key = "transfers.showDetails";
    static TransferDetailsSetting& shared();
    bool shown() const;
    void setShown(bool shown);

signals:
    void changed();
};

class TransferCard : public QWidget {
    Q_OBJECT

public:
    enum class Tint { warning, green, red, secondary };
    struct HeadlineIcon {
        Symbol symbol;
        Tint tint;
        bool operator==(const HeadlineIcon&) const = default;
    };
    struct DetailRow {
        QString label;
        QString value;
        bool operator==(const DetailRow&) const = default;
    };

    explicit TransferCard(OperationRecord& record, QWidget* parent = nullptr);

    OperationRecord* record() const { return record_; }

    // ---- What the card shows, from the record
    // The done fraction in whole percent, rounded down; 0 without a fraction.
    static int percent(const OperationRecord& record);
    static bool isDeletion(const OperationRecord& record);
    static QString headline(const OperationRecord& record);
    static std::optional<HeadlineIcon> headlineIcon(const OperationRecord& record);
    static SpeedChartView::Tone tone(const OperationRecord& record);
    // Items per second for deletions, bytes per second for everything else.
    static SpeedChartView::Unit unit(const OperationRecord& record);
    static bool showsChart(const OperationRecord& record);
    // What the chart is given: the current speed reads 0 while paused or waiting for an answer, and
    // none is shown while the operation stops.
    static SpeedChartView::Inputs chartInputs(const OperationRecord& record);
    // A deletion still counting its items.
    static bool isCounting(const OperationRecord& record);
    static QString remainingTime(const OperationRecord& record);
    static QString remainingItems(const OperationRecord& record);
    static QString cancelledText(const OperationRecord& record);
    // The line that stands for the live block once the operation ended; none for a success without
    // a summary (and while it runs).
    static std::optional<QString> outcomeText(const OperationRecord& record);
    // The rows of the details grid, in order.
    static std::vector<DetailRow> details(const OperationRecord& record);
    static QColor tintColor(Tint tint, const QPalette& palette);

    // Brings the card up to date at once (it otherwise follows its record on the next turn).
    void refresh();

    // ---- Parts, for tests and the window
    QLabel* headlineLabel() const { return headline_; }
    QLabel* headlineIconLabel() const { return headlineIcon_; }
    QToolButton* pauseButton() const { return pause_; }
    QToolButton* cancelButton() const { return cancel_; }
    QToolButton* removeButton() const { return remove_; }
    QProgressBar* progressBar() const { return bar_; }
    SpeedChartView* chart() const { return chart_; }
    QToolButton* detailsToggle() const { return toggle_; }
    QWidget* detailsGrid() const { return detailsBox_; }
    QLabel* outcomeLabel() const { return outcome_; }
    FatalPromptView* prompt() const { return prompt_; }
    IssueListView* issueList() const { return issues_; }
    QWidget* notesBox() const { return notes_; }

private:
    // The parts the constructor makes.
    QHBoxLayout* makeHeader();
    void makeLiveArea();
    void connectControls(OperationRecord& record);
    void refreshDetails();
    void refreshNotes();
    void toggleDetails();

    QPointer<OperationRecord> record_;
    NextTurn refreshSoon_{this, [this] { refresh(); }};
    QVBoxLayout* layout_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* headlineIcon_ = nullptr;
    QLabel* headline_ = nullptr;
    QToolButton* pause_ = nullptr;
    QToolButton* cancel_ = nullptr;
    QToolButton* remove_ = nullptr;
    QWidget* live_ = nullptr;
    QVBoxLayout* liveLayout_ = nullptr;
    FatalPromptView* prompt_ = nullptr;
    QProgressBar* bar_ = nullptr;
    SpeedChartView* chart_ = nullptr;
    QWidget* detailsBox_ = nullptr;
    QGridLayout* detailsLayout_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> detailLabels_;
    QToolButton* toggle_ = nullptr;
    QLabel* outcome_ = nullptr;
    IssueListView* issues_ = nullptr;
    QWidget* notes_ = nullptr;
    std::vector<std::string> shownNotes_;
};

} // namespace sorvel::app
