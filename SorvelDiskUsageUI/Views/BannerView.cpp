/*
 * Shows a notice made of an icon label and a stretching, word-wrapped text label, over a
 * background the widget paints itself. setContent() hands the labels their content and keeps the
 * symbol and tint, from which paintEvent() later derives the background.
 */
#include "SorvelDiskUsageUI/Views/BannerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/SymbolIcons.h"

namespace sorvel::diskusage {

BannerView::BannerView(QWidget* parent) : QWidget(parent), icon_(new QLabel(this)), text_(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    layout->addWidget(icon_);
    layout->addWidget(text_, 1);
    text_->setFont(DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::callout));
    text_->setWordWrap(true);
    setAccessibleName(QString());
}

void BannerView::setContent(const std::string& symbol, const QString& text, const QColor& tint)
{
    symbol_ = symbol;
    tint_ = tint;
    // The pixmap is made for the pixel ratio at this moment; a later change of ratio does not
    // redraw it until setContent() runs again.
    icon_->setPixmap(SymbolIcons::tinted(symbol, tint, 16, devicePixelRatioF()));
    text_->setText(text);
    setAccessibleName(text);
    // The labels repaint themselves, but the wash belongs to this widget and needs its own repaint
    // when the tint changes.
    update();
}

QString BannerView::text() const
{
    return text_->text();
}

void BannerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Works on a copy, so tint() keeps returning the colour at its full strength.
    QColor wash = tint_;
    wash.setAlphaF(0.08f);
    painter.fillRect(rect(), wash);
}

} // namespace sorvel::diskusage
