/*
 * Draws the model's category segments as a strip and lists them in a legend of buttons beneath it.
 * Both parts read the segments and the focused category from the shared view model when they
 * paint, and both send clicks back through its clickSegment(). The model answers with signals:
 * changed segments rebuild the legend and lay it out again, while a changed focus only repaints.
 * Painting, hit testing and the accessible buttons each walk the same widths from segmentWidths()
 * with a gap of 1, so these three loops have to stay in step.
 */
#include "SorvelDiskUsageUI/Views/CategoryBarView.h"

#include <algorithm>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Text/ProgressFormatting.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"

namespace sorvel::diskusage {

using DiskUsageStyle::text;

namespace CategoryBar {

// One unit per segment is set aside for gaps and the rest is shared out by fraction. With a width
// of 403 and three segments, 400 is shared: fractions 0.5, 0.499 and 0.001 give 200, 199.6 and
// 0.4, and the last is raised to 2 so that it stays visible. Raised segments take nothing from the
// others, so the sum can exceed the width slightly.
std::vector<double> segmentWidths(const std::vector<CategorySegment>& segments, double width)
{
    const auto count = static_cast<double>(segments.size());
    std::vector<double> widths;
    widths.reserve(segments.size());
    for (const auto& segment : segments) {
        // The lower bound of 0 covers a strip narrower than its number of segments, where the
        // difference would turn negative.
        const double share = std::max(0.0, width - count) * segment.fraction;
        widths.push_back(segment.bytes > 0 ? std::max(share, 2.0) : 0.0);
    }
    return widths;
}

int legendColumns(int width)
{
    // n columns need n × 170 + (n − 1) × 8; adding one more spacing makes that n × 178, so a plain
    // division counts them. A width of 348 gives 356 / 178 = 2 columns, 347 gives 1. The result is
    // never below 1, so callers may divide by it.
    return std::max(1, (width + legendSpacing) / (legendColumnMinimum + legendSpacing));
}

QString tooltip(const CategorySegment& segment)
{
    return text(DiskUsageUILocalization::format(
        "bar.tooltip", {localizedName(segment.category), Format::bytes(segment.bytes), Format::percent(segment.fraction, 1)}));
}

QString legendFigures(const CategorySegment& segment)
{
    return text(Format::bytes(segment.bytes) + " \u00B7 " + ProgressFormatting::share(segment.fraction, 0.01));
}

// Free space takes a faint tone of the palette's text colour and so follows the theme; the other
// categories have fixed colours.
QColor color(FileCategory category, const QPalette& palette)
{
    return category == FileCategory::free ? DiskUsageStyle::quaternary(palette) : DiskUsageStyle::categoryColor(category);
}

} // namespace CategoryBar

namespace {

// Null when the category has no segment at present, which callers must check. They use the pointer
// at once and do not keep it across model changes.
const CategorySegment* segmentOf(const DiskUsageViewModel& model, FileCategory category)
{
    for (const auto& segment : model.segments()) {
        if (segment.category == category) {
            return &segment;
        }
    }
    return nullptr;
}

} // namespace

// ---- The bar

CategoryStrip::CategoryStrip(DiskUsageViewModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setFixedHeight(CategoryBar::barHeight);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    DrawnButtons::install();
}

QString CategoryStrip::drawnButtonsLabel() const
{
    return accessibleName();
}

std::vector<DrawnButton> CategoryStrip::drawnButtons()
{
    const auto& segments = model_.segments();
    const auto widths = CategoryBar::segmentWidths(segments, width());
    std::vector<DrawnButton> buttons;
    double x = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (widths[i] > 0) {
            // The key is the category's numeric value, which pressDrawnButton() compares against
            // when the press comes back. toAlignedRect() rounds outwards, so a narrow segment
            // keeps a whole-pixel area.
            buttons.push_back({static_cast<std::uint64_t>(segments[i].category),
                               CategoryBar::tooltip(segments[i]),
                               QRectF(x, 0, widths[i], height()).toAlignedRect()});
        }
        // The gap is added after a segment of zero width too, exactly as in painting and hit
        // testing; skipping it here alone would shift the later buttons off their segments.
        x += widths[i] + 1;
    }
    return buttons;
}

