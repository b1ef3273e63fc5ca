/*
 * Shows one operation record as a card and turns the record's state into the words, icon, colours
 * and chart inputs on it. The static functions derive each piece from the record alone and touch
 * no widget; the card's own methods build the widgets once and then push those results into them.
 * Record signals and changes of the shared details setting don't update widgets directly: they ask
 * refreshSoon_ for a pass, and refresh() rereads the whole record. The buttons go the other way,
 * calling the record and leaving the display to the signals that follow. The constructor must
 * build the header and the live area before it connects the controls and refreshes.
 */
#include "Sorvel/Transfers/TransferCard.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/ElidedLabel.h"
#include "Sorvel/Transfers/FatalPromptView.h"
#include "Sorvel/Transfers/IssueListView.h"
#include "Sorvel/Transfers/ProgressDetails.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

using State = OperationRecord::State;
using Kind = OperationRecord::Kind;

// In these two phases the headline gives no percentage and showsChart() refuses the chart,
// whatever totals the progress already holds.
bool preparing(TransferPhase phase)
{
    return phase == TransferPhase::scanning || phase == TransferPhase::planning;
}

QString localCount(std::int64_t value)
{
    return QString::fromStdString(Format::count(value));
}

// The button belongs to its parent. Tab focus lets the keyboard reach it, while a mouse click
// leaves the focus where it was.
QToolButton* symbolButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// ---- The shared setting

TransferDetailsSetting& TransferDetailsSetting::shared()
{
    // Created on first use and never deleted, so it outlives the cards connected to it. Each card
    // must therefore drop its own connection when it goes, which connectControls() gets by naming
    // the card as context.
    static auto* setting = new TransferDetailsSetting;
    return *setting;
}

bool TransferDetailsSetting::shown() const
{
    // Until the user has chosen, the details are shown; the stored value counts only once there is
    // one.
    auto& store = SettingsStore::standard();
    return store.hasUserValue(key) ? store.boolValue(key) : true;
}

void TransferDetailsSetting::setShown(bool shown)
{
    // An unchanged choice neither writes to the store nor signals. The comparison uses the
    // effective value, so setting true before any choice was made stores nothing.
    if (shown == this->shown()) {
        return;
    }
    // Stored before the signal, because listeners take no value from it and read shown() again.
    SettingsStore::standard().set(key, shown);
    emit changed();
}

// ---- What the card shows

int TransferCard::percent(const OperationRecord& record)
{
    // Rounded down so that unfinished work doesn't read as 100: a fraction of 0.999 gives 99. With
    // no fraction known the result is 0.
    auto fraction = record.progress().fraction();
    return fraction ? static_cast<int>(std::floor(*fraction * 100)) : 0;
}

// Decides whether the operation is measured in items or in bytes, for the speed unit, the chart's
// total and the remaining amount alike. A record with no kind compares unequal to both values and
// so counts in bytes.
bool TransferCard::isDeletion(const OperationRecord& record)
{
    return record.kind() == Kind::delete_ || record.kind() == Kind::trash;
}

QString TransferCard::headline(const OperationRecord& record)
{
    // An ended state answers first, so a pause or stop flag still set on the record can't change
    // the final headline. Only a running record falls through to the checks below.
    switch (record.state()) {
    case State::succeeded:
        return record.issues().empty()
                   ? L("Done")
                   : L("Done with %d problem(s)", Count{static_cast<std::int64_t>(record.issues().size())});
    case State::failed:
        return L("Failed");
    case State::cancelled:
        return L("Cancelled");
    case State::running:
        break;
    }
    // The order of these checks is a ranking: stopping hides everything else, preparing comes
    // before any percentage, and an open question outranks a pause. An operation that is paused at
    // 40 % with a question open reads as waiting for the decision, not as paused.
    if (record.isStopping()) {
        return L("Stopping…");
    }
    if (preparing(record.progress().phase)) {
        return L("Preparing…");
    }
    if (record.pendingFatal()) {
        return L("Waiting for your decision — %d%% complete", percent(record));
    }
    if (record.isPaused()) {
        return L("Paused — %d%% complete", percent(record));
    }
    return L("%d%% complete", percent(record));
}

