#include "Sorvel/Transfers/IssueListView.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/IssueActionHooks.h"
#include "Sorvel/Transfers/IssueRows.h"
#include "Sorvel/Transfers/TransferStyle.h"
#include "Sorvel/Transfers/WrappedLabel.h"
#include "SorvelBase/Format/Format.h"

namespace sorvel::app {

namespace {

// The header's chevron and warning triangle side by side.
QIcon headerIcon(bool expanded, const QColor& text)
{
    static QHash<QString, QIcon> made;
    const QString key = QStringLiteral("%1/%2").arg(expanded).arg(text.rgba());
    if (auto found = made.constFind(key); found != made.constEnd()) {
        return *found;
    }
    QPixmap pixmap(2 * 30, 2 * 14);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawPixmap(
        0, 2, symbolIcon(expanded ? Symbol::chevronDown : Symbol::chevronRight, text, 10).pixmap(10, 10));
    painter.drawPixmap(
        15, 0, symbolIcon(Symbol::exclamationTriangleFill, TransferColors::warning(), 14).pixmap(14, 14));
    painter.end();
    return *made.insert(key, QIcon(pixmap));
}

} // namespace

namespace {

int rowHeight(QWidget& row, int width)
{
    const int height = row.heightForWidth(width);
    return height >= 0 ? height : row.sizeHint().height();
}

} // namespace

// The rows one under another at the box's width, the overflow line last. They are placed here rather
// than by a layout: Qt lays out the layout of a shown widget's parent, and every layout above it, each
// time the widget shows, so a hundred rows shown one by one would lay the window out a hundred times.
// Here a row that shows, hides or changes its height asks for one arrangement on the next turn.
// Rows are made only near what shows of the box on screen: a place without its row yet takes the
// height its row will take, measured apart, so that the box is as tall as its rows and what is
// scrolled to stays put while rows come.
class IssueRowStack : public QWidget {
public:
    struct Place {
        ProblemRow* row = nullptr;
        // Without a row: the height the row will take, as measured at `width` (-1: a guess).
        int width = -1;
        int height = 0;
    };

    // `wanting`: rows are wanted where they show (the box was painted or resized there).
    IssueRowStack(QWidget* parent, std::function<void()> wanting) : QWidget(parent), wanting_(std::move(wanting))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const std::vector<Place>& places() const { return places_; }
    void setPlaces(std::vector<Place> places, QWidget* last)
    {
        places_ = std::move(places);
        last_ = last;
        arrange();
        updateGeometry();
    }

    // What of the box the view that shows it spans (the nearest scroll area's viewport, else the
    // window), and half as much again above and below, in the box's coordinates; empty when the box
    // does not show. The box's own height does not count: it may be about to grow.
    std::pair<int, int> wantedSpan() const
    {
        if (!isVisible()) {
            return {0, -1};
        }
        const QWidget* view = window();
        for (auto* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
                area != nullptr && area->viewport() == up) {
                view = up;
                break;
            }
        }
        const int top = mapFrom(view, QPoint(0, 0)).y();
        const int margin = view->height() / 2;
        return {top - margin, top + view->height() + margin};
    }
    // Whether the box shows and a place in the wanted span has no row, or a place without its row
    // is not measured at the box's width.
    bool wantsWork() const
    {
        if (!isVisible()) {
            return false;
        }
        const auto [from, to] = wantedSpan();
        int top = 0;
        for (const auto& place : places_) {
            const int height = placeHeight(place, width());
            if (place.row == nullptr && (place.width != width() || (top <= to && top + height >= from))) {
                return true;
            }
            top += height;
        }
        return false;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        int height = 0;
        for (const auto& place : places_) {
            height += placeHeight(place, width);
        }
        if (last_ != nullptr && !last_->isHidden()) {
            height += rowHeight(*last_, width);
        }
        return height;
    }
    QSize sizeHint() const override
    {
        QSize size(0, 0);
        for (const auto& place : places_) {
            const QSize hint = place.row != nullptr ? place.row->sizeHint() : QSize(0, place.height);
            size = QSize(std::max(size.width(), hint.width()), size.height() + hint.height());
        }
        if (last_ != nullptr && !last_->isHidden()) {
            const QSize hint = last_->sizeHint();
            size = QSize(std::max(size.width(), hint.width()), size.height() + hint.height());
        }
        return size;
    }
    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (const auto& place : places_) {
            if (place.row != nullptr) {
                width = std::max(width, place.row->minimumSizeHint().width());
            }
        }
        if (last_ != nullptr && !last_->isHidden()) {
            width = std::max(width, last_->minimumSizeHint().width());
        }
        return {width, 0};
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            arrange();
            updateGeometry();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        arrange();
        if (event->size().width() != event->oldSize().width()) {
            wanting_();
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        if (wantsWork()) {
            wanting_();
        }
    }

private:
    static int placeHeight(const Place& place, int width)
    {
        return place.row != nullptr ? rowHeight(*place.row, width) : place.height;
    }
    void arrange()
    {
        int top = 0;
        for (const auto& place : places_) {
            const int height = placeHeight(place, width());
            if (place.row != nullptr) {
                place.row->setGeometry(0, top, width(), height);
            }
            top += height;
        }
        if (last_ != nullptr && !last_->isHidden()) {
            last_->setGeometry(0, top, width(), rowHeight(*last_, width()));
        }
    }

