/*
 * Shows the operations as a popover with one row per record: its title, state symbol, progress and
 * outcome, and buttons to pause or cancel it. A record's own signals refresh its row in place,
 * while recordsChanged of the centre throws away the rows and builds them anew. State changes also
 * reach the panel, which updates Clear at once and measures the list again on a later turn of the
 * event loop. Each measurement ends in contentChanged, on which the popover takes its new size and
 * moves back under its anchor.
 */
#include "Sorvel/OperationViews/OperationsPanel.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/ProgressDetails.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

using Kind = OperationRecord::Kind;
using State = OperationRecord::State;

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    line->setFixedHeight(1);
    return line;
}

QToolButton* rowButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

// A symbol in the row: the theme's icon, else a character that says the same.
void setSymbol(QToolButton& button, std::initializer_list<const char*> names, const QString& fallback)
{
    auto icon = SheetStyle::symbol(names);
    // Drawn in the text colour: themes draw these symbols faint or in colours of their own.
    button.setIcon(icon.isNull() ? icon : QIcon(SheetStyle::tinted(icon, 16, button.palette().color(QPalette::ButtonText))));
    button.setText(icon.isNull() ? fallback : QString());
    button.setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
}

// The program installs the transfers window as the operation centre's; without it there is none to show.
bool transfersWindowAvailable()
{
    return operationServices().transferWindow != nullptr;
}

void showTransfersWindow()
{
    Log::info(LogCategory::ui, "Transfers window requested", LogParams{{"from", "operations popover"}});
    if (auto* window = operationServices().transferWindow) {
        window->show(true);
    }
}

} // namespace

// ---- OperationRow

OperationRow::OperationRow(OperationRecord& record, QWidget* parent) : QWidget(parent), record_(&record)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(5);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(this);
    auto titleFont = SheetStyle::callout();
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    // At most two lines of title.
    title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2 + 2);
    // With the width ignored, a long title asks for no room of its own: it takes what the buttons
    // leave, and wraps there instead of widening the row.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title_, 1, Qt::AlignTop);
    stateIcon_ = new QLabel(this);
    stateIcon_->setFixedSize(18, 18);
    header->addWidget(stateIcon_, 0, Qt::AlignTop);
    pause_ = rowButton(this);
    cancel_ = rowButton(this);
    setSymbol(*cancel_, {"window-close-symbolic", "process-stop-symbolic", "process-stop"}, QStringLiteral("✕"));
    cancel_->setToolTip(L("Cancel"));
    header->addWidget(pause_, 0, Qt::AlignTop);
    header->addWidget(cancel_, 0, Qt::AlignTop);
    column->addLayout(header);

    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);
    details_ = new ProgressDetails(record.progress(), record.kind(), std::nullopt, std::nullopt, this);
    column->addWidget(details_);
    outcome_ = new QLabel(this);
    outcome_->setFont(SheetStyle::caption());
    outcome_->setWordWrap(true);
    outcome_->setMaximumHeight(outcome_->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(outcome_);

    connect(pause_, &QToolButton::clicked, this, [this] {
        if (!record_) {
            return;
        }
        record_->isPaused() ? record_->resume() : record_->pause();
    });
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (record_) {
            record_->cancel();
        }
    });
    // One loop serves these signals because they share one signature. Each leads to the same full
    // refresh, so the order in which a record emits them does not matter.
    for (auto signal : {&OperationRecord::stateChanged, &OperationRecord::isPausedChanged,
                        &OperationRecord::progressChanged, &OperationRecord::speedChanged,
                        &OperationRecord::etaChanged, &OperationRecord::failureChanged,
                        &OperationRecord::summaryChanged, &OperationRecord::issuesChanged}) {
        connect(&record, signal, this, &OperationRow::refresh);
    }
    // The signals tell only of later changes, so the first contents have to be filled in here.
    refresh();
}