std::optional<TransferCard::HeadlineIcon> TransferCard::headlineIcon(const OperationRecord& record)
{
    switch (record.state()) {
    case State::succeeded:
        // The same test as in headline(), so the tick goes with "Done" and the warning triangle
        // with "Done with … problem(s)".
        return record.issues().empty() ? HeadlineIcon{Symbol::checkmarkCircleFill, Tint::green}
                                       : HeadlineIcon{Symbol::exclamationTriangleFill, Tint::warning};
    case State::failed:
        return HeadlineIcon{Symbol::xmarkOctagonFill, Tint::red};
    case State::cancelled:
        return HeadlineIcon{Symbol::minusCircleFill, Tint::secondary};
    case State::running:
        break;
    }
    if (record.pendingFatal()) {
        return HeadlineIcon{Symbol::exclamationOctagonFill, Tint::red};
    }
    if (record.isPaused()) {
        return HeadlineIcon{Symbol::pauseCircleFill, Tint::warning};
    }
    // A plainly running operation has no icon, and refresh() then hides the icon label.
    return std::nullopt;
}

QColor TransferCard::tintColor(Tint tint, const QPalette& palette)
{
    switch (tint) {
    case Tint::warning:
        return TransferColors::warning();
    case Tint::green:
        return TransferColors::green();
    case Tint::red:
        return TransferColors::red();
    case Tint::secondary:
        return TransferColors::secondary(palette);
    }
    return TransferColors::secondary(palette);
}

SpeedChartView::Tone TransferCard::tone(const OperationRecord& record)
{
    // The question wins over the pause, as in the headline. Both the chart and the progress bar
    // take their colour from this one answer.
    if (record.pendingFatal()) {
        return SpeedChartView::Tone::blocked;
    }
    return record.isPaused() ? SpeedChartView::Tone::paused : SpeedChartView::Tone::running;
}

SpeedChartView::Unit TransferCard::unit(const OperationRecord& record)
{
    return isDeletion(record) ? SpeedChartView::Unit::items : SpeedChartView::Unit::bytes;
}

SpeedChartView::Inputs TransferCard::chartInputs(const OperationRecord& record)
{
    SpeedChartView::Inputs inputs;
    inputs.history = record.history();
    // An unknown fraction becomes 0, which puts the chart's progress at its left end.
    inputs.fraction = record.progress().fraction().value_or(0);
    inputs.showsSpeed = !record.isStopping();
    // Paused, blocked and stopping operations get 0 instead of the record's last measured rate.
    // For stopping, showsSpeed is false as well, which is what separates "no speed to show" from a
    // speed of zero.
    inputs.currentSpeed =
        record.isPaused() || record.pendingFatal() || record.isStopping() ? 0 : record.speed();
    inputs.tone = tone(record);
    inputs.unit = unit(record);
    return inputs;
}

bool TransferCard::showsChart(const OperationRecord& record)
{
    const auto& progress = record.progress();
    if (preparing(progress.phase)) {
        return false;
    }
    // The chart needs a total in the unit it measures. A copy of empty files only has a byte total
    // of 0, so it gets the plain bar even though it has items to count.
    return (isDeletion(record) ? progress.itemsTotal : progress.bytesTotal) > 0;
}

bool TransferCard::isCounting(const OperationRecord& record)
{
    // While a deletion is being planned its item total is what has been found so far, so details()
    // shows it as a growing count and not as an amount remaining.
    return isDeletion(record) && record.progress().phase == TransferPhase::planning;
}

QString TransferCard::remainingTime(const OperationRecord& record)
{
    // The estimate is used only when nothing holds the operation up; otherwise the reason takes
    // its place, in the same order of precedence as the headline.
    if (record.isStopping()) {
        return L("Stopping…");
    }
    if (record.pendingFatal()) {
        return L("Waiting for your decision");
    }
    if (record.isPaused()) {
        return L("Paused");
    }
    if (record.eta()) {
        return L("About %@", Format::duration(*record.eta()));
    }
    return L("Calculating…");
}