    std::function<void()> wanting_;
    std::vector<Place> places_;
    QWidget* last_ = nullptr;
};

std::function<UndoChain*()>& IssueListView::mainUndoChain()
{
    static std::function<UndoChain*()> chain;
    return chain;
}

IssueListView::IssueListView(OperationRecord& record, QWidget* parent) : QWidget(parent), record_(&record)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    header_ = new QToolButton(this);
    header_->setAutoRaise(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setFont(TransferFonts::headline());
    header_->setIconSize(QSize(30, 14));
    export_ = new QPushButton(L("Export List…"), this);
    copy_ = new QPushButton(L("Copy"), this);
    for (auto* button : {export_, copy_}) {
        button->setFont(TransferFonts::smallControl());
        button->setAutoDefault(false);
    }
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    headerRow->addWidget(export_);
    headerRow->addWidget(copy_);
    layout->addLayout(headerRow);

    retry_ = new QPushButton(L("Retry Failed Items"), this);
    retry_->setFont(TransferFonts::smallControl());
    retry_->setAutoDefault(false);
    retry_->setVisible(false);
    layout->addWidget(retry_, 0, Qt::AlignLeft);

    rowsBox_ = new IssueRowStack(this, [this] {
        if (expanded_ && grouped_ && !pace_.isActive()) {
            makeMore_.request();
        }
    });
    overflow_ = new WrappedLabel(rowsBox_);
    overflow_->setFont(TransferFonts::callout());
    overflow_->setContentsMargins(8, 8, 8, 8);
    setTextColor(*overflow_, TransferColors::secondary(palette()));
    rowsBox_->setPlaces({}, overflow_);
    layout->addWidget(rowsBox_);

    connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    connect(export_, &QPushButton::clicked, this, &IssueListView::exportList);
    connect(copy_, &QPushButton::clicked, this, &IssueListView::copyList);
    connect(retry_, &QPushButton::clicked, this, &IssueListView::retryFailed);

    pace_.setSingleShot(true);
    connect(&pace_, &QTimer::timeout, this, [this] { redraw(Pace::slice); });
    connect(&record, &OperationRecord::issuesChanged, this, &IssueListView::scheduleRefresh);
    connect(&record, &OperationRecord::stateChanged, this, &IssueListView::scheduleRefresh);
    connect(&record, &OperationRecord::retryOriginChanged, this, [this] {
        ++originGeneration_;
        scheduleRefresh();
    });
    redraw(Pace::later);
}

void IssueListView::setExpanded(bool expanded)
{
    if (expanded == expanded_) {
        return;
    }
    expanded_ = expanded;
    refresh();
}

void IssueListView::scheduleRefresh()
{
    if (pace_.isActive()) {
        return;
    }
    const qint64 since = sinceRedraw_.isValid() ? sinceRedraw_.elapsed() : redrawIntervalMs;
    pace_.start(static_cast<int>(std::max<qint64>(0, redrawIntervalMs - since)));
}