// Works out the whole row from the record's present state instead of applying a change, so it can
// be called at any time and repeatedly. When a running record fails, for example, the buttons, bar
// and details go, and the symbol and outcome appear in the same call.
void OperationRow::refresh()
{
    if (!record_) {
        return;
    }
    const auto& record = *record_;
    title_->setText(record.title());
    const auto state = record.state();
    const bool running = state == State::running;
    // A record without a kind can be cancelled but gets no pause button.
    pause_->setVisible(running && record.kind().has_value());
    cancel_->setVisible(running);
    // The button shows what a click will do, not what the record is doing now. The click handler
    // asks isPaused again for itself, so the two must keep the same sense.
    if (record.isPaused()) {
        setSymbol(*pause_, {"media-playback-start-symbolic", "media-playback-start"}, QStringLiteral("▶"));
        pause_->setToolTip(L("Resume"));
        pause_->setProperty("symbol", QStringLiteral("play.circle.fill"));
    } else {
        setSymbol(*pause_, {"media-playback-pause-symbolic", "media-playback-pause"}, QStringLiteral("❚❚"));
        pause_->setToolTip(L("Pause"));
        pause_->setProperty("symbol", QStringLiteral("pause.circle.fill"));
    }

    struct Look {
        const char* symbol;
        std::initializer_list<const char*> names;
        QString fallback;
        QColor color;
    };
    // Stays empty while the record runs, which hides the symbol and leaves its place to the
    // buttons.
    std::optional<Look> look;
    if (state == State::succeeded) {
        look = Look{"checkmark.circle.fill", {"object-select-symbolic", "emblem-ok-symbolic", "emblem-default"},
                    QStringLiteral("✓"), SheetStyle::green()};
    } else if (state == State::failed) {
        look = Look{"exclamationmark.circle.fill", {"dialog-error-symbolic", "dialog-error"}, QStringLiteral("!"),
                    SheetStyle::red()};
    } else if (state == State::cancelled) {
        look = Look{"minus.circle.fill", {"list-remove-symbolic", "list-remove"}, QStringLiteral("−"),
                    SheetStyle::secondaryText(*this)};
    }
    stateSymbol_ = look ? QString::fromLatin1(look->symbol) : QString();
    stateIcon_->setVisible(look.has_value());
    // A QLabel holds either text or a pixmap, and setting one clears the other, so nothing of an
    // earlier symbol has to be removed first.
    if (look) {
        auto icon = SheetStyle::symbol(look->names);
        if (icon.isNull()) {
            stateIcon_->setText(look->fallback);
            SheetStyle::setTextColor(*stateIcon_, look->color);
        } else {
            stateIcon_->setPixmap(SheetStyle::tinted(icon, 16, look->color));
        }
    }

    bar_->setVisible(running);
    details_->setVisible(running);
    if (running) {
        if (auto fraction = record.progress().fraction()) {
            // The bar counts in thousandths: a fraction of 0.4567 gives 456, and 1.2 is clamped
            // and gives 1000. The range goes first, because under QProgressBar's default of 0 to
            // 100 a value such as 456 would be ignored.
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(std::clamp(*fraction, 0.0, 1.0) * 1000));
        } else {
            // Qt's busy bar.
            bar_->setRange(0, 0);
        }
        // Speed and remaining time are handed over only for deletions and moves to the trash; for
        // other kinds the details get none from here.
        const bool countsItems = record.kind() == Kind::delete_ || record.kind() == Kind::trash;
        details_->show(record.progress(), record.kind(), countsItems ? std::optional(record.speed()) : std::nullopt,
                       countsItems ? record.eta() : std::nullopt);
    }

    QString outcome;
    QColor color = SheetStyle::secondaryText(*this);
    if (state == State::cancelled) {
        outcome = L("Cancelled");
    } else if (state == State::failed) {
        color = SheetStyle::red();
        if (const auto& failure = record.failure()) {
            outcome = QString::fromStdString(failure->shown().title);
        } else {
            outcome = L("Failed");
        }
    } else if (state == State::succeeded && record.summary()) {
        // A success without a summary leaves the outcome empty, and the label is then hidden. One
        // with issues keeps its summary text and differs only in colour.
        outcome = *record.summary();
        if (!record.issues().empty()) {
            color = SheetStyle::warning();
        }
    }
    outcome_->setText(outcome);
    outcome_->setVisible(!outcome.isEmpty());
    SheetStyle::setTextColor(*outcome_, color);
}

QString OperationRow::outcomeText() const
{
    // isHidden asks about the label itself. isVisible would also be false while the panel around
    // it is not on screen, and the text would seem missing before the popover opens.
    return outcome_->isHidden() ? QString() : outcome_->text();
}

QColor OperationRow::outcomeColor() const
{
    return outcome_->palette().color(QPalette::WindowText);
}

// ---- OperationsPanel

