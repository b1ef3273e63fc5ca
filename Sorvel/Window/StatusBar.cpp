/*
 * Shows a pane's counts, server and free space, together with the progress of running operations.
 * StatusBarModel takes a copy of a pane's figures when update() is called and emits changed() when
 * one differs; it does not watch the pane itself, so the figures are as old as the last call.
 * StatusBarView rereads the model on that signal. Operations take a separate path: the view
 * listens to the shared OperationCenter and its records, whichever pane is being shown.
 */
#include "Sorvel/Window/StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"

#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"

namespace sorvel::app {

void StatusBarModel::update(const PaneModel& model)
{
    const auto& selectedItems = *model.selectedItems();
    auto selected = static_cast<int>(selectedItems.size());
    const std::int64_t bytes = selectedItems.totalSize();
    std::optional<std::int64_t> available;
    if (model.spaceInfo()) {
        available = model.spaceInfo()->available;
    }
    std::optional<QString> serverName;
    if (auto id = model.location().serverID()) {
        // An id the store does not know leaves the name empty, and the view then falls back to a
        // general "Server" label.
        if (auto server = AppStateStore::shared().server(*id)) {
            serverName = QString::fromStdString(server->name);
        }
    }
    // Either a text filter or a tag filter is enough to count as filtered.
    bool filtered = !model.filterText().isEmpty() || model.tagFilter().has_value();
    auto itemCount = static_cast<int>(model.items().size());
    bool isRemote = model.location().isRemote();

    // An update that alters nothing stays silent and spares the view a refresh. A new field has to
    // join this comparison, or a change in it alone would never be shown.
    if (itemCount == itemCount_ && selected == selectedCount_ && bytes == selectedBytes_ &&
        available == available_ && isRemote == isRemote_ && serverName == serverName_ &&
        filtered == filtered_) {
        return;
    }
    itemCount_ = itemCount;
    selectedCount_ = selected;
    selectedBytes_ = bytes;
    available_ = available;
    isRemote_ = isRemote;
    serverName_ = std::move(serverName);
    filtered_ = filtered;
    // Emitted after the last field is stored, because the view reads them back while handling the
    // signal.
    emit changed();
}

// Appends the selection part only when something is selected, and the size only when it is above
// zero: 12 items with 3 selected and 0 bytes give both counts without parentheses.
QString StatusBarModel::summary() const
{
    QString text = L("%@ items", Count{static_cast<std::int64_t>(itemCount_)});
    if (selectedCount_ > 0) {
        text += QStringLiteral(" — ") + L("%@ selected", Count{static_cast<std::int64_t>(selectedCount_)});
        if (selectedBytes_ > 0) {
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(Format::bytes(selectedBytes_)));
        }
    }
    return text;
}