std::vector<ProblemRow*> IssueListView::rows()
{
    if (makeMore_.pending() || rows_.size() < rowsBox_->places().size()) {
        redraw(Pace::all);
    }
    return expanded_ ? rows_ : std::vector<ProblemRow*>{};
}

void IssueListView::refresh()
{
    redraw(Pace::slice);
}

bool IssueListView::group(Pace pace)
{
    const auto& issues = record_->issues();
    const std::size_t waiting = issues.size() - std::min(issues.size(), grouper_.filed());
    std::size_t appending = SIZE_MAX;
    if (pace == Pace::later) {
        appending = 0;
    } else if (pace == Pace::slice) {
        appending = std::max<std::size_t>(1, static_cast<std::size_t>(sliceMs / fileCostMs_));
    }
    QElapsedTimer filing;
    filing.start();
    const bool all = grouper_.sync(issues, appending);
    // Only a long run says much about the cost of one issue.
    if (const std::size_t filed = std::min(waiting, appending); filed >= 1000) {
        fileCostMs_ = (fileCostMs_ + static_cast<double>(filing.nsecsElapsed()) / 1e6 / static_cast<double>(filed)) / 2;
    }
    return all;
}

struct IssueListView::RedrawPass {
    RedrawPass(std::vector<IssueGrouper::Group> firstGroups, int boxWidth)
        : groups(std::move(firstGroups)), width(boxWidth), places(groups.size())
    {
    }

    std::vector<IssueGrouper::Group> groups;
    int width = 0;
    std::vector<IssueRowStack::Place> places;
    // Rows of the last redraw that show another kind of group now; deleted once the new ones are placed.
    std::vector<ProblemRow*> replaced;
    // Started when the new rows are made: their making and the measuring after them share a slice.
    QElapsedTimer slice;
    // Nothing left for a later turn.
    bool complete = true;
};

void IssueListView::redraw(Pace pace, bool continuing)
{
    pace_.stop();
    makeMore_.clear();
    if (!record_) {
        return;
    }
    const auto& issues = record_->issues();
    // A pass that goes on filing, making rows or measuring follows no change: the header is as it was.
    if (!continuing) {
        sinceRedraw_.start();
        ++redraws_;
        grouped_ = false;
        header_->setText(L("%d problem(s)", Count{static_cast<std::int64_t>(issues.size())}));
        setIconOnce(*header_, headerIcon(expanded_, palette().color(QPalette::WindowText)));
        refreshRetry();
    }
    rowsBox_->setVisible(expanded_);
    // Until every issue is filed, the rows shown stay as they were.
    if (!grouped_) {
        grouped_ = group(pace);
        if (!grouped_) {
            makeMore_.request();
            return;
        }
        const std::size_t groupCount = grouper_.groupCount();
        overflow_->setVisible(groupCount > rowLimit);
        if (groupCount > rowLimit) {
            overflow_->setText(L("And %d more — the export contains the full list.",
                                 Count{static_cast<std::int64_t>(groupCount - rowLimit)}));
        }
    }
    if (!expanded_) {
        return;
    }
    RedrawPass pass{grouper_.firstGroups(rowLimit), rowsBox_->width()};
    reuseRows(pass);
    makeRows(pass, pace);
    measurePlaces(pass, pace);
    std::vector<ProblemRow*> next;
    for (const auto& place : pass.places) {
        if (place.row != nullptr) {
            next.push_back(place.row);
        }
    }
    place(next);
    rowsBox_->setPlaces(std::move(pass.places), overflow_);
    for (auto* row : pass.replaced) {
        delete row;
    }
    // Measured, the places may have moved rows that show into view.
    if (pass.complete && rowsBox_->wantsWork()) {
        pass.complete = false;
    }
    if (pass.complete) {
        dropUnshown(pass, next);
    } else {
        makeMore_.request();
    }
}

