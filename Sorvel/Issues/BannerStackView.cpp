/*
 * Shows the error center's banners as a column of cards that slide and fade in, shift and leave.
 * When the center reports a change, sync compares its list with the cards held by identifier:
 * known cards are updated in place, new ones are made, and the rest are handed to leave. place
 * then works out where the cards rest and stores that on each card as a property, which running
 * animations read at every step. A card rebuilds its text column when its banner or its detail
 * state changes. Leaving cards are kept apart from the ordered ones until their fade ends.
 */
#include "Sorvel/Issues/BannerStackView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEasingCurve>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Issues/IssueStyle.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/ThemedIcon.h"

namespace sorvel::app {

// A widget owns its graphics effect and deletes it when another is set, so a shadow replaced by a
// fade cannot be put back: animate asks for a new one here when the fade ends.
QGraphicsEffect* cardShadow(QWidget* card)
{
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 2);
    return shadow;
}

BannerRow::BannerRow(const ErrorCenter::Banner& banner, std::function<void()> onClose, QWidget* parent)
    : QFrame(parent), banner_(banner), onClose_(std::move(onClose))
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    setGraphicsEffect(cardShadow(this));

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

// The close callback and the open or closed state of the details survive, since only the banner is
// replaced before the rebuild.
void BannerRow::setBanner(const ErrorCenter::Banner& banner)
{
    banner_ = banner;
    rebuild();
}

