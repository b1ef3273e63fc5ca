// The operations popover's content: every record of the operation centre, running and finished, one
// row each with its state, its controls and its progress, under a header with "Transfers Window" and
// "Clear". Rows follow their records as they change; the panel holds nothing the records do not.
#pragma once

#include <vector>

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Sorvel/Operations/OperationRecord.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace sorvel::app {

class OperationCenter;
class ProgressDetails;

class OperationRow : public QWidget {
    Q_OBJECT

public:
    explicit OperationRow(OperationRecord& record, QWidget* parent = nullptr);

    OperationRecord* record() const { return record_; }
    // The state's symbol ("checkmark.circle.fill" for a success, "exclamationmark.circle.fill" for a
    // failure, "minus.circle.fill" for a cancellation); empty while the record runs.
    QString stateSymbol() const { return stateSymbol_; }
    // The running record's buttons; the pause button only for records with a kind.
    QToolButton& pauseButton() const { return *pause_; }
    QToolButton& cancelButton() const { return *cancel_; }
    QProgressBar& progressBar() const { return *bar_; }
    ProgressDetails& details() const { return *details_; }
    // The line under the title of an ended record; empty when there is none.
    QString outcomeText() const;
    QColor outcomeColor() const;

private:
    void refresh();

    QPointer<OperationRecord> record_;
    QString stateSymbol_;
    QLabel* title_;
    QLabel* stateIcon_;
    QToolButton* pause_;
    QToolButton* cancel_;
    QProgressBar* bar_;
    ProgressDetails* details_;
    QLabel* outcome_;
};

class OperationsPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 420;
    static constexpr int maximumListHeight = 420;

    explicit OperationsPanel(OperationCenter& center, QWidget* parent = nullptr);

    QPushButton& transfersButton() const { return *transfers_; }
    // Present only while some record has ended.
    QPushButton& clearButton() const { return *clear_; }
    // "No operations", shown without records.
    QLabel& emptyText() const { return *empty_; }
    QScrollArea& list() const { return *scroll_; }
    std::vector<OperationRow*> rows() const;

signals:
    // The content changed its height; the popover fits itself again.
    void contentChanged();

private:
    void rebuild();
    void refreshClear();
    void fitList();

    OperationCenter& center_;
    QPushButton* transfers_;
    QPushButton* clear_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
    std::vector<QMetaObject::Connection> recordConnections_;
};

// The popover itself: a transient frame under the toolbar's operations item, closed by a click
// elsewhere, sized to its panel.
class OperationsPopover : public QFrame {
    Q_OBJECT

public:
    explicit OperationsPopover(OperationCenter& center, QWidget* parent = nullptr);
    OperationsPanel& panel() const { return *panel_; }
    // Shows it below `anchor` (or at the top of the anchor's window), kept on the anchor's screen.
    void showBelow(QWidget& anchor);

private:
    void fit();

    OperationsPanel* panel_;
    QPointer<QWidget> anchor_;
};

} // namespace sorvel::app
