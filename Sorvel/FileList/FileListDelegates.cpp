// The file list's cells.
#include "Sorvel/FileList/FileListDelegates.h"

#include <cmath>

#include <QApplication>
#include <QCache>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStaticText>
#include <QStyleOptionFrame>
#include <QTextOption>
#include <QTreeView>

#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/TagDots.h"

namespace sorvel::app {

namespace {

constexpr int iconInset = 2;
constexpr int textGap = 5;
constexpr int tagsTrailing = 4;
constexpr int tagsGap = 4;
// Half of the 6 points between two cells, on each side of every cell.
constexpr int halfCellSpacing = 3;
// A text cell's text lies 2 points inside the cell.
constexpr int textInset = 2;

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

// The cell's own background: the selection, drawn as the style draws it. The row's alternating colour
// and its focus frame are the tree view's. Drawing the cell through the style's whole item control
// would lay its text out three times over, which is most of a frame in a folder that scrolls.
void drawPanel(QPainter* painter, const QStyleOptionViewItem& option)
{
    QStyleOptionViewItem panel = option;
    panel.state &= ~QStyle::State_HasFocus;
    styleOf(option)->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, option.widget);
}

// The cell texts laid out for the list's font, kept between frames. Laying a text out (shaping it) is
// the bulk of drawing a cell, and the texts of a column repeat: dates, sizes and kinds from row to
// row, and every shown name from one frame to the next while the list scrolls.
class CellTexts {
public:
    static constexpr int limit = 2000;

    const QStaticText& laidOut(const QString& text, const QFont& font)
    {
        if (font != font_) {
            texts_.clear();
            font_ = font;
        }
        if (const QStaticText* hit = texts_.object(text)) {
            return *hit;
        }
        auto* made = new QStaticText(text);
        made->setTextFormat(Qt::PlainText);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        made->setTextOption(option);
        made->prepare(QTransform(), font);
        texts_.insert(text, made);
        return *texts_.object(text);
    }

    static CellTexts& shared()
    {
        static CellTexts texts;
        return texts;
    }

private:
    QFont font_;
    QCache<QString, QStaticText> texts_{limit};
};

// One line of text in `room`, cut with an ellipsis only when it does not fit.
void drawLine(QPainter* painter, const QStyleOptionViewItem& option, const QRect& room, const QString& text,
              Qt::Alignment alignment, Qt::TextElideMode elide, const QColor& color)
{
    if (text.isEmpty() || room.width() <= 0) {
        return;
    }
    auto& texts = CellTexts::shared();
    const QStaticText* line = &texts.laidOut(text, option.font);
    if (line->size().width() > room.width()) {
        line = &texts.laidOut(option.fontMetrics.elidedText(text, elide, room.width()), option.font);
    }
    const QSizeF size = line->size();
    const qreal x = alignment.testFlag(Qt::AlignRight) ? room.right() + 1 - size.width() : room.left();
    const qreal y = room.top() + (room.height() - size.height()) / 2.0;
    painter->save();
    painter->setPen(color);
    painter->setFont(option.font);
    painter->drawStaticText(QPointF(x, y), *line);
    painter->restore();
}

QColor textColor(const QStyleOptionViewItem& option, bool secondary)
{
    if (option.state.testFlag(QStyle::State_Selected)) {
        return option.palette.color(option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive,
                                    QPalette::HighlightedText);
    }
    return secondary ? secondaryTextColor(option.palette) : option.palette.color(QPalette::Text);
}

// The width the view gave the name field, that of its cell; the field grows past it to hold its text.
constexpr const char* cellWidthProperty = "sorvelCellWidth";

// The right edge, in the viewport, of the column that reaches past `x` (the viewport's width past the
// last one): a field that grows into a column covers all of it, so that no cut text shows beside it.
int columnEndPast(const QWidget& viewport, int x)
{
    const auto* view = qobject_cast<const QTreeView*>(viewport.parentWidget());
    if (view == nullptr) {
        return x;
    }
    const QHeaderView* header = view->header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) {
            continue;
        }
        const int end = header->sectionViewportPosition(logical) + header->sectionSize(logical);
        if (end >= x) {
            return end;
        }
    }
    return viewport.width();
}