// Destroys the column's widgets at once, buttons included, which is why the Details button queues
// it instead of calling it from its own click. The icon and the close button lie outside the
// column and stay.
void BannerRow::rebuild()
{
    auto size = QFontMetrics(font()).height() * 5 / 4;
    icon_->setPixmap(kindIcon(banner_.kind).pixmap(size, size));
    // The column is made anew: a full explanation may bring other remedies than the quick one had.
    for (auto* child : column_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    // A widget takes a new layout only when it has none. On the first build this deletes null,
    // which does nothing.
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
    addActions(*buttons);
    buttons->addStretch(1);
    column.addLayout(buttons);
}

void BannerRow::addActions(QHBoxLayout& buttons)
{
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
        buttons.addWidget(button);
    }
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
    // The banner's own buttons first (the remedy its text names), then the explanation's remedies,
    // which need the part of the program that carries them out; without it only Details follows.
    addActions(*buttons);
    if (IssueActionPerformer::remedyPerformer()) {
        for (const auto& action : shown.actions) {
            auto* button = smallButton(QString::fromStdString(action.localizedTitle()), column_);
            // Action and problem are captured by copy, as the problem passed in is part of
            // banner_, which a later setBanner replaces. The performer is looked up again at the
            // click, since it may be gone by then.
            connect(button, &QPushButton::clicked, this, [action, problem] {
                if (auto& perform = IssueActionPerformer::remedyPerformer()) {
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

// Reads the direct children of the column in the order they were added, so the title comes first
// and the icon's label, a child of the card itself, is left out.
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
    // The half-pixel inset puts the 1-wide border wholly inside the widget; on the bare rect its
    // outer half would be clipped.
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
    connect(&center_, &ErrorCenter::bannersChanged, this, &BannerStackView::sync);
    connect(&center_, &ErrorCenter::bannerChanged, this, &BannerStackView::sync);
    sync();
}

// The map is sorted by identifier, so the display order comes from order_. Cards already destroyed
// are skipped through their QPointer.
std::vector<BannerRow*> BannerStackView::rows() const
{
    std::vector<BannerRow*> shown;
    for (const auto& id : order_) {
        if (auto found = rows_.find(id); found != rows_.end() && found->second) {
            shown.push_back(found->second.data());
        }
    }
    return shown;
}

std::vector<BannerRow*> BannerStackView::leavingRows() const
{
    std::vector<BannerRow*> going;
    for (const auto& row : leaving_) {
        if (row) {
            going.push_back(row.data());
        }
    }
    return going;
}

// Easing curve for the motions: 0 maps to 0 and 1 to exactly 1, which cuts off what is left of the
// oscillation. In between the value can pass 1, so a card can overshoot and come back.
// springDamping has to stay below 1, as damped, which is divided by, would otherwise be zero or
// not a number.
double BannerStackView::spring(double progress)
{
    if (progress <= 0) {
        return 0;
    }
    if (progress >= 1) {
        return 1;
    }
    // A damped spring released at rest one unit away: x(t) = 1 − e^(−ζωt)(cos ω_d t + ζω/ω_d sin ω_d t).
    const double omega = 2 * std::numbers::pi / springResponse;
    const double decay = springDamping * omega;
    const double damped = omega * std::sqrt(1 - springDamping * springDamping);
    const double t = progress * springDurationMs / 1000.0;
    return 1 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

namespace {

constexpr const char* restingProperty = "sorvelBannerResting";
constexpr const char* motionName = "sorvelBannerMotion";

// Word-wrapped labels make the height depend on the width, so the size hint alone would not fit a
// narrow card.
int rowHeight(const QWidget& row, int width)
{
    return row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
}

// Moves a card from `from` to where it rests, fading from one opacity to another on the way; the
// resting place is read at every step, so a card whose neighbours change size while it moves still
// lands where it belongs. A fading card trades its shadow for the opacity until it rests.
QVariantAnimation* animate(BannerRow* row, QRect from, std::optional<std::pair<double, double>> fade)
{
    // One motion per card: the old one is deleted here and now, not on a later turn of the event
    // loop, so that two never write the same geometry and a search by name meets only the newer.
    if (auto* running = row->findChild<QVariantAnimation*>(QLatin1String(motionName))) {
        running->stop();
        delete running;
    }
    // A card caught mid-fade by a newer change fades the rest of the way in.
    if (auto* fading = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect()); fading && !fade) {
        fade = std::make_pair(fading->opacity(), 1.0);
    }
    auto* motion = new QVariantAnimation(row);
    motion->setObjectName(QLatin1String(motionName));
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    motion->setDuration(BannerStackView::springDurationMs);
    QEasingCurve curve;
    curve.setCustomType(&BannerStackView::spring);
    motion->setEasingCurve(curve);
    QGraphicsOpacityEffect* opacity = nullptr;
    if (fade) {
        // Setting this effect deletes the one before. The handler below can hold the plain pointer
        // because a later call deletes this motion before it replaces the effect.
        opacity = new QGraphicsOpacityEffect(row);
        opacity->setOpacity(fade->first);
        row->setGraphicsEffect(opacity);
    }
    QObject::connect(motion, &QVariantAnimation::valueChanged, row, [row, from, fade, opacity](const QVariant& value) {
        const double at = value.toDouble();
        const QRect to = row->property(restingProperty).toRect();
        // From 100 to 40, a value of 0.5 gives 70 and an overshoot of 1.1 gives 34. Only the
        // position is eased; the size is the final one from the first step. The same overshoot is
        // why the opacity is clamped.
        auto mix = [at](int a, int b) { return a + static_cast<int>(std::lround((b - a) * at)); };
        row->setGeometry(mix(from.x(), to.x()), mix(from.y(), to.y()), to.width(), to.height());
        if (fade && opacity != nullptr) {
            opacity->setOpacity(std::clamp(fade->first + (fade->second - fade->first) * at, 0.0, 1.0));
        }
    });
    QObject::connect(motion, &QVariantAnimation::finished, row, [row, fade] {
        row->setGeometry(row->property(restingProperty).toRect());
        if (fade) {
            row->setGraphicsEffect(cardShadow(row));
        }
        if (auto* stack = qobject_cast<BannerStackView*>(row->parentWidget())) {
            emit stack->contentChanged();
        }
    });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
    return motion;
}

} // namespace

QRect BannerStackView::restingGeometry(const BannerRow& row) const
{
    return row.property(restingProperty).toRect();
}

int BannerStackView::heightForWidth(int width) const
{
    const int inner = std::max(0, width - 2 * sideInset);
    int height = topInset;
    int count = 0;
    // Spacing goes between cards only: two cards of 60 and 40 need topInset + 60 + spacing + 40.
    for (auto* row : rows()) {
        height += (count++ > 0 ? spacing : 0) + rowHeight(*row, inner);
    }
    // Cards on their way keep the room they still take, so that none is cut off while it moves; the
    // stack shrinks once they have come to rest.
    for (const auto& going : {rows(), leavingRows()}) {
        for (auto* row : going) {
            // QRect::bottom() is the last row inside the rectangle, so a card at y 10 with height
            // 50 has bottom 59 and needs 60.
            height = std::max(height, row->geometry().bottom() + 1);
        }
    }
    return height;
}

QSize BannerStackView::sizeHint() const
{
    return {maximumWidth, heightForWidth(maximumWidth)};
}

void BannerStackView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without animation, resting cards jump, while a moving card only gets a new target, which its
    // motion reads at the next step.
    place(false, {});
}

bool BannerStackView::eventFilter(QObject* watched, QEvent* event)
{
    // A card that grew or shrank in place (its full explanation, its details) pushes the others at once.
    if (event->type() == QEvent::LayoutRequest && qobject_cast<BannerRow*>(watched) != nullptr) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                place(false, {});
                emit contentChanged();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Stacks the cards from the top and stores each resting place before a motion towards it starts.
// Entering cards slide down from their own height plus the spacing above it. When animated, cards
// out of place slide from where they are now. Other cards are set directly, unless a motion is
// already carrying them.
void BannerStackView::place(bool animated, const std::vector<BannerRow*>& entering)
{
    const int inner = std::max(0, width() - 2 * sideInset);
    int y = topInset;
    for (auto* row : rows()) {
        const QRect resting(sideInset, y, inner, rowHeight(*row, inner));
        y += resting.height() + spacing;
        const bool moving = row->findChild<QVariantAnimation*>(QLatin1String(motionName)) != nullptr;
        const QRect before = row->geometry();
        row->setProperty(restingProperty, resting);
        if (std::find(entering.begin(), entering.end(), row) != entering.end()) {
            const QRect above = resting.translated(0, -(resting.height() + spacing));
            row->setGeometry(above);
            animate(row, above, std::make_pair(0.0, 1.0));
        } else if (animated && before != resting) {
            animate(row, before, std::nullopt);
        } else if (!moving) {
            row->setGeometry(resting);
        }
    }
}

// Called for a card that sync is about to drop from rows_, so place no longer gives it a target.
// It is disabled against further clicks and moves up by its own height plus the spacing: with a
// spacing of 8, say, a card of height 60 at y 200 ends at 132.
void BannerStackView::leave(BannerRow* row)
{
    row->setEnabled(false);
    const QRect from = row->geometry();
    row->setProperty(restingProperty, from.translated(0, -(from.height() + spacing)));
    row->raise();
    leaving_.emplace_back(row);
    auto* motion = animate(row, from, std::make_pair(1.0, 0.0));
    QPointer<BannerStackView> self(this);
    // Runs after animate's own finished handler, which was connected first and puts the shadow
    // back; this one then hides the card. Deletion is deferred because the signal comes from an
    // animation the card owns.
    connect(motion, &QVariantAnimation::finished, row, [self, row] {
        row->hide();
        row->deleteLater();
        if (self) {
            std::erase_if(self->leaving_, [row](const QPointer<BannerRow>& going) { return going == row; });
            self->updateVisibility();
        }
    });
}

void BannerStackView::updateVisibility()
{
    // Leaving cards count too, or hiding the stack would cut short the fade of the last one.
    setVisible(!order_.empty() || !leavingRows().empty());
}

void BannerStackView::sync()
{
    std::vector<QUuid> order;
    std::map<QUuid, QPointer<BannerRow>> kept;
    std::vector<BannerRow*> entering;
    for (const auto& banner : center_.banners()) {
        order.push_back(banner.id);
        auto found = rows_.find(banner.id);
        if (found != rows_.end() && found->second) {
            auto* row = found->second.data();
            // A banner that keeps its identifier keeps its card.
            if (!(row->banner().problem == banner.problem) || row->banner().title != banner.title ||
                row->banner().message != banner.message) {
                row->setBanner(banner);
            }
            kept[banner.id] = row;
            // Taking matched cards out leaves in rows_ just those whose banners are gone, which
            // the loop further down sends away.
            rows_.erase(found);
            continue;
        }
        // The callback lives on after this loop and may outlive the center, so it holds a copy of
        // the identifier and a guarded pointer.
        auto id = banner.id;
        QPointer<ErrorCenter> center(&center_);
        auto* row = new BannerRow(
            banner,
            [center, id] {
                if (center) {
                    center->dismiss(id);
                }
            },
            this);
        row->installEventFilter(this);
        row->show();
        kept[id] = row;
        entering.push_back(row);
    }
    // Compared before order_ is replaced. When only texts changed, the cards are moved without
    // animation.
    const bool sequenceChanged = order != order_;
    for (auto& [id, row] : rows_) {
        if (row) {
            leave(row.data());
        }
    }
    rows_ = std::move(kept);
    order_ = std::move(order);
    // rows_ and order_ have to be replaced by now, as updateVisibility and place read them. The
    // signal comes last, so that a listener asking for the height gets the new layout.
    updateVisibility();
    place(sequenceChanged, entering);
    emit contentChanged();
}

} // namespace sorvel::app
