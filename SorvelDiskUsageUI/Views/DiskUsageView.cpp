/*
 * Lays out the window's pages and keeps them in step with the model. The three classes that hold
 * the model work alike: the constructor builds the children, connects model signals to refresh()
 * and calls refresh() once for the state that already holds. refresh() reads the model afresh, so
 * the order in which signals arrive doesn't matter. DiskUsageView picks the page and ResultView
 * sets the banners on its own page, so a failure is reported by one or the other depending on
 * whether a result is held.
 */
#include "SorvelDiskUsageUI/Views/DiskUsageView.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Text/ProgressFormatting.h"
#include "SorvelDiskUsageUI/Views/BannerView.h"
#include "SorvelDiskUsageUI/Views/CategoryBarView.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/GrowthListView.h"
#include "SorvelDiskUsageUI/Views/MessageView.h"
#include "SorvelDiskUsageUI/Views/OutlinePaneView.h"
#include "SorvelDiskUsageUI/Views/ScanHeaderView.h"
#include "SorvelDiskUsageUI/Views/TreemapPaneView.h"

namespace sorvel::diskusage {

using DiskUsageStyle::text;
using Kind = DiskUsageViewModel::Phase::Kind;

namespace {

QString t(std::string_view key)
{
    return text(DiskUsageUILocalization::string(key));
}

// An indeterminate spinner: an arc that turns.
class Spinner : public QWidget {
public:
    // The arc moves 12 degrees every 40 ms, so 30 ticks, or 1.2 seconds, make a full turn.
    explicit Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this))
    {
        setFixedSize(32, 32);
        timer_->setInterval(40);
        connect(timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 12) % 360;
            update();
        });
    }

protected:
    // The timer runs just between show and hide, so a placeholder page hidden in the stack causes
    // no repaints. The angle is kept, and the turn resumes where it stopped.
    void showEvent(QShowEvent*) override { timer_->start(); }
    void hideEvent(QHideEvent*) override { timer_->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 3-pixel pen straddles the outline, so the inset keeps the stroke from being cut off at
        // the widget's edge.
        const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(DiskUsageStyle::quaternary(palette()), 3));
        painter.drawEllipse(area);
        painter.setPen(QPen(DiskUsageStyle::secondary(palette()), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counterclockwise, hence the factor 16 and
        // the minus sign that makes the arc turn clockwise. At angle_ 12 it starts at -192 and
        // spans 1600, which is 100 degrees.
        painter.drawArc(area, -angle_ * 16, 100 * 16);
    }

private:
    QTimer* timer_;
    int angle_ = 0;
};

} // namespace

// ---- Placeholder

ScanningPlaceholderView::ScanningPlaceholderView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), spinner_(new Spinner(this)), percent_(new QLabel(this)), details_(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(spinner_, 0, Qt::AlignHCenter);
    QFont big = font();
    big.setPixelSize(40);
    big.setWeight(QFont::DemiBold);
    percent_->setFont(DiskUsageStyle::monospacedDigits(big));
    percent_->setAlignment(Qt::AlignCenter);
    details_->setFont(DiskUsageStyle::monospacedDigits(font()));
    details_->setAlignment(Qt::AlignCenter);
    QPalette secondary = details_->palette();
    secondary.setColor(QPalette::WindowText, DiskUsageStyle::secondary(palette()));
    details_->setPalette(secondary);
    layout->addWidget(percent_, 0, Qt::AlignHCenter);
    layout->addWidget(details_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(&model_, &DiskUsageViewModel::progressChanged, this, &ScanningPlaceholderView::refresh);
    refresh();
}

void ScanningPlaceholderView::refresh()
{
    // Without progress both labels are hidden and the spinner stands alone, so their old text
    // needs no clearing.
    const auto& progress = model_.progress();
    percent_->setVisible(progress.has_value());
    details_->setVisible(progress.has_value());
    if (progress) {
        percent_->setText(text(ProgressFormatting::percentage(*progress)));
        details_->setText(text(ProgressFormatting::details(*progress)));
        setAccessibleName(percent_->text() + QStringLiteral(", ") + details_->text());
    }
}

// ---- Result

ResultView::ResultView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), failure_(new BannerView(this)), coverage_(new BannerView(this)),
      bar_(new CategoryBarView(model, this)), outline_(new OutlinePaneView(model, this)),
      right_(new QSplitter(Qt::Vertical, this)), treemap_(new TreemapPaneView(model, right_)),
      growth_(new GrowthListView(model, right_))
{
    // right_ has to stay declared ahead of treemap_ and growth_: members are initialised in
    // declaration order, and both take it as their parent.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(failure_);
    layout->addWidget(coverage_);
    auto* barArea = new QWidget(this);
    auto* barLayout = new QVBoxLayout(barArea);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->addWidget(bar_);
    layout->addWidget(barArea);
    layout->addWidget(DiskUsageStyle::divider(this));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outline_->setMinimumWidth(460);
    right_->setMinimumWidth(280);
    right_->setChildrenCollapsible(false);
    treemap_->setMinimumHeight(200);
    growth_->setMinimumHeight(120);
    growth_->setMaximumHeight(320);
    right_->addWidget(treemap_);
    right_->addWidget(growth_);
    // Spare height goes to the treemap; the growth list keeps the height it has, within its limits
    // of 120 and 320.
    right_->setStretchFactor(0, 1);
    right_->setStretchFactor(1, 0);
    right_->setSizes({400, 180});
    split->addWidget(outline_);
    split->addWidget(right_);
    // The stretch factors repeat the ratio of the starting sizes, 680 to 420, so widening the
    // window keeps the panes' proportions.
    split->setStretchFactor(0, 68);
    split->setStretchFactor(1, 42);
    split->setSizes({680, 420});
    layout->addWidget(split, 1);

    connect(&model_, &DiskUsageViewModel::phaseChanged, this, &ResultView::refresh);
    connect(&model_, &DiskUsageViewModel::resultChanged, this, &ResultView::refresh);
    connect(&model_, &DiskUsageViewModel::diffChanged, this, &ResultView::refresh);
    refresh();
}

