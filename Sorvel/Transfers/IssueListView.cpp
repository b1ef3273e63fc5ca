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

    rowsBox_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    overflow_ = new QLabel(rowsBox_);
    overflow_->setFont(TransferFonts::callout());
    overflow_->setContentsMargins(8, 8, 8, 8);
    overflow_->setWordWrap(true);
    setTextColor(*overflow_, TransferColors::secondary(palette()));
    rowsLayout_->addWidget(overflow_);
    layout->addWidget(rowsBox_);

    connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    connect(export_, &QPushButton::clicked, this, &IssueListView::exportList);
    connect(copy_, &QPushButton::clicked, this, &IssueListView::copyList);
    connect(retry_, &QPushButton::clicked, this, &IssueListView::retryFailed);

    pace_.setSingleShot(true);
    connect(&pace_, &QTimer::timeout, this, &IssueListView::refresh);
    connect(&record, &OperationRecord::issuesChanged, this, &IssueListView::scheduleRefresh);
    connect(&record, &OperationRecord::stateChanged, this, &IssueListView::scheduleRefresh);
    connect(&record, &OperationRecord::retryOriginChanged, this, [this] {
        ++originGeneration_;
        scheduleRefresh();
    });
    refresh();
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

std::vector<ProblemRow*> IssueListView::rows() const
{
    return expanded_ ? rows_ : std::vector<ProblemRow*>{};
}

void IssueListView::refresh()
{
    pace_.stop();
    sinceRedraw_.start();
    ++redraws_;
    if (!record_) {
        return;
    }
    const auto& issues = record_->issues();
    grouper_.sync(issues);
    header_->setText(L("%d problem(s)", static_cast<std::int64_t>(issues.size())));
    setIconOnce(*header_, headerIcon(expanded_, palette().color(QPalette::WindowText)));
    refreshRetry();

    rowsBox_->setVisible(expanded_);
    if (!expanded_) {
        return;
    }
    // Rows are kept by their group's identity, so a row keeps its shown names while its group keeps
    // its first member.
    std::unordered_map<QUuid, ProblemRow*> previous;
    for (auto* row : rows_) {
        previous.emplace(row->rowID(), row);
    }
    std::vector<ProblemRow*> next;
    const auto groups = grouper_.firstGroups(rowLimit);
    next.reserve(groups.size());
    for (const auto& group : groups) {
        const auto& first = issues[group.members.front()];
        ProblemRow* row = nullptr;
        if (auto found = previous.find(first.id()); found != previous.end()) {
            const bool single = group.members.size() == 1;
            if (auto* issueRow = qobject_cast<IssueRow*>(found->second); issueRow != nullptr && single) {
                issueRow->set(first, record_.data());
                row = issueRow;
            } else if (auto* groupRow = qobject_cast<IssueGroupRow*>(found->second);
                       groupRow != nullptr && !single) {
                groupRow->set(issues, group.members, record_.data());
                row = groupRow;
            }
            if (row != nullptr) {
                previous.erase(found);
            }
        }
        if (row == nullptr) {
            row = group.members.size() == 1
                      ? static_cast<ProblemRow*>(new IssueRow(first, record_.data(), rowsBox_))
                      : static_cast<ProblemRow*>(
                            new IssueGroupRow(issues, group.members, record_.data(), rowsBox_));
        }
        next.push_back(row);
    }
    for (auto& [id, row] : previous) {
        delete row;
    }
    // Lay the rows out in their new order, the overflow line last. Showing a widget in a shown parent
    // lays the parent out at once, so a hundred new rows shown one by one would lay the list out a
    // hundred times: they are shown while the box is hidden, and the box lays them out once.
    const bool placing = std::any_of(next.begin(), next.end(), [&](ProblemRow* row) {
        return row->isHidden() || rowsLayout_->indexOf(row) < 0;
    });
    const bool wasShown = !rowsBox_->isHidden();
    if (placing && wasShown) {
        rowsBox_->hide();
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (rowsLayout_->indexOf(next[i]) != static_cast<int>(i)) {
            rowsLayout_->removeWidget(next[i]);
            rowsLayout_->insertWidget(static_cast<int>(i), next[i]);
        }
        next[i]->show();
    }
    if (placing && wasShown) {
        rowsBox_->show();
    }
    rows_ = std::move(next);
    const std::size_t groupCount = grouper_.groupCount();
    overflow_->setVisible(groupCount > rowLimit);
    if (groupCount > rowLimit) {
        overflow_->setText(L("And %d more — the export contains the full list.",
                             static_cast<std::int64_t>(groupCount - rowLimit)));
    }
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
