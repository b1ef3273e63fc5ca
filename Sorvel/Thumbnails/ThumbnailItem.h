// One tile of the thumbnail grid: its size and the places of its parts for a thumbnail size, and the
// delegate that draws it (the selection box, the thumbnail or icon, the name on at most two lines, the
// tag dots) and opens its name for editing. A tile shows the item's icon at once and its thumbnail once
// the icon provider has one; nothing is attached to a tile, so a tile drawn for another item never shows
// an earlier item's thumbnail. Main thread only.
#pragma once

#include <functional>

#include <QCache>
#include <QLineEdit>
#include <QFont>
#include <QMargins>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QStyledItemDelegate>


namespace sorvel::app {

class ThumbnailGridModel;

namespace ThumbnailItem {

inline constexpr const char* identifier = "ThumbnailItem";
inline constexpr int labelPixels = 11;
inline constexpr qreal tagDiameter = 9;

// The thumbnail edge the grid uses: "views.thumbnailSize" clamped to 48…256; a value that is no
// number gives 256.
double thumbnailSize();
// A tile is (s + 24) × (s + 50) points.
QSize tileSize(double thumbnailSize);
// The grid lays out cells: a tile with half the gaps between tiles round it (10 points between tiles
// side by side, 14 between lines).
inline constexpr QMargins cellPadding{5, 7, 5, 7};
QSize cellSize(double thumbnailSize);
// The tile inside a cell the grid placed.
QRect tileIn(const QRect& cell, double thumbnailSize);

struct Layout {
    QRect selectionBox;
    QRect thumb;
    QRect label;
    QRect tags;
};
// The image a square 4 points inside the tile's top, the selection box round it with 4 points to spare,
// the name 6 points under the image and 2 points in from the sides, the tag dots 1 point under the name.
Layout layout(const QRect& tile, int labelHeight, QSizeF tagsSize);
QFont labelFont(const QFont& base);
// The name on one line when it fits, else wrapped onto two with the rest cut in the middle.
QStringList labelLines(const QString& text, int width, const QFont& font);

} // namespace ThumbnailItem

class ThumbnailItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ThumbnailItemDelegate(const ThumbnailGridModel& rows, QObject* parent = nullptr);

    void setThumbnailSize(double size) { size_ = size; }
    double thumbnailSize() const { return size_; }
    QSize tileSize() const { return ThumbnailItem::tileSize(size_); }
    QRect tileIn(const QRect& cell) const { return ThumbnailItem::tileIn(cell, size_); }
    // The parts of the tile at `tile` for that row.
    ThumbnailItem::Layout layout(const QRect& tile, const QModelIndex& index, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The controller sets the text and its selection itself, and commits through its host.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    QLineEdit* lastEditor() const { return lastEditor_; }
    void clearLastEditor() { lastEditor_ = nullptr; }

    // A thumbnail the grid asked for arrived: the grid draws its tiles again.
    std::function<void()> onThumbnailArrived;

private:
    const QStringList& lines(const QString& text, int width, const QFont& font) const;

    const ThumbnailGridModel& rows_;
    double size_ = 96;
    mutable QPointer<QLineEdit> lastEditor_;
    // The tile whose name field is open: its name is not drawn under the field.
    mutable QPersistentModelIndex editing_;
    mutable QCache<QString, QStringList> lines_{4000};
    mutable QFont linesFont_;
};

} // namespace sorvel::app