void ResultView::refresh()
{
    const auto& phase = model_.phase();
    // This banner is for a failure while an earlier result is still held; without one,
    // DiskUsageView puts its error page in front instead.
    failure_->setVisible(phase.kind == Kind::failed);
    if (phase.kind == Kind::failed) {
        failure_->setContent("exclamationmark.triangle.fill", text(phase.message), DiskUsageStyle::red());
    }
    const ScanResult* result = model_.result();
    const std::int64_t unreadable = result != nullptr ? result->stats.unreadableCount : 0;
    // One banner serves both notices, and the partial one wins. A partial plan with an unreadable
    // count of 12 gives the amber text with 12 in it, and a count of 0 would still show it. A full
    // plan with 12 gives the notice in the secondary colour; a full plan with 0, or no result,
    // hides the banner.
    if (result != nullptr && result->plan.isPartial) {
        coverage_->setContent("lock.trianglebadge.exclamationmark",
                              text(DiskUsageUILocalization::format("banner.partial", {Format::count(unreadable)})),
                              DiskUsageStyle::amber());
        coverage_->setVisible(true);
    } else if (unreadable >= 1) {
        coverage_->setContent(
            "eye.slash",
            text(DiskUsageUILocalization::formatCounted("banner.unreadable", {Count{unreadable}})),
            DiskUsageStyle::secondary(palette()));
        coverage_->setVisible(true);
    } else {
        coverage_->setVisible(false);
    }
    // Once the list is hidden, the splitter gives its height to the treemap.
    growth_->setVisible(model_.diff() != nullptr);
}

// ---- Root

DiskUsageView::DiskUsageView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), header_(new ScanHeaderView(model, this)), content_(new QStackedWidget(this)),
      access_(new MessageView(content_)), error_(new MessageView(content_)), result_(new ResultView(model, content_)),
      placeholder_(new ScanningPlaceholderView(model, content_)), empty_(new MessageView(content_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(DiskUsageStyle::divider(this));
    layout->addWidget(content_, 1);
    // Pages are chosen by pointer, so their order carries no meaning. The stack makes the first
    // one current until the refresh() at the end of this constructor.
    for (QWidget* page : std::initializer_list<QWidget*>{access_, error_, result_, placeholder_, empty_}) {
        content_->addWidget(page);
    }
    setMinimumSize(820, 520);
    access_->setContent("lock.shield", t("access.title"), t("access.message"));
    empty_->setContent("internaldrive", t("empty.title"), t("empty.message"));

    connect(&model_, &DiskUsageViewModel::phaseChanged, this, &DiskUsageView::refresh);
    connect(&model_, &DiskUsageViewModel::resultChanged, this, &DiskUsageView::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            model_.reprobeFullDiskAccess();
        }
    });
    refresh();
}

// Derived from the page in front rather than from the model, so it reports what refresh() last
// chose.
DiskUsageView::Content DiskUsageView::content() const
{
    const QWidget* page = content_->currentWidget();
    if (page == access_) {
        return Content::access;
    }
    if (page == error_) {
        return Content::error;
    }
    if (page == result_) {
        return Content::result;
    }
    if (page == placeholder_) {
        return Content::scanning;
    }
    return Content::empty;
}

// Null while the result or the placeholder is in front, since neither is a MessageView; callers
// have to check.
MessageView* DiskUsageView::messageView() const
{
    auto* page = qobject_cast<MessageView*>(content_->currentWidget());
    return page;
}

// The order of the tests is the precedence. Missing access covers even a held result, and a
// failure gets the error page just when no result is held. A held result stays in front while a
// new scan runs, so the placeholder appears for a scan that has nothing older to show.
void DiskUsageView::refresh()
{
    const auto& phase = model_.phase();
    if (phase.kind == Kind::needsFullDiskAccess) {
        content_->setCurrentWidget(access_);
    } else if (phase.kind == Kind::failed && model_.result() == nullptr) {
        error_->setContent("exclamationmark.triangle", t("error.title"), text(phase.message));
        content_->setCurrentWidget(error_);
    } else if (model_.result() != nullptr) {
        content_->setCurrentWidget(result_);
    } else if (phase.kind == Kind::scanning) {
        content_->setCurrentWidget(placeholder_);
    } else {
        content_->setCurrentWidget(empty_);
    }
}

void DiskUsageView::volumesMountedOrUnmounted()
{
    model_.volumesChanged();
}

void DiskUsageView::showEvent(QShowEvent* event)
{
    // A widget can be shown many times, so both tests matter: volumes already listed are not
    // loaded again, and a load under way is not started twice. If a load ended with no volumes,
    // the next show tries again.
    QWidget::showEvent(event);
    if (model_.volumes().empty() && model_.phase().kind != Kind::loadingVolumes) {
        model_.loadVolumes();
    }
}

} // namespace sorvel::diskusage
