/*
 * Lets Qt's item views read the view model's rows and follow their changes. Reads go through
 * row(), which checks the index against the current rows, and data() picks the text for the asked
 * role. A change comes in two steps: aboutToChange opens Qt's begin call before the rows move, and
 * changed closes it afterwards. pending_ carries the choice between them, so the two signals must
 * arrive in pairs around the change.
 */
#include "SorvelDiskUsageUI/Views/OutlineRowModel.h"

#include <QStringList>

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"

namespace sorvel::diskusage {

using DiskUsageStyle::text;

OutlineRowModel::OutlineRowModel(DiskUsageViewModel& model, QObject* parent) : QAbstractListModel(parent), model_(model)
{
    connect(&model_, &DiskUsageViewModel::rowsAboutToChange, this, &OutlineRowModel::aboutToChange);
    connect(&model_, &DiskUsageViewModel::rowsChanged, this, &OutlineRowModel::changed);
    // The highlight and the change column are drawn from the model's state, not from the rows.
    auto repaintAll = [this] {
        // With no rows, the last index would be built from -1 and the signal would carry invalid
        // indexes.
        if (!model_.rows().empty()) {
            emit dataChanged(index(0), index(static_cast<int>(model_.rows().size()) - 1));
        }
    };
    connect(&model_, &DiskUsageViewModel::highlightChanged, this, repaintAll);
    connect(&model_, &DiskUsageViewModel::diffChanged, this, repaintAll);
}

int OutlineRowModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for the children of a row, and a flat list has none.
    return parent.isValid() ? 0 : static_cast<int>(model_.rows().size());
}

std::optional<OutlineRow> OutlineRowModel::row(const QModelIndex& index) const
{
    // An index can outlive the row it was made for, so its place is checked against the rows as
    // they are now.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(model_.rows().size())) {
        return std::nullopt;
    }
    return model_.rows()[static_cast<std::size_t>(index.row())];
}

QModelIndex OutlineRowModel::indexOf(RowID id) const
{
    const auto found = model_.rows().indexOf(id);
    return found ? index(static_cast<int>(*found)) : QModelIndex();
}

QVariant OutlineRowModel::data(const QModelIndex& index, int role) const
{
    const auto shown = row(index);
    if (!shown) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return text(shown->name);
    case Qt::ToolTipRole:
        return tooltip(*shown);
    case Qt::AccessibleTextRole:
        return accessibleText(*shown);
    case Qt::AccessibleDescriptionRole:
        return accessibleDescription(*shown);
    case RowIndexRole:
        return index.row();
    default:
        return {};
    }
}

QString OutlineRowModel::tooltip(const OutlineRow& row) const
{
    switch (row.kind.kind) {
    case RowKind::Case::hidden:
        return text(DiskUsageLocalization::string("pseudo.hidden.explanation"));
    case RowKind::Case::otherVolumes:
        return text(DiskUsageLocalization::string("pseudo.otherVolumes.explanation"));
    default: {
        // The path is looked up only for rows that have one; a failed lookup falls back to the
        // name.
        const auto path = row.hasPath ? model_.path(row.id) : std::nullopt;
        return text(path ? DisplayText::cleaned(*path) : row.name);
    }
    }
}

QString OutlineRowModel::accessibleText(const OutlineRow& row)
{
    std::string spoken = DiskUsageUILocalization::format(
        "a11y.row", {row.name, Format::bytes(row.bytes), Format::percent(row.fraction, 1)});
    // A delta of zero is left unspoken, just like a missing one; shrinkage is spoken as well as
    // growth.
    if (row.delta && *row.delta != 0) {
        spoken += ", " + Format::byteDelta(*row.delta);
    }
    return text(spoken);
}

QString OutlineRowModel::accessibleDescription(const OutlineRow& row)
{
    QStringList parts;
    if (row.isExpandable) {
        // The key names what a press would do, not the present state: an expanded row says
        // "a11y.collapse".
        parts << text(DiskUsageUILocalization::string(row.isExpanded ? "a11y.collapse" : "a11y.expand"));
    }
    if (row.isUnreadable) {
        parts << unreadableText();
    }
    return parts.join(QStringLiteral(", "));
}

QString OutlineRowModel::unreadableText()
{
    return text(DiskUsageUILocalization::string("row.unreadable"));
}

void OutlineRowModel::aboutToChange(const OutlineRowChange& change)
{
    // Qt has no single begin and end pair for replacing rows by a different number of them, so a
    // change that does both is a full reset.
    if (change.removed > 0 && change.inserted > 0) {
        pending_ = Pending::reset;
        beginResetModel();
    } else if (change.inserted > 0) {
        pending_ = Pending::insert;
        // Qt counts the last row in: first 4 with 3 inserted gives 4 to 6.
        beginInsertRows({}, change.first, change.first + change.inserted - 1);
    } else if (change.removed > 0) {
        pending_ = Pending::remove;
        beginRemoveRows({}, change.first, change.first + change.removed - 1);
    } else {
        pending_ = Pending::none;
    }
}

void OutlineRowModel::changed(const OutlineRowChange& change)
{
    // The end call must match the begin call that was made, so it follows pending_ and not the
    // change's counts.
    switch (pending_) {
    case Pending::reset:
        endResetModel();
        break;
    case Pending::insert:
        endInsertRows();
        break;
    case Pending::remove:
        endRemoveRows();
        break;
    case Pending::none:
        break;
    }
    // After a reset the views read every row again, so the updated ranges would add nothing.
    if (pending_ == Pending::reset) {
        pending_ = Pending::none;
        return;
    }
    pending_ = Pending::none;
    // Runs of consecutive rows go out as one range each.
    for (std::size_t i = 0; i < change.updated.size();) {
        std::size_t j = i;
        while (j + 1 < change.updated.size() && change.updated[j + 1] == change.updated[j] + 1) {
            ++j;
        }
        emit dataChanged(index(change.updated[i]), index(change.updated[j]));
        i = j + 1;
    }
}

} // namespace sorvel::diskusage
