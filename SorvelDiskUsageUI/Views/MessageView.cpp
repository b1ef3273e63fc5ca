/*
 * Stacks a tinted symbol, a title and a wrapped message in one column, held in the vertical middle
 * by equal stretches above and below. The constructor lays out and styles empty labels, and
 * setContent fills them together. The labels then hold the title and message that the getters
 * return.
 */
#include "SorvelDiskUsageUI/Views/MessageView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/SymbolIcons.h"

namespace sorvel::diskusage {

MessageView::MessageView(QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(this)), message_(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->addStretch(1);
    for (QLabel* label : {icon_, title_, message_}) {
        label->setAlignment(Qt::AlignCenter);
    }
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    // A wrapped label gets its height for the width it is given only without an alignment of its own:
    // the row around it centres it instead.
    auto* messageRow = new QHBoxLayout;
    // The message outweighs the stretches 100 to 1 until it meets its maximum width of 440, and
    // the rest is split evenly: of 720 points it leaves 140 on each side.
    messageRow->addStretch(1);
    messageRow->addWidget(message_, 100);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);
    layout->addStretch(1);
    title_->setFont(DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::title2, QFont::DemiBold));
    message_->setWordWrap(true);
    message_->setMaximumWidth(440);
    QPalette secondary = message_->palette();
    secondary.setColor(QPalette::WindowText, DiskUsageStyle::secondary(palette()));
    message_->setPalette(secondary);
}

void MessageView::setContent(const std::string& symbol, const QString& title, const QString& message)
{
    // The name is kept beside the label because the pixmap cannot give it back.
    symbol_ = symbol;
    icon_->setPixmap(SymbolIcons::tinted(symbol, DiskUsageStyle::secondary(palette()), 44, devicePixelRatioF()));
    title_->setText(title);
    message_->setText(message);
}

QString MessageView::title() const
{
    return title_->text();
}

QString MessageView::message() const
{
    return message_->text();
}

} // namespace sorvel::diskusage
