// How the file list draws its cells: the name cell (icon, name truncated in the middle, tag dots at its
// end, and the field in which the name is edited in place) and the plain text cells of the other
// columns, in the secondary text colour.
#pragma once

#include <optional>

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

#include "Sorvel/FileList/TagDots.h"
#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

class FileListModel;

// The text colour of secondary information: the palette's text, faded.
QColor secondaryTextColor(const QPalette& palette);

class FileNameDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 22;
    static constexpr int rowSpacing = 2;
    static constexpr int iconSize = 16;
    static constexpr qreal tagDiameter = 9;

    explicit FileNameDelegate(const FileListModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The list sets the text and its selection itself, and commits through its host.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    // Within a cell's rectangle: where the icon is, and where the name's text is drawn (as wide as the
    // text, at most as wide as the room it has).
    QRect iconRect(const QRect& cell) const;
    QRect nameTextRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The field the last edit opened.
    QLineEdit* lastEditor() const { return lastEditor_; }
    void clearLastEditor() { lastEditor_ = nullptr; }

private:
    static std::optional<TagDots::Image> tagDots(const FileItem* item);
    // Room the tag dots take at the cell's end, with the gap before them.
    static qreal tagRoom(const std::optional<TagDots::Image>& dots);

    const FileListModel& rows_;
    mutable QPointer<QLineEdit> lastEditor_;
};

class FileTextDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width of a cell that shows `text` whole in the font of `metrics`.
    static int cellWidth(const QFontMetricsF& metrics, const QString& text);
};

} // namespace sorvel::app