OperationsPanel::OperationsPanel(OperationCenter& center, QWidget* parent) : QWidget(parent), center_(center)
{
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(L("Operations"), this);
    title->setFont(SheetStyle::headline());
    header->addWidget(title);
    header->addStretch();
    transfers_ = new QPushButton(L("Transfers Window"), this);
    clear_ = new QPushButton(L("Clear"), this);
    for (auto* button : {transfers_, clear_}) {
        button->setFont(SheetStyle::caption());
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    transfers_->setEnabled(transfersWindowAvailable());
    connect(transfers_, &QPushButton::clicked, this, [] { showTransfersWindow(); });
    connect(clear_, &QPushButton::clicked, this, [this] { center_.clearFinished(); });
    column->addLayout(header);
    column->addWidget(divider(this));

    empty_ = new QLabel(L("No operations"), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(80);
    SheetStyle::setTextColor(*empty_, SheetStyle::secondaryText(*this));
    column->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The host of the rows follows the width of the viewport, so long texts wrap; with the
    // horizontal bar off, anything wider would be out of reach.
    scroll_->setWidgetResizable(true);
    rowsHost_ = new QWidget(scroll_);
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll_->setWidget(rowsHost_);
    column->addWidget(scroll_);

    connect(&center_, &OperationCenter::recordsChanged, this, &OperationsPanel::rebuild);
    // Comes last because it uses the empty label, the list and the Clear button made above.
    rebuild();
}

std::vector<OperationRow*> OperationsPanel::rows() const
{
    std::vector<OperationRow*> rows;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        // Dividers fail the cast, and the closing stretch has no widget at all, so only the rows
        // remain, in the order of the records.
        if (auto* row = qobject_cast<OperationRow*>(rowsLayout_->itemAt(i)->widget())) {
            rows.push_back(row);
        }
    }
    return rows;
}

void OperationsPanel::rebuild()
{
    // These connections belong to the panel and not to the rows, so they do not go away with them.
    // Without this, a record that stays through three rebuilds would have its state changes
    // handled several times over.
    for (const auto& connection : recordConnections_) {
        disconnect(connection);
    }
    recordConnections_.clear();
    // The layout gives up the item but does not own its widget, so each is disposed of separately.
    // The widget is hidden at once because its deletion waits for the event loop; that wait also
    // keeps a row alive if its own click led here.
    while (auto* item = rowsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& records = center_.records();
    for (auto* record : records) {
        // Shown now, not on the layout's later turn, so that the list is measured with them.
        const std::initializer_list<QWidget*> widgets{new OperationRow(*record, rowsHost_), divider(rowsHost_)};
        for (auto* widget : widgets) {
            rowsLayout_->addWidget(widget);
            widget->setVisible(true);
        }
        recordConnections_.push_back(
            connect(record, &OperationRecord::stateChanged, this, &OperationsPanel::refreshClear));
        // Rows grow and shrink with their state; the list and the popover follow once the rows have
        // taken their new contents.
        recordConnections_.push_back(connect(
            record, &OperationRecord::stateChanged, this, [this] { fitList(); }, Qt::QueuedConnection));
    }
    // Takes up spare height below the rows, so that they stay together at the top. The next
    // rebuild takes it out along with them.
    rowsLayout_->addStretch();
    empty_->setVisible(records.empty());
    scroll_->setVisible(!records.empty());
    refreshClear();
    fitList();
}

void OperationsPanel::fitList()
{
    // Makes the layout take in the rows' new contents now; otherwise the height below could be
    // measured from stale sizes.
    rowsLayout_->activate();
    // Titles and outcomes wrap, so the rows' height depends on the panel's fixed width.
    const int height = rowsHost_->hasHeightForWidth() ? rowsHost_->heightForWidth(panelWidth)
                                                      : rowsHost_->sizeHint().height();
    // A short list gets just the height it needs, and one above the maximum stays at the maximum
    // and scrolls.
    scroll_->setFixedHeight(std::min(maximumListHeight, height));
    emit contentChanged();
}

void OperationsPanel::refreshClear()
{
    const auto& records = center_.records();
    // Succeeded, failed and cancelled records all count as finished, and a single one is enough to
    // show Clear.
    clear_->setVisible(std::any_of(records.begin(), records.end(),
                                   [](const auto* record) { return record->state() != State::running; }));
    // Asked again here, so a transfers window installed after the panel was built enables the
    // button at the next state change or rebuild.
    transfers_->setEnabled(transfersWindowAvailable());
}

// ---- OperationsPopover

OperationsPopover::OperationsPopover(OperationCenter& center, QWidget* parent)
    : QFrame(parent, Qt::Popup), panel_(new OperationsPanel(center, this))
{
    // A popup closes on a click outside it and is then deleted, so it has to be created with new,
    // and a plain pointer to it must not be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(panel_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(panel_, &OperationsPanel::contentChanged, this, &OperationsPopover::fit);
}

void OperationsPopover::showBelow(QWidget& anchor)
{
    anchor_ = &anchor;
    // The panel's first contentChanged came before the popover was connected to it, so the size
    // and place are worked out here, ahead of show, and the popover appears where it belongs.
    fit();
    show();
}

void OperationsPopover::fit()
{
    adjustSize();
    if (!anchor_) {
        return;
    }
    // Centred under the anchor, kept on the anchor's screen.
    QPoint at = anchor_->mapToGlobal(QPoint(anchor_->width() / 2 - width() / 2, anchor_->height() + 2));
    if (auto* screen = anchor_->screen()) {
        const auto area = screen->availableGeometry();
        // On an area from 0 to 1919, a popover 360 wide that would start at 1700 is moved back to
        // 1559. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp does not allow; a popover wider than the area starts at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
}

} // namespace sorvel::app
