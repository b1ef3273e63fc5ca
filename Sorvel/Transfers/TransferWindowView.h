// What fills the transfers window: one card per listed record (copies, moves, deletions and moves to
// the Trash not hidden from the window, newest first) in a scrolling list, or the empty state when
// there is none, and the footer with the count of running operations and the buttons that act on
// all of them. It measures the list's full height and the footer's for the controller, which fits
// the window to them.
//
// The notice about files a receiving application copied by itself has no form here: receivers of a
// drag on Linux copy dropped files themselves, unseen by the program.
#pragma once

#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Sorvel/Transfers/NextTurn.h"
#include "SorvelBase/Model/Coding/UuidText.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace sorvel::app {

class OperationCenter;
class OperationRecord;
class TransferCard;

// The records the window lists: copies, moves, deletions and moves to the Trash not hidden from it, in
// the centre's order (newest first).
std::vector<OperationRecord*> listedTransferRecords(const OperationCenter& center);

class TransferWindowView : public QWidget {
    Q_OBJECT

public:
    explicit TransferWindowView(OperationCenter& center, QWidget* parent = nullptr);

    // The listed records, in the window's order.
    std::vector<OperationRecord*> listedRecords() const;
    // The cards in their order, for tests.
    std::vector<TransferCard*> cards() const;
    QWidget* emptyState() const;
    QLabel* footerText() const { return footerText_; }
    QPushButton* pauseAllButton() const { return pauseAll_; }
    QPushButton* resumeAllButton() const { return resumeAll_; }
    QPushButton* clearFinishedButton() const { return clearFinished_; }
    // The full height of the card list (0 with the empty state) and of the footer, as last reported.
    double cardsHeight() const { return cardsHeight_; }
    double footerHeight() const { return footerHeight_; }

    // Brings the view up to date at once (it otherwise follows its records on the next turn).
    void refresh();

    // Pause All, Resume All and Clear Finished.
    void pauseAll();
    void resumeAll();
    void clearFinished();

signals:
    void cardsMeasured(double height);
    void footerMeasured(double height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void observe(OperationRecord* record);
    void updateFooter(const std::vector<OperationRecord*>& records);
    void measure();

    OperationCenter& center_;
    QStackedWidget* main_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* footerText_ = nullptr;
    QPushButton* pauseAll_ = nullptr;
    QPushButton* resumeAll_ = nullptr;
    QPushButton* clearFinished_ = nullptr;
    std::unordered_map<QUuid, TransferCard*> cards_;
    std::vector<QPointer<OperationRecord>> observed_;
    std::vector<QWidget*> dividers_;
    NextTurn refreshSoon_{this, [this] { refresh(); }};
    NextTurn measureSoon_{this, [this] { measure(); }};
    double cardsHeight_ = -1;
    double footerHeight_ = -1;
};

} // namespace sorvel::app