// Rows are kept by their group's identity, so a row keeps its shown names while its group keeps its
// first member.
void IssueListView::reuseRows(RedrawPass& pass)
{
    const auto& issues = record_->issues();
    for (std::size_t i = 0; i < pass.groups.size(); ++i) {
        const auto& group = pass.groups[i];
        const auto& first = issues[group.members.front()];
        const bool single = group.members.size() == 1;
        auto& place = pass.places[i];
        if (auto found = made_.find(first.id()); found != made_.end()) {
            if (auto* issueRow = qobject_cast<IssueRow*>(found->second); issueRow != nullptr && single) {
                issueRow->set(first, record_.data());
                place.row = issueRow;
            } else if (auto* groupRow = qobject_cast<IssueGroupRow*>(found->second);
                       groupRow != nullptr && !single) {
                groupRow->set(issues, group.members, record_.data());
                place.row = groupRow;
            } else {
                pass.replaced.push_back(found->second);
                made_.erase(found);
            }
        }
        if (place.row == nullptr) {
            // A measure holds while the group's row would show the same; else it is a guess.
            place.height = guessedHeight_;
            if (auto found = measures_.find(first.id()); found != measures_.end()) {
                place.height = found->second.height;
                if (found->second.width == pass.width && found->second.holdsFor(issues, group.members)) {
                    place.width = pass.width;
                }
            }
        }
    }
}

// New rows for the places that show (all of them for the accessor), as many as making and showing them
// takes a slice, by what rows took so far.
void IssueListView::makeRows(RedrawPass& pass, Pace pace)
{
    const auto& issues = record_->issues();
    pass.slice.start();
    const int allowed = std::max(1, static_cast<int>(sliceMs / rowCostMs_));
    int madeNow = 0;
    const auto [from, to] = pace == Pace::all ? std::pair<int, int>{INT_MIN, INT_MAX} : rowsBox_->wantedSpan();
    int top = 0;
    for (std::size_t i = 0; i < pass.places.size(); ++i) {
        auto& place = pass.places[i];
        const bool wanted = top <= to && top + (place.row != nullptr ? 0 : place.height) >= from;
        if (place.row == nullptr && wanted) {
            if (pace != Pace::all && madeNow >= allowed) {
                pass.complete = false;
            } else {
                const auto& group = pass.groups[i];
                const auto& first = issues[group.members.front()];
                place.row = group.members.size() == 1
                                ? static_cast<ProblemRow*>(new IssueRow(first, record_.data(), rowsBox_))
                                : static_cast<ProblemRow*>(
                                      new IssueGroupRow(issues, group.members, record_.data(), rowsBox_));
                made_.emplace(first.id(), place.row);
                ++madeNow;
            }
        }
        top += place.row != nullptr ? rowHeight(*place.row, pass.width) : place.height;
    }
    if (madeNow > 0) {
        rowCostMs_ = (rowCostMs_ + static_cast<double>(pass.slice.nsecsElapsed()) / 1e6 / madeNow) / 2;
    }
}

// The places without a row measured while the slice lasts. Heights count only where the box shows: a
// list in a window not shown yet is measured once it shows, at the width it shows at.
void IssueListView::measurePlaces(RedrawPass& pass, Pace pace)
{
    const auto& issues = record_->issues();
    const bool shows = rowsBox_->isVisible();
    for (std::size_t i = 0; i < pass.places.size() && shows; ++i) {
        auto& place = pass.places[i];
        if (place.row != nullptr || place.width == pass.width) {
            continue;
        }
        // Rows that show come first.
        if (!pass.complete ||
            (pace != Pace::all && static_cast<double>(pass.slice.nsecsElapsed()) / 1e6 >= sliceMs)) {
            pass.complete = false;
            break;
        }
        place.height = measure(pass.groups[i], pass.width);
        place.width = pass.width;
        guessedHeight_ = place.height;
        auto measured = RowMeasure::of(issues, pass.groups[i].members);
        measured.width = pass.width;
        measured.height = place.height;
        measures_.insert_or_assign(issues[pass.groups[i].members.front()].id(), std::move(measured));
    }
}

// The rows of groups no longer among the first go, and their measures.
void IssueListView::dropUnshown(const RedrawPass& pass, const std::vector<ProblemRow*>& next)
{
    const auto& issues = record_->issues();
    std::erase_if(made_, [&](const auto& entry) {
        if (std::find(next.begin(), next.end(), entry.second) != next.end()) {
            return false;
        }
        delete entry.second;
        return true;
    });
    std::unordered_set<QUuid> shown;
    for (const auto& group : pass.groups) {
        shown.insert(issues[group.members.front()].id());
    }
    std::erase_if(measures_, [&](const auto& entry) { return shown.count(entry.first) == 0; });
}

