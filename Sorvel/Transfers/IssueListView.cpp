#include "Sorvel/Transfers/IssueListView.h"

#include <algorithm>
#include <unordered_map>

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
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

// The rows one under another at the box's width, the overflow line last. They are placed here rather
// than by a layout: Qt lays out the layout of a shown widget's parent, and every layout above it, each
// time the widget shows, so a hundred rows shown one by one would lay the window out a hundred times.
// Here a row that shows, hides or changes its height asks for one arrangement on the next turn.
class IssueRowStack : public QWidget {
public:
    explicit IssueRowStack(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setRows(std::vector<QWidget*> rows, QWidget* last)
    {
        rows_ = std::move(rows);
        rows_.push_back(last);
        arrange();
        updateGeometry();
    }
    // The least height, kept while rows are being made so that what is scrolled to stays put.
    void hold(int height)
    {
        if (height != held_) {
            held_ = height;
            updateGeometry();
        }
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        int height = 0;
        for (auto* row : rows_) {
            if (!row->isHidden()) {
                height += rowHeight(*row, width);
            }
        }
        return std::max(height, held_);
    }
    QSize sizeHint() const override
    {
        QSize size(0, 0);
        for (auto* row : rows_) {
            if (!row->isHidden()) {
                const QSize hint = row->sizeHint();
                size = QSize(std::max(size.width(), hint.width()), size.height() + hint.height());
            }
        }
        return size.expandedTo(QSize(0, held_));
    }
    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (auto* row : rows_) {
            if (!row->isHidden()) {
                width = std::max(width, row->minimumSizeHint().width());
            }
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
    }

private:
    static int rowHeight(QWidget& row, int width)
    {
        const int height = row.heightForWidth(width);
        return height >= 0 ? height : row.sizeHint().height();
    }
    void arrange()
    {
        int top = 0;
        for (auto* row : rows_) {
            if (!row->isHidden()) {
                const int height = rowHeight(*row, width());
                row->setGeometry(0, top, width(), height);
                top += height;
            }
        }
    }

    std::vector<QWidget*> rows_;
    int held_ = 0;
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

    rowsBox_ = new IssueRowStack(this);
    overflow_ = new WrappedLabel(rowsBox_);
    overflow_->setFont(TransferFonts::callout());
    overflow_->setContentsMargins(8, 8, 8, 8);
    setTextColor(*overflow_, TransferColors::secondary(palette()));
    rowsBox_->setRows({}, overflow_);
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
    if (makeMore_.pending()) {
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

void IssueListView::redraw(Pace pace, bool continuing)
{
    pace_.stop();
    makeMore_.clear();
    if (!record_) {
        return;
    }
    const auto& issues = record_->issues();
    // A pass that goes on making rows follows no change: the grouping and the header are as they were.
    if (!continuing) {
        sinceRedraw_.start();
        ++redraws_;
        grouped_ = false;
        header_->setText(L("%d problem(s)", static_cast<std::int64_t>(issues.size())));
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
                                 static_cast<std::int64_t>(groupCount - rowLimit)));
        }
    }
    if (!expanded_) {
        return;
    }
    // Rows are kept by their group's identity, so a row keeps its shown names while its group keeps
    // its first member.
    std::vector<ProblemRow*> next;
    std::vector<ProblemRow*> replaced;
    const auto groups = grouper_.firstGroups(rowLimit);
    next.reserve(groups.size());
    bool complete = true;
    int madeNow = 0;
    // As many new rows as making and showing them takes a slice, by what rows took so far.
    const int allowed = pace == Pace::all ? 0 : std::max(1, static_cast<int>(sliceMs / rowCostMs_));
    QElapsedTimer making;
    for (const auto& group : groups) {
        const auto& first = issues[group.members.front()];
        const bool single = group.members.size() == 1;
        ProblemRow* row = nullptr;
        if (auto found = made_.find(first.id()); found != made_.end()) {
            if (auto* issueRow = qobject_cast<IssueRow*>(found->second); issueRow != nullptr && single) {
                issueRow->set(first, record_.data());
                row = issueRow;
            } else if (auto* groupRow = qobject_cast<IssueGroupRow*>(found->second);
                       groupRow != nullptr && !single) {
                groupRow->set(issues, group.members, record_.data());
                row = groupRow;
            } else {
                replaced.push_back(found->second);
                made_.erase(found);
            }
        }
        if (row == nullptr) {
            if (pace != Pace::all && madeNow >= allowed) {
                complete = false;
                break;
            }
            if (madeNow == 0) {
                making.start();
            }
            row = single ? static_cast<ProblemRow*>(new IssueRow(first, record_.data(), rowsBox_))
                         : static_cast<ProblemRow*>(
                               new IssueGroupRow(issues, group.members, record_.data(), rowsBox_));
            made_.emplace(first.id(), row);
            ++madeNow;
        }
        next.push_back(row);
    }
    rowsBox_->hold(complete ? 0 : std::max(rowsBox_->height(), rowsBox_->heightForWidth(rowsBox_->width())));
    place(next);
    if (madeNow > 0) {
        rowCostMs_ = (rowCostMs_ + static_cast<double>(making.nsecsElapsed()) / 1e6 / madeNow) / 2;
    }
    for (auto* row : replaced) {
        delete row;
    }
    if (complete) {
        // The rows of groups no longer among the first go.
        std::erase_if(made_, [&](const auto& entry) {
            if (std::find(next.begin(), next.end(), entry.second) != next.end()) {
                return false;
            }
            delete entry.second;
            return true;
        });
    } else {
        makeMore_.request();
    }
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
    rowsBox_->setRows(std::vector<QWidget*>(next.begin(), next.end()), overflow_);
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
                             Format::count(static_cast<std::int64_t>(plan->itemCount()))));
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