QString TransferCard::remainingItems(const OperationRecord& record)
{
    const auto& progress = record.progress();
    // A total below 1 means there is nothing to subtract from yet, so a dash stands in for a
    // misleading 0.
    if (progress.itemsTotal < 1) {
        return QStringLiteral("—");
    }
    // Held at 0 in case more was done than the total foresaw: with 10 items in total and 4 done it
    // gives 6, with 12 done it gives 0 and not -2. The bytes below are treated the same way.
    const auto left = localCount(std::max<std::int64_t>(0, progress.itemsTotal - progress.itemsDone));
    // The byte amount is added in brackets only for work measured in bytes; a deletion shows the
    // item count alone even if it has a byte total.
    if (progress.bytesTotal > 0 && !isDeletion(record)) {
        return L("%@ (%@)", left,
                 Format::bytes(std::max<std::int64_t>(0, progress.bytesTotal - progress.bytesDone)));
    }
    return left;
}

namespace {

// A stopped copy's or move's own sentence: what it left in place, and for a copy that left nothing,
// what its clean-up did.
QString stoppedTransferText(const OperationRecord& record, Kind kind, std::int64_t kept)
{
    // A move is judged by its kept items alone; the partial files and late writes examined further
    // down are mentioned only for copies.
    if (kind == Kind::move) {
        if (kept == 0) {
            return L("Stopped before the end: nothing was moved.");
        }
        if (kept == 1) {
            return L("Stopped before the end: 1 item already moved stays in its new place (Edit › Undo puts "
                     "it back).");
        }
        return L(
            "Stopped before the end: %d items already moved stay in their new place (Edit › Undo puts them "
            "back).",
            Count{kept});
    }
    // With nothing kept, the checks run from the most specific leftover to none, and the first
    // that applies picks the sentence: new copies that arrived whole, partial files that remain,
    // writes the server may still make, then whether a byte was moved at all. The last sentence
    // claims that the partial file was removed, so it must stay behind all the others.
    if (kept == 0) {
        // A replacement's new copy that arrived whole was copied, whatever became of its move in: the
        // sentence of the new copies says where it is.
        if (!record.newCopiesLeft().empty()) {
            // Leaves out "nothing was copied", which would contradict the sentence cancelledText()
            // appends from newCopiesLeftText().
            return L("Stopped before the end.");
        }
        // Said only of what the clean-up did: a partial file it could not remove is named.
        const auto left = record.partialsLeft();
        // One leftover is named in the sentence itself; for several, only their number is given
        // and the reader is sent to the problem list.
        if (left.size() == 1) {
            return L("Stopped before the end: nothing was copied, but the partly copied file could not be "
                     "removed and is left at “%@”.",
                     QString::fromStdString(DisplayText::sanitized(left.front())));
        }
        if (left.size() > 1) {
            return L("Stopped before the end: nothing was copied, but %d partly copied files could not be "
                     "removed and are left where the problems below say.",
                     Count{static_cast<std::int64_t>(left.size())});
        }
        // Said of what a server that stopped answering may still do with what it was sent.
        const auto late = record.lateItems();
        if (late.size() == 1) {
            return L("Stopped before the end: nothing was copied, but the server did not answer and may "
                     "still write “%@”.",
                     QString::fromStdString(DisplayText::sanitized(late.front())));
        }
        if (late.size() > 1) {
            return L("Stopped before the end: nothing was copied, but the server did not answer and may "
                     "still write %d items, which the problems below name.",
                     Count{static_cast<std::int64_t>(late.size())});
        }
        // Stopped before a byte was written (at a conflict question, say): there was nothing to remove.
        if (record.progress().bytesDone <= 0) {
            return L("Stopped before the end: nothing was copied.");
        }
        return L("Stopped before the end: nothing was copied (the partly copied file was removed).");
    }
    if (kept == 1) {
        return L("Stopped before the end: 1 item already copied stays in place (Edit › Undo removes it).");
    }
    return L("Stopped before the end: %d items already copied stay in place (Edit › Undo removes them).",
             Count{kept});
}

// Cuts a path down to its last component and sanitizes it for display, so the sentences name the
// item without its folders. The result is for reading only and can't be used as a path.
QString shownName(const std::string& path)
{
    return QString::fromStdString(DisplayText::sanitized(RemotePath::lastComponent(path)));
}

// What a stopped copy or move says of the new copies its replacements brought whole and could not see
// into their places: each waits under its hidden name, or stands in its place where its move in was not
// answered.
QString newCopiesLeftText(const OperationRecord& record)
{
    const auto left = record.newCopiesLeft();
    if (left.size() == 1) {
        const auto& copy = left.front();
        if (copy.unconfirmed) {
            return L(
                "The move of the new “%@” into its place was not confirmed: it stands there, or waits as "
                "“%@”.",
                shownName(copy.place), shownName(copy.hidden));
        }
        return L("The new “%@” arrived whole but did not take its place: it waits as “%@”.",
                 shownName(copy.place), shownName(copy.hidden));
    }
    if (left.size() > 1) {
        return L(
            "%d new items arrived whole but did not take their places, or were not confirmed in them; the "
            "problems below say where each is.",
            Count{static_cast<std::int64_t>(left.size())});
    }
    return {};
}

// What a stopped copy or move says of the old items its replacements set aside and could not put back:
// each waits under a hidden name beside its place, where the folder's banner offers it back, or, where
// its move aside was not confirmed, may still stand in its place.
QString setAsidesLeftText(const OperationRecord& record)
{
    const auto left = record.setAsidesLeft();
    // True as soon as one item is unconfirmed. With several items the wording then covers both
    // possibilities for all of them, since it doesn't say which item is which.
    const bool unconfirmed = !record.setAsidesUnconfirmed().empty();
    if (left.size() == 1) {
        const auto name = shownName(left.front());
        return unconfirmed
                   ? L("The item it was to replace is in its place, or waits beside it as “%@”, where its "
                       "folder offers it back.",
                       name)
                   : L("The item it was to replace waits beside its place as “%@”, where its folder "
                       "offers it back.",
                       name);
    }
    if (left.size() > 1) {
        const Count count{static_cast<std::int64_t>(left.size())};
        return unconfirmed
                   ? L("%d items it was to replace are in their places or wait beside them under hidden "
                       "names, where their folders offer them back.",
                       count)
                   : L("%d items it was to replace wait beside their places under hidden names, where "
                       "their folders offer them back.",
                       count);
    }
    return {};
}

// Adds a sentence after a space, or nothing when there is none, so the functions above may return
// an empty string for "nothing to say" without leaving a trailing space.
QString joined(const QString& said, const QString& more)
{
    return more.isEmpty() ? said : said + QLatin1Char(' ') + more;
}

} // namespace