IssueListView::RowMeasure IssueListView::RowMeasure::of(const std::vector<ExplainedIssue>& issues,
                                                        const std::vector<std::size_t>& members)
{
    RowMeasure measure;
    measure.first = issues[members.front()];
    measure.count = members.size();
    measure.allRetried = true;
    for (auto index : members) {
        measure.anyFatal = measure.anyFatal || issues[index].issue.isFatal;
        measure.allRetried = measure.allRetried && issues[index].retried;
    }
    return measure;
}

bool IssueListView::RowMeasure::holdsFor(const std::vector<ExplainedIssue>& issues,
                                         const std::vector<std::size_t>& members) const
{
    if (members.size() != count || !(issues[members.front()] == first)) {
        return false;
    }
    bool fatal = false;
    bool retried = true;
    for (auto index : members) {
        fatal = fatal || issues[index].issue.isFatal;
        retried = retried && issues[index].retried;
    }
    return fatal == anyFatal && retried == allRetried;
}

int IssueListView::measure(const IssueGrouper::Group& group, int width)
{
    const auto& issues = record_->issues();
    const auto& first = issues[group.members.front()];
    ProblemRow* row = nullptr;
    if (group.members.size() == 1) {
        if (measuringRow_ == nullptr) {
            measuringRow_ = std::make_unique<IssueRow>(first, record_.data());
            measuringRow_->ensurePolished();
        } else {
            measuringRow_->set(first, record_.data());
        }
        row = measuringRow_.get();
    } else {
        if (measuringGroupRow_ == nullptr) {
            measuringGroupRow_ = std::make_unique<IssueGroupRow>(issues, group.members, record_.data());
            measuringGroupRow_->ensurePolished();
        } else {
            measuringGroupRow_->set(issues, group.members, record_.data());
        }
        row = measuringGroupRow_.get();
    }
    return rowHeight(*row, width);
}

void IssueListView::place(const std::vector<ProblemRow*>& next)
{
    // Rows no longer shown wait hidden until they are shown again or go.
    for (auto* row : rows_) {
        if (std::find(next.begin(), next.end(), row) == next.end()) {
            row->hide();
        }
    }
    for (auto* row : next) {
        if (row->isHidden()) {
            // Sized first, a row that shows is not fitted to its own size hint on the way.
            row->resize(rowsBox_->width(), row->height());
            row->show();
        }
    }
    rows_ = next;
}

void IssueListView::refreshRetry()
{
    const auto& issues = record_->issues();
    RetryInputs inputs;
    inputs.state = static_cast<int>(record_->state());
    inputs.issues = issues.size();
    inputs.retried = static_cast<std::size_t>(
        std::count_if(issues.begin(), issues.end(), [](const auto& issue) { return issue.retried; }));
    inputs.originGeneration = originGeneration_;
    if (retryInputs_ == inputs) {
        return;
    }
    retryInputs_ = inputs;
    auto plan = record_->retryPlan();
    retry_->setVisible(plan.has_value());
    if (plan) {
        retry_->setToolTip(L("Does again what failed (%@ items), where it was to go.",
                             Count{static_cast<std::int64_t>(plan->itemCount())}));
    }
}

void IssueListView::retryFailed()
{
    if (!record_) {
        return;
    }
    auto& chain = mainUndoChain();
    OperationCenter::shared().retryFailed(*record_, QApplication::activeWindow(), chain ? chain() : nullptr);
}

void IssueListView::exportList()
{
    if (auto* hooks = issueActionHooks(); hooks != nullptr && record_) {
        hooks->exportList(*record_, QApplication::activeWindow());
    }
}

void IssueListView::copyList()
{
    if (auto* hooks = issueActionHooks(); hooks != nullptr && record_) {
        hooks->copyToPasteboard(*record_);
    }
}

void IssueListView::paintEvent(QPaintEvent*)
{
    if (!expanded_ || rowsBox_->height() <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.03F);
    QPainterPath path;
    path.addRoundedRect(QRectF(rowsBox_->geometry()), 6, 6);
    painter.fillPath(path, fill);
}

} // namespace sorvel::app
