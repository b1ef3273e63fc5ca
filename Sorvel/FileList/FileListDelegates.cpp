// The file list's cells.
#include "Sorvel/FileList/FileListDelegates.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>

#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/TagDots.h"

namespace sorvel::app {

namespace {

constexpr int iconInset = 2;
constexpr int textGap = 5;
constexpr int tagsTrailing = 4;
constexpr int tagsGap = 4;

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

} // namespace

QColor secondaryTextColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.6);
    return color;
}

FileNameDelegate::FileNameDelegate(const FileListModel& rows, QObject* parent) : QStyledItemDelegate(parent), rows_(rows)
{
}

QRect FileNameDelegate::iconRect(const QRect& cell) const
{
    return {cell.left() + iconInset, cell.top() + (cell.height() - iconSize) / 2, iconSize, iconSize};
}

qreal FileNameDelegate::tagRoom(const QModelIndex& index) const
{
    const FileItem* item = rows_.item(index);
    auto dots = item != nullptr ? TagDots::image(item->tags, tagDiameter) : std::nullopt;
    return dots ? dots->size.width() + tagsTrailing + tagsGap : tagsTrailing;
}

QRect FileNameDelegate::nameTextRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    const int left = iconRect(cell).right() + 1 + textGap;
    const int room = std::max(0, cell.right() + 1 - static_cast<int>(std::ceil(tagRoom(index))) - left);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int natural = option.fontMetrics.horizontalAdvance(text);
    const int height = option.fontMetrics.height();
    return {left, cell.top() + (cell.height() - height) / 2, std::min(natural, room), height};
}

void FileNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const FileItem* item = rows_.item(index);
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    const QString name = panel.text;
    panel.text.clear();
    panel.icon = QIcon();
    panel.features &= ~QStyleOptionViewItem::HasDecoration;
    styleOf(option)->drawControl(QStyle::CE_ItemViewItem, &panel, painter, option.widget);
    if (item == nullptr) {
        return;
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    if (item->isHidden) {
        painter->setOpacity(0.55);
    }
    IconProvider::shared().icon(*item).paint(painter, iconRect(option.rect), Qt::AlignCenter,
                                             selected ? QIcon::Selected : QIcon::Normal);
    painter->restore();

    const QRect cell = option.rect;
    const int left = iconRect(cell).right() + 1 + textGap;
    const int room = std::max(0, cell.right() + 1 - static_cast<int>(std::ceil(tagRoom(index))) - left);
    QColor textColor = selected ? option.palette.color(QPalette::HighlightedText)
                                : (item->isHidden ? secondaryTextColor(option.palette) : option.palette.color(QPalette::Text));
    painter->save();
    painter->setPen(textColor);
    painter->setFont(option.font);
    const QString shown = option.fontMetrics.elidedText(name, Qt::ElideMiddle, room);
    painter->drawText(QRect(left, cell.top(), room, cell.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter->restore();

    if (auto dots = TagDots::image(item->tags, tagDiameter)) {
        QPointF origin(cell.right() + 1 - tagsTrailing - dots->size.width(),
                       cell.top() + (cell.height() - dots->size.height()) / 2.0);
        QColor outline = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        dots->paint(*painter, origin, outline);
    }
}

QSize FileNameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + iconSize + textGap, rowHeight + rowSpacing};
}

QWidget* FileNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setFrame(true);
    lastEditor_ = editor;
    return editor;
}

void FileNameDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    const QRect cell = option.rect;
    const int left = iconRect(cell).right() + 1 + textGap - 3;
    editor->setGeometry(left, cell.top() + 1, std::max(40, cell.right() - tagsTrailing - left), cell.height() - 2);
}

void FileTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.textElideMode = Qt::ElideRight;
    cell.palette.setColor(QPalette::Text, secondaryTextColor(option.palette));
    styleOf(option)->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);
}

QSize FileTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width(), FileNameDelegate::rowHeight + FileNameDelegate::rowSpacing};
}

} // namespace sorvel::app