QString TransferCard::cancelledText(const OperationRecord& record)
{
    const std::int64_t kept = record.keptItems();
    // A record without a kind is worded as a copy.
    const auto kind = record.kind().value_or(Kind::copy);
    switch (kind) {
    case Kind::copy:
    case Kind::move:
        // Up to three sentences in a fixed order: what stayed or was cleaned up, then new copies
        // not in place, then old items set aside. The inner call has to come first, because the
        // later sentences refer to the replacement the first one leaves open.
        return joined(joined(stoppedTransferText(record, kind, kept), newCopiesLeftText(record)),
                      setAsidesLeftText(record));
    case Kind::delete_:
        // Unlike the other kinds, the deletion sentences offer no Undo.
        if (kept == 0) {
            return L("Stopped before the end: nothing was deleted.");
        }
        if (kept == 1) {
            return L("Stopped before the end: 1 item was already deleted; the rest is intact.");
        }
        return L("Stopped before the end: %@ items were already deleted; the rest is intact.",
                 localCount(kept));
    case Kind::trash:
        if (kept == 0) {
            return L("Stopped before the end: nothing was moved to the Trash.");
        }
        if (kept == 1) {
            return L("Stopped before the end: 1 item is already in the Trash (Edit › Undo puts it back).");
        }
        return L("Stopped before the end: %@ items are already in the Trash (Edit › Undo puts them back).",
                 localCount(kept));
    }
    return {};
}

