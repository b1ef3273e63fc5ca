// The outline's rows as Qt's item views read them: a flat list over the view model's rows, told what
// changed as the model's rebuilds describe it (a range inserted or removed, rows whose values
// changed). It keeps no copy of the rows.
#pragma once

#include <optional>

#include <QAbstractListModel>

#include "SorvelDiskUsageUI/Model/OutlineRow.h"

namespace sorvel::diskusage {

class DiskUsageViewModel;
struct OutlineRowChange;

class OutlineRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The row's index in the view model's rows, for the delegate.
    static constexpr int RowIndexRole = Qt::UserRole + 1;

    explicit OutlineRowModel(DiskUsageViewModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Made when asked for: the view model keeps only the rows' places.
    std::optional<OutlineRow> row(const QModelIndex& index) const;
    // The index of the row with that id; invalid when no row has it.
    QModelIndex indexOf(RowID id) const;

    // Rule 10 of the pane: the pseudo rows' explanations, else the path, else the name.
    QString tooltip(const OutlineRow& row) const;
    // The spoken line: name, size and share, then the growth when there is one.
    static QString accessibleText(const OutlineRow& row);
    // What the line's controls say: the disclosure's "Expand" or "Collapse", then the unreadable
    // marker's text.
    static QString accessibleDescription(const OutlineRow& row);
    // The unreadable marker's tooltip and spoken label.
    static QString unreadableText();

private:
    void aboutToChange(const OutlineRowChange& change);
    void changed(const OutlineRowChange& change);

    DiskUsageViewModel& model_;
    enum class Pending { none, insert, remove, reset } pending_ = Pending::none;
};

} // namespace sorvel::diskusage