// Looks the key up among the current segments and does not cast it back, so a key whose segment
// has since gone does nothing. Returning right after the click also keeps the loop from going on
// over a list the click may have changed.
void CategoryStrip::pressDrawnButton(std::uint64_t key)
{
    for (const auto& segment : model_.segments()) {
        if (static_cast<std::uint64_t>(segment.category) == key) {
            model_.clickSegment(segment.category);
            return;
        }
    }
}

QSize CategoryStrip::sizeHint() const
{
    return {400, CategoryBar::barHeight};
}

// Only x counts. Each segment includes its left edge and excludes its right one: with widths 300
// and 100, x = 299.5 hits the first, 300.5 falls in the gap and gives nothing, and 301 hits the
// second. A segment of zero width can't be hit.
std::optional<FileCategory> CategoryStrip::segmentAt(QPointF point) const
{
    const auto& segments = model_.segments();
    const auto widths = CategoryBar::segmentWidths(segments, width());
    double x = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (point.x() >= x && point.x() < x + widths[i]) {
            return segments[i].category;
        }
        x += widths[i] + 1;
    }
    return std::nullopt;
}

void CategoryStrip::paintEvent(QPaintEvent*)
{
    const auto& segments = model_.segments();
    if (segments.empty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    // The clip rounds the ends of the whole bar, so segments can be filled as plain rectangles.
    painter.setClipPath(clip);
    const auto widths = CategoryBar::segmentWidths(segments, width());
    const auto focused = model_.focusedCategory();
    double x = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const QRectF area(x, 0, widths[i], height());
        painter.fillRect(area, CategoryBar::color(segments[i].category, palette()));
        if (focused == segments[i].category) {
            painter.setPen(QPen(DiskUsageStyle::primary(palette()), 2));
            painter.setBrush(Qt::NoBrush);
            // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the border
            // inside its own segment.
            painter.drawRect(area.adjusted(1, 1, -1, -1));
        }
        x += widths[i] + 1;
    }
}

void CategoryStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (auto category = segmentAt(event->position())) {
        model_.clickSegment(*category);
    }
}