// Widens the field to its whole text, over the next columns up to the view's right edge, and never
// narrower than its cell: a name wider than the cell is not scrolled out of sight from its start.
void fitToText(QLineEdit& field)
{
    const int cellWidth = field.property(cellWidthProperty).toInt();
    if (cellWidth <= 0) {
        return;
    }
    // What the field's frame and margins take beside its text, as the style lays the field out.
    QStyleOptionFrame panel;
    panel.initFrom(&field);
    panel.rect = QRect(QPoint(0, 0), QSize(cellWidth, field.height()));
    panel.lineWidth =
        field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, &field) : 0;
    const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &panel, &field);
    const QMargins margins = field.textMargins();
    // QLineEdit keeps 2 pixels on either side of its text, and one for the cursor.
    constexpr int lineMargins = 2 * 2 + 1;
    const int needed = field.fontMetrics().horizontalAdvance(field.text()) + (cellWidth - contents.width()) +
                       margins.left() + margins.right() + lineMargins;
    const QWidget* area = field.parentWidget();
    if (needed <= cellWidth || area == nullptr) {
        field.resize(cellWidth, field.height());
        return;
    }
    const int right = std::min(columnEndPast(*area, field.x() + needed), area->width());
    field.resize(std::max(cellWidth, right - field.x()), field.height());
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

std::optional<TagDots::Image> FileNameDelegate::tagDots(const FileItem* item)
{
    return item != nullptr && !item->tags.empty() ? TagDots::image(item->tags, tagDiameter) : std::nullopt;
}

qreal FileNameDelegate::tagRoom(const std::optional<TagDots::Image>& dots)
{
    return (dots ? dots->size.width() + tagsTrailing + tagsGap : tagsTrailing) + halfCellSpacing;
}

QRect FileNameDelegate::nameTextRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    const int left = iconRect(cell).right() + 1 + textGap;
    const int room = std::max(0, cell.right() + 1 - static_cast<int>(std::ceil(tagRoom(tagDots(rows_.item(index))))) - left);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int natural = static_cast<int>(std::ceil(CellTexts::shared().laidOut(text, option.font).size().width()));
    const int height = option.fontMetrics.height();
    return {left, cell.top() + (cell.height() - height) / 2, std::min(natural, room), height};
}

void FileNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    drawPanel(painter, option);
    const FileItem* item = rows_.item(index);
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
    const auto dots = tagDots(item);
    const int room = std::max(0, cell.right() + 1 - static_cast<int>(std::ceil(tagRoom(dots))) - left);
    drawLine(painter, option, QRect(left, cell.top(), room, cell.height()), index.data(Qt::DisplayRole).toString(),
             Qt::AlignLeft, Qt::ElideMiddle, textColor(option, item->isHidden));

    if (dots) {
        QPointF origin(cell.right() + 1 - tagsTrailing - halfCellSpacing - dots->size.width(),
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
    connect(editor, &QLineEdit::textChanged, editor, [editor] { fitToText(*editor); });
    lastEditor_ = editor;
    return editor;
}

void FileNameDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    const QRect cell = option.rect;
    const int left = iconRect(cell).right() + 1 + textGap - 3;
    const int width = std::max(40, cell.right() - tagsTrailing - halfCellSpacing - left);
    editor->setProperty(cellWidthProperty, width);
    editor->setGeometry(left, cell.top() + 1, width, cell.height() - 2);
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        fitToText(*field);
    }
}

void FileTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    drawPanel(painter, option);
    const QRect room = option.rect.adjusted(halfCellSpacing + textInset, 0, -(halfCellSpacing + textInset), 0);
    const auto alignment = static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
    drawLine(painter, option, room, index.data(Qt::DisplayRole).toString(), alignment ? alignment : Qt::AlignLeft,
             Qt::ElideRight, textColor(option, true));
}

int FileTextDelegate::cellWidth(const QFontMetricsF& metrics, const QString& text)
{
    return static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 2 * (halfCellSpacing + textInset);
}

QSize FileTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width(), FileNameDelegate::rowHeight + FileNameDelegate::rowSpacing};
}

} // namespace sorvel::app
