// Three short lines on one running operation: its phase, transfer method, rates and time left; the file
// being worked on; the amounts done. The operations popover shows it under each running record's bar,
// and the transfer card names transfer methods with strategyName.
#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "Sorvel/Operations/OperationRecord.h"
#include "SorvelBase/Transfer/TransferProgress.h"

class QLabel;

namespace sorvel::app {

class ProgressDetails : public QWidget {
    Q_OBJECT

public:
    // What the three lines say; an absent part is not shown.
    struct Texts {
        QString phase;
        std::optional<QString> strategy;
        std::optional<QString> byteRate;
        std::optional<QString> itemRate;
        // "· 2m 30s left".
        std::optional<QString> timeLeft;
        std::optional<QString> currentFile;
        // "1.5 MB of 3 MB".
        std::optional<QString> bytes;
        // "1,234 / 5,000 items".
        std::optional<QString> items;
        bool operator==(const Texts&) const = default;
    };

    // `itemRate` and `itemETA` are the record's speed and time left for deletions and moves to the
    // Trash, which count items; none for the others.
    ProgressDetails(const TransferProgress& progress, std::optional<OperationRecord::Kind> kind,
                    std::optional<double> itemRate, std::optional<double> itemETA, QWidget* parent = nullptr);
    void show(const TransferProgress& progress, std::optional<OperationRecord::Kind> kind,
              std::optional<double> itemRate, std::optional<double> itemETA);
    const Texts& texts() const { return texts_; }

    // Rates that are not finite read as 0, and so are not shown.
    static Texts texts(const TransferProgress& progress, std::optional<OperationRecord::Kind> kind,
                       std::optional<double> itemRate, std::optional<double> itemETA);
    static QString phaseName(TransferPhase phase, std::optional<OperationRecord::Kind> kind);
    static QString strategyName(TransferStrategyKind strategy);

private:
    Texts texts_;
    QLabel* phase_;
    QLabel* strategy_;
    QLabel* rates_;
    QLabel* currentFile_;
    QLabel* bytes_;
    QLabel* items_;
};

} // namespace sorvel::app
