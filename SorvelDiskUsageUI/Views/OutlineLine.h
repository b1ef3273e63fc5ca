// One line of the outline: where each of its cells lies (indentation, disclosure triangle, icon,
// name, size, share bar, change), what the share bar and the change cell show, and the delegate that
// paints a line from its row. The same geometry answers the clicks on the disclosure triangle.
#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

#include "SorvelDiskUsageUI/Model/OutlineRow.h"

namespace sorvel::diskusage {

class DiskUsageViewModel;

namespace OutlineLine {

inline constexpr int sizeWidth = 72;
inline constexpr int shareWidth = 86;
inline constexpr int deltaWidth = 76;
inline constexpr int cellSpacing = 6;
inline constexpr int indentStep = 12;
inline constexpr int disclosureSize = 14;
inline constexpr int iconSize = 16;
inline constexpr int minimumHeight = 22;
inline constexpr int barWidth = 32;
inline constexpr int barHeight = 6;
inline constexpr int percentWidth = 46;

struct Cells {
    QRect content;
    QRect disclosure;
    QRect icon;
    QRect name;
    QRect size;
    QRect share;
    std::optional<QRect> delta;
};

// The cells of a line in `line` (the whole row of the list) at `depth`.
Cells cells(const QRect& line, int depth, bool showDelta);

// A row that stands for several items (folded children, a folder's own files), named in italics.
bool isAggregate(const OutlineRow& row);

// Where the name cell's parts go: the name elided to fit before the unreadable marker, and the marker
// (a lock) just after the shown name.
struct NameLayout {
    QFont font;
    QRect text;
    QString shown;
    std::optional<QRect> lock;
};
NameLayout nameLayout(const OutlineRow& row, const QRect& area, const QFont& callout);

// How wide the coloured part of a share bar is.
double barFill(double fraction, double trackWidth);
// The text of the change cell and its colour: none for an unknown change, "—" for 0.
struct DeltaText {
    QString text;
    enum class Tone { none, secondary, grew, shrank } tone = Tone::none;
};
DeltaText deltaText(std::optional<std::int64_t> delta);
// The symbol of a row's icon: by kind, the drive for the root.
std::string iconSymbol(const OutlineRow& row);

} // namespace OutlineLine

class OutlineRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    OutlineRowDelegate(DiskUsageViewModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Over the unreadable marker the tooltip says the folder could not be read.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    DiskUsageViewModel& model_;
};

} // namespace sorvel::diskusage