// No value means that the card has nothing to say below the live area, and refresh() hides the
// label. That is the case while the operation runs and after a success that left no summary.
std::optional<QString> TransferCard::outcomeText(const OperationRecord& record)
{
    switch (record.state()) {
    case State::running:
        return std::nullopt;
    case State::failed:
        // A failure without details still gets a line, so a failed card doesn't end up without an
        // outcome.
        if (!record.failure()) {
            return L("Failed");
        }
        return L("Failed: %@", record.failure()->shown().title);
    case State::cancelled:
        return cancelledText(record);
    case State::succeeded:
        if (record.summary()) {
            return *record.summary();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Gives three rows at least: name, time and items. Speed and method follow only when they apply,
// so the number of rows can change from one refresh to the next, and refreshDetails() has to cope
// with both growth and shrinkage.
std::vector<TransferCard::DetailRow> TransferCard::details(const OperationRecord& record)
{
    const auto& progress = record.progress();
    std::vector<DetailRow> rows;
    rows.push_back({L("Name:"), progress.currentFile ? QString::fromStdString(*progress.currentFile)
                                                     : QStringLiteral("—")});
    rows.push_back({L("Time remaining:"), remainingTime(record)});
    if (isCounting(record)) {
        rows.push_back({L("Items found:"),
                        progress.itemsTotal >= 1 ? localCount(progress.itemsTotal) : QStringLiteral("—")});
    } else {
        rows.push_back({L("Items remaining:"), remainingItems(record)});
    }
    // The chart carries the speed when there is one; a stopping operation has none to show.
    if (!showsChart(record) && record.speed() > 0 && !record.isStopping()) {
        rows.push_back({L("Speed:"), SpeedChartView::format(record.speed(), unit(record))});
    }
    // The method is listed only when it is known and isn't the local one.
    if (progress.strategy && *progress.strategy != TransferStrategyKind::local) {
        rows.push_back({L("Method:"), ProgressDetails::strategyName(*progress.strategy)});
    }
    return rows;
}

// ---- The card

TransferCard::TransferCard(OperationRecord& record, QWidget* parent) : QWidget(parent), record_(&record)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 14, 16, 14);
    layout_->setSpacing(10);

    layout_->addLayout(makeHeader());

    makeLiveArea();
    layout_->addWidget(live_);

    outcome_ = new QLabel(this);
    outcome_->setFont(TransferFonts::callout());
    outcome_->setWordWrap(true);
    // The outcome can contain file names and error titles. As plain text, characters such as < and
    // & in them appear as they are and aren't read as markup.
    outcome_->setTextFormat(Qt::PlainText);
    layout_->addWidget(outcome_);

    notes_ = new QWidget(this);
    auto* notesLayout = new QVBoxLayout(notes_);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(2);
    layout_->addWidget(notes_);

    // Comes after both builders, since it connects buttons they create. The refresh that follows
    // is called directly, so the card has its contents as soon as it is constructed and doesn't
    // wait for a signal.
    connectControls(record);
    refresh();
}

// The title, the headline with its symbol, and the pause, cancel and remove buttons.
QHBoxLayout* TransferCard::makeHeader()
{
    // Has no parent yet; the constructor adds it to the card's layout, which then owns it. The
    // widgets inside belong to the card.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(3);
    title_ = new ElidedLabel(this, 2);
    title_->setFont(TransferFonts::callout());
    setTextColor(*title_, TransferColors::secondary(palette()));
    heading->addWidget(title_);
    auto* headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(6);
    headlineIcon_ = new QLabel(this);
    headline_ = new QLabel(this);
    headline_->setFont(TransferFonts::title2());
    headlineRow->addWidget(headlineIcon_);
    headlineRow->addWidget(headline_, 1);
    heading->addLayout(headlineRow);
    header->addLayout(heading, 1);
    header->addSpacing(8);
    pause_ = symbolButton(this);
    cancel_ = symbolButton(this);
    cancel_->setIcon(symbolIcon(Symbol::xmark, palette().color(QPalette::ButtonText)));
    cancel_->setToolTip(L("Cancel"));
    cancel_->setAccessibleName(L("Cancel"));
    remove_ = symbolButton(this);
    remove_->setAutoRaise(true);
    remove_->setIcon(symbolIcon(Symbol::xmarkCircle, TransferColors::secondary(palette())));
    remove_->setToolTip(L("Remove from the list"));
    remove_->setAccessibleName(L("Remove from the list"));
    header->addWidget(pause_, 0, Qt::AlignTop);
    header->addWidget(cancel_, 0, Qt::AlignTop);
    header->addWidget(remove_, 0, Qt::AlignTop);
    return header;
}

// What shows while the operation runs: the bar, the speed chart, the details and their toggle.
void TransferCard::makeLiveArea()
{
    // The bar, chart, details and toggle are children of this one widget, so refresh() hides them
    // together when the operation ends.
    live_ = new QWidget(this);
    liveLayout_ = new QVBoxLayout(live_);
    liveLayout_->setContentsMargins(0, 0, 0, 0);
    liveLayout_->setSpacing(10);
    bar_ = new QProgressBar(live_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(8);
    liveLayout_->addWidget(bar_);
    chart_ = new SpeedChartView(live_);
    chart_->setFixedHeight(110);
    liveLayout_->addWidget(chart_);
    detailsBox_ = new QWidget(live_);
    detailsLayout_ = new QGridLayout(detailsBox_);
    detailsLayout_->setContentsMargins(0, 0, 0, 0);
    detailsLayout_->setHorizontalSpacing(10);
    detailsLayout_->setVerticalSpacing(3);
    detailsLayout_->setColumnStretch(1, 1);
    liveLayout_->addWidget(detailsBox_);
    toggle_ = new QToolButton(live_);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setFont(TransferFonts::smallControl());
    toggle_->setIconSize(QSize(10, 10));
    liveLayout_->addWidget(toggle_, 0, Qt::AlignLeft);
}

// The handlers go through record_ and test it on each call instead of holding on to the reference,
// so a click does nothing once record_ is null. Passing the card as context ends the connections
// when the card is destroyed.
void TransferCard::connectControls(OperationRecord& record)
{
    connect(pause_, &QToolButton::clicked, this, [this] {
        // The choice is made from the record's state at the moment of the click, not from the icon
        // the button last showed.
        if (record_ && record_->isPaused()) {
            record_->resume();
        } else if (record_) {
            record_->pause();
        }
    });
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (record_) {
            record_->cancel();
        }
    });
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (record_) {
            record_->setHiddenInTransfersWindow(true);
        }
    });
    connect(toggle_, &QToolButton::clicked, this, &TransferCard::toggleDetails);
    connect(&TransferDetailsSetting::shared(), &TransferDetailsSetting::changed, this,
            [this] { refreshSoon_.request(); });
    // The signals can share one list only because their pointers have the same type; a signal with
    // other parameters needs its own connect call. A new property shown on the card must have its
    // signal here, or the card stays stale until something else changes.
    for (auto signal :
         {&OperationRecord::progressChanged, &OperationRecord::stateChanged, &OperationRecord::failureChanged,
          &OperationRecord::summaryChanged, &OperationRecord::isPausedChanged,
          &OperationRecord::issuesChanged, &OperationRecord::notesChanged,
          &OperationRecord::pendingFatalChanged, &OperationRecord::speedChanged, &OperationRecord::etaChanged,
          &OperationRecord::historyChanged, &OperationRecord::keptItemsChanged,
          &OperationRecord::isStoppingChanged}) {
        connect(&record, signal, this, [this] { refreshSoon_.request(); });
    }
}