bool CategoryStrip::event(QEvent* event)
{
    // The tooltip depends on where in the strip the pointer rests, so it is chosen here and not
    // set once for the widget. Over a gap an open tooltip is hidden, and the event counts as
    // handled in both cases.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto category = segmentAt(help->pos());
        const CategorySegment* segment = category ? segmentOf(model_, *category) : nullptr;
        if (segment != nullptr) {
            QToolTip::showText(help->globalPos(), CategoryBar::tooltip(*segment), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- The legend

LegendEntry::LegendEntry(DiskUsageViewModel& model, FileCategory category, QWidget* parent)
    : QAbstractButton(parent), model_(model), category_(category)
{
    setFont(DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Free space is nowhere in the tree: its entry only shows it.
    setEnabled(category != FileCategory::free);
    // These texts are set once, while paintEvent() reads the figures afresh. They stay current
    // because rebuildLegend() makes new entries whenever the segments change.
    if (const CategorySegment* segment = segmentOf(model_, category_)) {
        setToolTip(CategoryBar::tooltip(*segment));
        setAccessibleName(CategoryBar::tooltip(*segment));
    }
    // A disabled button emits no clicked signal, so the entry for free space never reaches the
    // model.
    connect(this, &QAbstractButton::clicked, this, [this] { model_.clickSegment(category_); });
}

QSize LegendEntry::sizeHint() const
{
    return {CategoryBar::legendColumnMinimum, std::max(14, fontMetrics().height() + 2)};
}

void LegendEntry::paintEvent(QPaintEvent*)
{
    const CategorySegment* segment = segmentOf(model_, category_);
    // An entry replaced by rebuildLegend() lives on until the event loop deletes it, and its
    // category may already be gone from the model.
    if (segment == nullptr) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const QRectF swatch(0, (height() - 11) / 2.0, 11, 11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CategoryBar::color(category_, palette()));
    painter.drawRoundedRect(swatch, 3, 3);
    QFont nameFont = font();
    nameFont.setWeight(model_.focusedCategory() == category_ ? QFont::DemiBold : QFont::Normal);
    painter.setFont(nameFont);
    painter.setPen(DiskUsageStyle::primary(palette()));
    const QString name = DiskUsageStyle::text(localizedName(category_));
    const int nameX = 11 + 6;
    painter.drawText(QRect(nameX, 0, width() - nameX, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    // Measured with the name's own font, because the heavier weight of a focused entry widens the
    // name and pushes the figures to the right.
    const int figuresX = nameX + QFontMetrics(nameFont).horizontalAdvance(name) + 6;
    painter.setFont(DiskUsageStyle::monospacedDigits(font()));
    painter.setPen(DiskUsageStyle::secondary(palette()));
    // The figures get what the name leaves over and are shortened with an ellipsis; the bound of 0
    // covers a name that fills the entry.
    painter.drawText(QRect(figuresX, 0, std::max(0, width() - figuresX), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(CategoryBar::legendFigures(*segment), Qt::ElideRight,
                                              std::max(0, width() - figuresX)));
}

// ---- The view

CategoryBarView::CategoryBarView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), strip_(new CategoryStrip(model, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&model_, &DiskUsageViewModel::segmentsChanged, this, &CategoryBarView::rebuildLegend);
    // Focus alters only the border in the strip and the weight of the names, so repainting is
    // enough and the entries stay in place.
    connect(&model_, &DiskUsageViewModel::focusChanged, this, [this] {
        strip_->update();
        for (auto* entry : entries_) {
            entry->update();
        }
    });
    rebuildLegend();
}

void CategoryBarView::rebuildLegend()
{
    for (auto* entry : entries_) {
        // Deletion is deferred because the rebuild may be running inside a click on one of these
        // very entries, and deleting the sender at that point would pull it away under its own
        // signal.
        entry->deleteLater();
    }
    entries_.clear();
    for (const auto& segment : model_.segments()) {
        auto* entry = new LegendEntry(model_, segment.category, this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        entry->show();
        entries_.push_back(entry);
    }
    strip_->update();
    placeLegend();
    updateGeometry();
}

// Rows are rounded up. Ten entries at a width of 600 make 3 columns and (10 + 2) / 3 = 4 rows;
// with rows 14 high that is 22 + 6 + 4 × 14 + 3 × 4 = 96. Without entries only the bar's height
// remains. The 6 and the 4 must match those in placeLegend().
int CategoryBarView::heightForWidth(int width) const
{
    const int columns = CategoryBar::legendColumns(width);
    const int rows = entries_.empty() ? 0 : (static_cast<int>(entries_.size()) + columns - 1) / columns;
    const int rowHeight = entries_.empty() ? 0 : entries_.front()->sizeHint().height();
    return CategoryBar::barHeight + (rows > 0 ? 6 + rows * rowHeight + (rows - 1) * 4 : 0);
}

QSize CategoryBarView::sizeHint() const
{
    return {600, heightForWidth(600)};
}

void CategoryBarView::resizeEvent(QResizeEvent*)
{
    placeLegend();
}

void CategoryBarView::placeLegend()
{
    strip_->setGeometry(0, 0, width(), CategoryBar::barHeight);
    const int columns = CategoryBar::legendColumns(width());
    // The gaps come off first and the rest is divided evenly: 600 with 3 columns gives (600 − 16)
    // / 3 = 194. A remainder of the division stays empty at the right.
    const int columnWidth = (width() - (columns - 1) * CategoryBar::legendSpacing) / columns;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        const int rowHeight = entries_[i]->sizeHint().height();
        entries_[i]->setGeometry(column * (columnWidth + CategoryBar::legendSpacing),
                                 CategoryBar::barHeight + 6 + row * (rowHeight + 4), columnWidth, rowHeight);
    }
    // A new width can change the number of rows, so the layout is asked to measure again, but only
    // while the height is off; once it fits, resizing makes no further request.
    if (heightForWidth(width()) != height()) {
        updateGeometry();
    }
}

} // namespace sorvel::diskusage
