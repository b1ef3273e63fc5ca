/*
 * Lists the top growers of the model's diff and rebuilds the rows whenever the diff changes. A
 * GrowthRow prepares its strings once, cleaned for display, and paints them as a name over its
 * folder with the delta at the right. A click goes the other way, handing the entry's uncleaned
 * path to the model to reveal. With a diff but no growers, a message takes the place of the
 * scrolling list.
 */
#include "SorvelDiskUsageUI/Views/GrowthListView.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Text/ProgressFormatting.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"

namespace sorvel::diskusage {

using DiskUsageStyle::text;

GrowthRow::GrowthRow(const GrowthEntry& entry, QWidget* parent) : QAbstractButton(parent), path_(entry.path)
{
    const auto [name, folder] = nameAndParent(entry.path);
    name_ = DiskUsageStyle::text(DisplayText::cleaned(name));
    parent_ = DiskUsageStyle::text(DisplayText::cleaned(folder));
    delta_ = DiskUsageStyle::text(Format::byteDelta(entry.delta()));
    const QString shown = DiskUsageStyle::text(DisplayText::cleaned(entry.path));
    setToolTip(shown);
    setAccessibleName(shown + QStringLiteral(", ") + delta_);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The folder is cut from a copy without trailing slashes: "/a/b/" is trimmed to "/a/b" and gives
// "/a", "/a" gives "/", and "b" gives an empty string. The size test keeps the root's single
// slash.
std::pair<std::string, std::string> GrowthRow::nameAndParent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : slash == 0 ? "/" : trimmed.substr(0, slash);
    const std::string_view last = PathText::lastComponent(path);
    // With no last component the whole path serves as the name, so a row is not left blank for it.
    return {last.empty() ? path : std::string(last), parent};
}

QSize GrowthRow::sizeHint() const
{
    const QFont caption2 = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption2);
    // Must match paintEvent(): the name line, 1 pixel, the folder line, and 4 pixels of margin
    // above and below. Line heights of 16 and 12 give 16 + 1 + 12 + 8 = 37.
    return {200, fontMetrics().height() + 1 + QFontMetrics(caption2).height() + 8};
}

void GrowthRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (underMouse() || isDown()) {
        QColor hover = DiskUsageStyle::quaternary(palette());
        hover.setAlphaF(isDown() ? 0.12f : 0.06f);
        painter.fillRect(rect(), hover);
    }
    const QRect area = rect().adjusted(10, 4, -10, -4);
    const QFont figures = DiskUsageStyle::monospacedDigits(font());
    const int deltaWidth = QFontMetrics(figures).horizontalAdvance(delta_);
    painter.setFont(figures);
    painter.setPen(DiskUsageStyle::red());
    painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, delta_);
    // The delta is drawn whole and the texts get what is left: a row 300 wide has an area of 280,
    // and a delta of 60 leaves 280 - 60 - 8 = 212. The lower limit of 0 covers rows too narrow for
    // the delta.
    const int textWidth = std::max(0, area.width() - deltaWidth - 8);
    painter.setFont(font());
    painter.setPen(DiskUsageStyle::primary(palette()));
    const int nameHeight = fontMetrics().height();
    painter.drawText(QRect(area.left(), area.top(), textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(name_, Qt::ElideRight, textWidth));
    const QFont caption2 = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption2);
    painter.setFont(caption2);
    painter.setPen(DiskUsageStyle::secondary(palette()));
    painter.drawText(QRect(area.left(), area.top() + nameHeight + 1, textWidth, QFontMetrics(caption2).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(caption2).elidedText(parent_, Qt::ElideMiddle, textWidth));
}

GrowthListView::GrowthListView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), title_(new QLabel(this)), empty_(new QLabel(this)), scroll_(new QScrollArea(this)),
      list_(new QWidget(scroll_)), listLayout_(new QVBoxLayout(list_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_->setFont(DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::headline));
    title_->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(title_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    layout->addWidget(line);
    empty_->setText(text(DiskUsageUILocalization::string("growth.empty")));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    QPalette secondary = empty_->palette();
    secondary.setColor(QPalette::WindowText, DiskUsageStyle::secondary(palette()));
    empty_->setPalette(secondary);
    layout->addWidget(empty_, 1);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // This stretch stays last, because rows are inserted ahead of it, and it holds a short list at
    // the top.
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    connect(&model_, &DiskUsageViewModel::diffChanged, this, &GrowthListView::refresh);
    refresh();
}

void GrowthListView::refresh()
{
    for (auto* row : rows_) {
        // Deferred, so a row is not destroyed inside its own click if that leads to a rebuild.
        // Until the event loop deletes them, the old rows remain in the layout behind the new
        // ones.
        row->deleteLater();
    }
    rows_.clear();
    const SnapshotDiff* diff = model_.diff();
    if (diff == nullptr) {
        title_->clear();
        // empty_ and scroll_ are left as they were; ResultView hides this whole view when there is
        // no diff.
        return;
    }
    title_->setText(text(DiskUsageUILocalization::format("growth.title", {ProgressFormatting::dateText(diff->previousDate())})));
    const bool none = diff->topGrowers().empty();
    empty_->setVisible(none);
    scroll_->setVisible(!none);
    for (const auto& entry : diff->topGrowers()) {
        auto* row = new GrowthRow(entry, list_);
        // rows_ was emptied above, so its size counts the new rows: they go in at 0, 1, 2 and keep
        // the diff's order.
        listLayout_->insertWidget(static_cast<int>(rows_.size()), row);
        // The path is copied into the lambda because entry lasts for one pass of the loop, while
        // the click comes later.
        connect(row, &QAbstractButton::clicked, this, [this, path = entry.path] { model_.revealPath(path); });
        rows_.push_back(row);
    }
}

} // namespace sorvel::diskusage