void TransferCard::toggleDetails()
{
    // Only changes the setting. This card, like the others, updates through the setting's changed
    // signal, so all cards open and close their details together.
    auto& setting = TransferDetailsSetting::shared();
    const bool shown = !setting.shown();
    setting.setShown(shown);
    Log::info(LogCategory::ui, "Transfer details toggled", LogParams{{"shown", shown ? "true" : "false"}});
}

void TransferCard::refresh()
{
    // Cleared before the record is read, so a request made while this pass runs isn't wiped out by
    // it.
    refreshSoon_.clear();
    // Without a record the widgets keep what they last showed.
    if (!record_) {
        return;
    }
    const OperationRecord& record = *record_;
    const bool running = record.state() == State::running;
    const bool detailsShown = TransferDetailsSetting::shared().shown();

    title_->setFullText(record.title());
    headline_->setText(headline(record));
    auto icon = headlineIcon(record);
    headlineIcon_->setVisible(icon.has_value());
    if (icon) {
        setPixmapOnce(*headlineIcon_,
                      symbolIcon(icon->symbol, tintColor(icon->tint, palette()), 18).pixmap(18, 18));
    }
    headline_->setAccessibleName(headline_->text());

    // From the click on a cancel is under way: nothing more to pause or cancel.
    pause_->setVisible(running && !record.isStopping());
    cancel_->setVisible(running && !record.isStopping());
    remove_->setVisible(!running);
    const bool paused = record.isPaused();
    setIconOnce(*pause_, symbolIcon(paused ? Symbol::playFill : Symbol::pauseFill,
                                    palette().color(QPalette::ButtonText)));
    pause_->setToolTip(paused ? L("Resume") : L("Pause"));
    pause_->setAccessibleName(pause_->toolTip());
    // The button stays visible but can't be used while the work is being planned or a question is
    // open; an open question has to be answered in the prompt, not by resuming.
    pause_->setEnabled(record.progress().phase != TransferPhase::planning && !record.pendingFatal());

    live_->setVisible(running);
    if (running) {
        // The prompt belongs to one question: the next question gets a prompt of its own.
        const auto& pending = record.pendingFatal();
        // Compared by id, so a prompt is replaced only when the question has ended or is a
        // different one. Deleting it also takes it out of the layout, and clearing the pointer
        // lets the next step create a new one.
        if (prompt_ != nullptr && (!pending || pending->id() != prompt_->problem().id())) {
            delete prompt_;
            prompt_ = nullptr;
        }
        if (pending && prompt_ == nullptr) {
            prompt_ = new FatalPromptView(*record_, *pending, live_);
            // Position 0 puts the question above the bar and the chart.
            liveLayout_->insertWidget(0, prompt_);
        } else if (pending) {
            // A prompt that survived the check above belongs to this same question, so it is
            // updated in place and the widget the user may be working in stays.
            prompt_->setProblem(*pending);
        }
        // Chart and bar stand in for each other: exactly one is shown. With the details closed, or
        // before there is a total to chart, that is the bar.
        const bool charted = detailsShown && showsChart(record);
        chart_->setVisible(charted);
        bar_->setVisible(!charted);
        if (charted) {
            chart_->setInputs(chartInputs(record));
        }
        const auto fraction = record.progress().fraction();
        // A thousand steps move the bar more finely than whole percents: 0.4567 becomes 457, while
        // the headline says 45%. The clamp keeps the value within the range, since QProgressBar
        // ignores values outside it.
        if (fraction && record.progress().phase != TransferPhase::planning) {
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
        } else {
            // An empty range makes QProgressBar show its busy animation, used while the fraction
            // is unknown or the operation is still planning.
            bar_->setRange(0, 0);
        }
        QPalette barPalette = bar_->palette();
        barPalette.setColor(QPalette::Highlight, SpeedChartView::toneColor(tone(record)));
        bar_->setPalette(barPalette);
        detailsBox_->setVisible(detailsShown);
        if (detailsShown) {
            refreshDetails();
        }
        toggle_->setText(detailsShown ? L("Fewer details") : L("More details"));
        setIconOnce(*toggle_, symbolIcon(detailsShown ? Symbol::chevronUp : Symbol::chevronDown,
                                         palette().color(QPalette::ButtonText), 10));
    } else if (prompt_ != nullptr) {
        // The operation ended with its question still open. The branch above no longer runs, so
        // the prompt has to be removed here.
        delete prompt_;
        prompt_ = nullptr;
    }

    auto outcome = outcomeText(record);
    outcome_->setVisible(outcome.has_value());
    if (outcome) {
        outcome_->setText(*outcome);
        const bool failed = record.state() == State::failed;
        setTextColor(*outcome_, failed ? TransferColors::red() : TransferColors::secondary(palette()));
        // Error text can be selected with the mouse, so that it can be copied; other outcomes
        // can't.
        outcome_->setTextInteractionFlags(failed ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    }

    // The list is created with the first problem and then kept, only hidden if the problems go
    // away. Inserting it at the index of the notes places it between the outcome and the notes,
    // however late it appears.
    if (!record.issues().empty() && issues_ == nullptr) {
        issues_ = new IssueListView(*record_, this);
        layout_->insertWidget(layout_->indexOf(notes_), issues_);
    }
    if (issues_ != nullptr) {
        issues_->setVisible(!record.issues().empty());
    }
    refreshNotes();
}

// Reuses the labels by row number and adds new ones only when there are more rows than ever
// before. If five rows shrink to three, the last two pairs are hidden and kept for later. It
// dereferences record_ untested, so it may be called only after refresh() has checked it.
void TransferCard::refreshDetails()
{
    const auto rows = details(*record_);
    while (detailLabels_.size() < rows.size()) {
        auto* label = new QLabel(detailsBox_);
        auto* value = new ElidedLabel(detailsBox_);
        label->setFont(TransferFonts::callout());
        value->setFont(TransferFonts::callout());
        setTextColor(*label, TransferColors::secondary(palette()));
        // Read before the new pair is stored, so the count so far is also the next free grid row.
        const int row = static_cast<int>(detailLabels_.size());
        detailsLayout_->addWidget(label, row, 0, Qt::AlignLeft);
        detailsLayout_->addWidget(value, row, 1);
        detailLabels_.emplace_back(label, value);
    }
    for (std::size_t i = 0; i < detailLabels_.size(); ++i) {
        auto [label, value] = detailLabels_[i];
        const bool shown = i < rows.size();
        label->setVisible(shown);
        value->setVisible(shown);
        if (shown) {
            label->setText(rows[i].label);
            // The cast holds because the second widget of each pair is created above as an
            // ElidedLabel; any other type stored there would break it.
            static_cast<ElidedLabel*>(value)->setFullText(rows[i].value);
        }
    }
}

void TransferCard::refreshNotes()
{
    const auto& notes = record_->notes();
    notes_->setVisible(!notes.empty());
    // Most refreshes come from progress or speed, so the rows are rebuilt only when the notes
    // themselves differ from those last shown.
    if (notes == shownNotes_) {
        return;
    }
    shownNotes_ = notes;
    auto* layout = notes_->layout();
    // Taking an item out of a layout hands it to the caller, so both the item and its widget must
    // be deleted. The icon and text labels are children of the row widget and go with it.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            delete widget;
        }
        delete item;
    }
    for (const auto& note : notes) {
        auto* row = new QWidget(notes_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        auto* icon = new QLabel(row);
        icon->setPixmap(
            symbolIcon(Symbol::infoCircle, TransferColors::secondary(palette()), 12).pixmap(12, 12));
        auto* text = new QLabel(QString::fromStdString(note), row);
        text->setFont(TransferFonts::caption());
        text->setWordWrap(true);
        setTextColor(*text, TransferColors::secondary(palette()));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        rowLayout->addWidget(text, 1);
        layout->addWidget(row);
    }
}

} // namespace sorvel::app