StatusBarView::StatusBarView(StatusBarModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    server_ = new QLabel(this);
    summary_ = new QLabel(this);
    filtered_ = new QLabel(L("Filtered"), this);
    filtered_->setStyleSheet(QStringLiteral("color: #e67e22;"));
    available_ = new QLabel(this);
    // The filter label is left out because its style sheet gives it a colour of its own.
    for (auto* label : {server_, summary_, available_}) {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    layout->addWidget(server_);
    layout->addWidget(summary_);
    layout->addWidget(filtered_);
    layout->addStretch(1);
    operations_ = new QToolButton(this);
    operations_->setAutoRaise(true);
    operations_->setToolTip(L("Show the Transfers window"));
    // The progress bar and the count sit inside the button, so they appear and vanish with it.
    auto* operationsRow = new QHBoxLayout(operations_);
    operationsRow->setContentsMargins(4, 0, 4, 0);
    operationsRow->setSpacing(6);
    operationsProgress_ = new QProgressBar(operations_);
    operationsProgress_->setTextVisible(false);
    operationsProgress_->setFixedSize(80, 8);
    operationsCount_ = new QLabel(operations_);
    operationsCount_->setForegroundRole(QPalette::PlaceholderText);
    operationsRow->addWidget(operationsProgress_);
    operationsRow->addWidget(operationsCount_);
    operations_->hide();
    connect(operations_, &QToolButton::clicked, this, [] {
        // The callback is looked up at click time and may be unset, in which case the click does
        // nothing.
        if (windowServices().showTransfers) {
            windowServices().showTransfers();
        }
    });
    diskUsage_ = new QToolButton(this);
    diskUsage_->setAutoRaise(true);
    diskUsage_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    diskUsage_->setIcon(QIcon::fromTheme(QStringLiteral("drive-harddisk")));
    diskUsage_->setIconSize(QSize(14, 14));
    diskUsage_->setText(L("Disk Usage"));
    diskUsage_->setToolTip(L("What takes up space on this disk?"));
    connect(diskUsage_, &QToolButton::clicked, this, [this] {
        if (onDiskUsage) {
            onDiskUsage();
        }
    });
    layout->addWidget(operations_);
    layout->addWidget(available_);
    layout->addWidget(diskUsage_);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    connect(&model_, &StatusBarModel::changed, this, &StatusBarView::refresh);
    connect(&OperationCenter::shared(), &OperationCenter::recordsChanged, this, &StatusBarView::watchRecords);
    // Neither signal has fired yet, so both halves are filled once here; this also connects
    // operations that began before the view existed.
    refresh();
    watchRecords();
}

// Runs again whenever the set of records changes and goes through the whole set, old records
// included. UniqueConnection makes the repeat harmless: a record present in two passes still
// triggers one refresh per signal. It works with member function slots, not with lambdas.
void StatusBarView::watchRecords()
{
    for (auto* record : OperationCenter::shared().records()) {
        connect(record, &OperationRecord::stateChanged, this, &StatusBarView::refreshOperations, Qt::UniqueConnection);
        connect(record, &OperationRecord::progressChanged, this, &StatusBarView::refreshOperations,
                Qt::UniqueConnection);
    }
    refreshOperations();
}

// Counts records in the running state: three records with one running give a count of 1. Nothing
// running gives no text, which refreshOperations() takes as the sign to hide the button.
std::optional<QString> StatusBarView::operationsText() const
{
    const auto& records = OperationCenter::shared().records();
    const auto running = std::count_if(records.begin(), records.end(), [](const OperationRecord* record) {
        return record->state() == OperationRecord::State::running;
    });
    if (running == 0) {
        return std::nullopt;
    }
    return L("%d operation(s)", Count{static_cast<std::int64_t>(running)});
}

QString StatusBarView::summaryText() const
{
    return summary_->text();
}

void StatusBarView::refreshOperations()
{
    auto text = operationsText();
    operations_->setVisible(text.has_value());
    if (!text) {
        return;
    }
    operationsCount_->setText(*text);
    if (auto fraction = OperationCenter::shared().aggregateFraction()) {
        // The range is set each time because the other branch may have left it at 0 to 0. The
        // fraction is scaled to thousandths and cut off, so 0.4567 becomes 456.
        operationsProgress_->setRange(0, 1000);
        operationsProgress_->setValue(static_cast<int>(*fraction * 1000));
    } else {
        // With no overall fraction known, an empty range makes Qt draw a moving busy bar.
        operationsProgress_->setRange(0, 0);
    }
    // A tool button computes its size from its own text and icon and ignores a layout placed in
    // it, so the width is taken from that layout. It is redone here because the count's text may
    // have changed length.
    operations_->setFixedWidth(operations_->layout()->sizeHint().width());
}

void StatusBarView::refresh()
{
    server_->setVisible(model_.isRemote());
    server_->setText(model_.serverName().value_or(L("Server")));
    summary_->setText(model_.summary());
    filtered_->setVisible(model_.filtered());
    // Unknown free space hides the label, and its old text stays unseen until a value arrives.
    available_->setVisible(model_.available().has_value());
    if (model_.available()) {
        available_->setText(L("%@ available", Format::bytes(*model_.available())));
    }
}

} // namespace sorvel::app
