#include "Sorvel/Issues/BannerStackView.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/Issues/IssueStyle.h"
#include "Sorvel/Pane/PaneProblemView.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Window/ThemedIcon.h"

namespace sorvel::app {

BannerRow::BannerRow(const ErrorCenter::Banner& banner, std::function<void()> onClose, QWidget* parent)
    : QFrame(parent), banner_(banner), onClose_(std::move(onClose))
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignTop);
    row->addWidget(icon_, 0, Qt::AlignTop);
    column_ = new QWidget(this);
    row->addWidget(column_, 1);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIcon(themed({"window-close", "window-close-symbolic"}, QStyle::SP_TitleBarCloseButton));
    close_->setToolTip(L("Dismiss"));
    close_->setAccessibleName(L("Dismiss"));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onClose_) {
            onClose_();
        }
    });
    row->addWidget(close_, 0, Qt::AlignTop);
    rebuild();
}

void BannerRow::setBanner(const ErrorCenter::Banner& banner)
{
    banner_ = banner;
    rebuild();
}

void BannerRow::rebuild()
{
    auto size = QFontMetrics(font()).height() * 5 / 4;
    icon_->setPixmap(kindIcon(banner_.kind).pixmap(size, size));
    // The column is made anew: a full explanation may bring other remedies than the quick one had.
    for (auto* child : column_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    delete column_->layout();
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* title = addLabel(*column, banner_.title, false);
    auto titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    if (banner_.problem) {
        addExplained(*column, *banner_.problem);
    } else {
        addPlain(*column);
    }
    update();
}

QLabel* BannerRow::addLabel(QVBoxLayout& column, const QString& text, bool selectable)
{
    auto* label = new QLabel(text, column_);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    column.addWidget(label);
    return label;
}

void BannerRow::addPlain(QVBoxLayout& column)
{
    tint(*addLabel(column, banner_.message, true), 0.7);
    if (banner_.actions.empty()) {
        return;
    }
    column.addSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (const auto& action : banner_.actions) {
        auto* button = smallButton(action.title, column_);
        connect(button, &QPushButton::clicked, this, [this, handler = action.handler] {
            // The handler may dismiss banners itself, this card included; its close comes after it.
            auto close = onClose_;
            if (handler) {
                handler();
            }
            if (close) {
                close();
            }
        });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column.addLayout(buttons);
}

void BannerRow::addExplained(QVBoxLayout& column, const ExplainedIssue& problem)
{
    const auto& shown = problem.shown();
    auto* heading = addLabel(column, QString::fromStdString(shown.title), false);
    auto headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    tint(*addLabel(column, QString::fromStdString(shown.explanation), true), 0.7);
    if (shown.suggestion) {
        addLabel(column, L("Solution: %@", *shown.suggestion), false);
    }
    if (showDetail_) {
        auto* technical = addLabel(column, QString::fromStdString(shown.technical), true);
        auto mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(font().pointSizeF() * 0.85);
        technical->setFont(mono);
        tint(*technical, 0.5);
    }
    column.addSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Remedies need the part of the program that carries them out; without it only Details is offered.
    if (PaneProblemView::remedyPerformer()) {
        for (const auto& action : shown.actions) {
            auto* button = smallButton(QString::fromStdString(action.localizedTitle()), column_);
            connect(button, &QPushButton::clicked, this, [action, problem] {
                if (auto& perform = PaneProblemView::remedyPerformer()) {
                    // The banner stays, and the button can be pressed again.
                    perform(action, problem, [](bool) {});
                }
            });
            buttons->addWidget(button);
        }
    }
    auto* details = smallButton(showDetail_ ? L("Hide Details") : L("Details"), column_);
    // A link: no frame and no padding, so that it lines up with the text above it.
    details->setFlat(true);
    details->setCursor(Qt::PointingHandCursor);
    details->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0px; color: palette(link); }"));
    connect(details, &QPushButton::clicked, this, [this] {
        showDetail_ = !showDetail_;
        // Rebuilt after the click has been handled: the button that was clicked goes with the column.
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    buttons->addWidget(details);
    buttons->addStretch(1);
    column.addLayout(buttons);
}

QStringList BannerRow::shownTexts() const
{
    QStringList texts;
    for (auto* label : column_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        texts << label->text();
    }
    return texts;
}

QStringList BannerRow::buttonTitles() const
{
    QStringList titles;
    for (auto* button : column_->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        titles << button->text();
    }
    return titles;
}

QPushButton* BannerRow::button(const QString& title) const
{
    for (auto* button : column_->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

void BannerRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    auto background = palette().color(QPalette::Window);
    background.setAlphaF(0.96);
    painter.fillPath(card, background);
    auto border = kindColor(banner_.kind, palette());
    border.setAlphaF(0.35);
    painter.setPen(QPen(border, 1));
    painter.drawPath(card);
}

BannerStackView::BannerStackView(ErrorCenter& center, QWidget* parent) : QWidget(parent), center_(center)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(sideInset, topInset, sideInset, 0);
    layout_->setSpacing(spacing);
    connect(&center_, &ErrorCenter::bannersChanged, this, &BannerStackView::sync);
    connect(&center_, &ErrorCenter::bannerChanged, this, &BannerStackView::sync);
    sync();
}

std::vector<BannerRow*> BannerStackView::rows() const
{
    std::vector<BannerRow*> shown;
    for (int i = 0; i < layout_->count(); ++i) {
        if (auto* row = qobject_cast<BannerRow*>(layout_->itemAt(i)->widget())) {
            shown.push_back(row);
        }
    }
    return shown;
}

void BannerStackView::sync()
{
    std::map<QUuid, QPointer<BannerRow>> kept;
    for (const auto& banner : center_.banners()) {
        auto found = rows_.find(banner.id);
        if (found != rows_.end() && found->second) {
            auto* row = found->second.data();
            // A banner that keeps its identifier keeps its card.
            if (!(row->banner().problem == banner.problem) || row->banner().title != banner.title ||
                row->banner().message != banner.message) {
                row->setBanner(banner);
            }
            kept[banner.id] = row;
            rows_.erase(found);
            continue;
        }
        auto id = banner.id;
        QPointer<ErrorCenter> center(&center_);
        kept[id] = new BannerRow(
            banner,
            [center, id] {
                if (center) {
                    center->dismiss(id);
                }
            },
            this);
    }
    for (auto& [id, row] : rows_) {
        if (row) {
            row->hide();
            row->deleteLater();
        }
    }
    rows_ = std::move(kept);
    while (layout_->count() > 0) {
        delete layout_->takeAt(0);
    }
    for (const auto& banner : center_.banners()) {
        auto* row = rows_[banner.id].data();
        layout_->addWidget(row);
        row->show();
    }
    setVisible(!center_.banners().empty());
    layout_->activate();
    emit contentChanged();
}

} // namespace sorvel::app
