/*
 * Lists the operation records as cards over a footer of bulk buttons, with a placeholder when
 * there are none, and reports the heights this content needs. Signals from the centre and its
 * records request a refresh(), which matches cards to records, picks the page, updates the footer
 * and then measures. Layout and resize events on the watched widgets request a measure() alone.
 * The buttons change only the records; the list follows through the records' own signals.
 */
#include "Sorvel/Transfers/TransferWindowView.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/TransferCard.h"
#include "Sorvel/Transfers/TransferStyle.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// A plain QFrame line is drawn in the WindowText colour, so thinning that colour to 15 % gives a
// faint line that suits the palette in use when it is made.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.15F);
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}

// A record without a kind is never listed. Hiding is a flag on the record, so a hidden one stays
// in the centre and can be listed again.
bool isListed(const OperationRecord& record)
{
    return record.kind().has_value() && !record.hiddenInTransfersWindow();
}

// The height a widget takes at a width, wrapping text included.
double heightAt(QWidget& widget, int width)
{
    auto* layout = widget.layout();
    // sizeHint() knows nothing of the real width, so wrapped text would be measured with the wrong
    // number of lines; it serves where no layout depends on the width.
    if (layout != nullptr && layout->hasHeightForWidth() && width > 0) {
        return layout->totalHeightForWidth(width);
    }
    return widget.sizeHint().height();
}

} // namespace

TransferWindowView::TransferWindowView(OperationCenter& center, QWidget* parent)
    : QWidget(parent), center_(center)
{
    // The same numbers as TransferWindowGeometry::minimumContentSize. Change both together, or the
    // fitted height and the view disagree on the smallest size.
    setMinimumSize(460, 260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    main_ = new QStackedWidget(this);
    scroll_ = new QScrollArea(main_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // Takes up the spare height so that cards stay at the top. refresh() inserts from index 0,
    // which keeps this item last.
    listLayout_->addStretch(1);
    // The scroll area sizes the list by its height at the shown width; the list's own minimum (its
    // text wrapped at the narrowest width) would make it taller than its cards.
    list_->setMinimumSize(1, 1);
    scroll_->setWidget(list_);
    // The filters on the list, the viewport, the footer and each card lead to eventFilter(), which
    // asks for a new measurement.
    list_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    main_->addWidget(scroll_);

    empty_ = new QWidget(main_);
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty_);
    emptyIcon->setPixmap(
        symbolIcon(Symbol::arrowLeftRight, TransferColors::secondary(palette()), 40).pixmap(40, 40));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(L("No transfers"), empty_);
    QFont titleFont = TransferFonts::title2();
    titleFont.setWeight(QFont::DemiBold);
    emptyTitle->setFont(titleFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(L("Copies, moves and deletions appear here while they run."), empty_);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    setTextColor(*emptyText, TransferColors::secondary(palette()));
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    main_->addWidget(empty_);
    layout->addWidget(main_, 1);

    footer_ = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer_);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(0);
    footerLayout->addWidget(divider(footer_));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(18, 8, 18, 12);
    footerText_ = new QLabel(footer_);
    footerText_->setFont(TransferFonts::smallControl());
    setTextColor(*footerText_, TransferColors::secondary(palette()));
    pauseAll_ = new QPushButton(L("Pause All"), footer_);
    resumeAll_ = new QPushButton(L("Resume All"), footer_);
    clearFinished_ = new QPushButton(L("Clear Finished"), footer_);
    row->addWidget(footerText_);
    row->addStretch(1);
    for (auto* button : {pauseAll_, resumeAll_, clearFinished_}) {
        button->setFont(TransferFonts::smallControl());
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    footerLayout->addLayout(row);
    footer_->installEventFilter(this);
    layout->addWidget(footer_);

    connect(pauseAll_, &QPushButton::clicked, this, &TransferWindowView::pauseAll);
    connect(resumeAll_, &QPushButton::clicked, this, &TransferWindowView::resumeAll);
    connect(clearFinished_, &QPushButton::clicked, this, &TransferWindowView::clearFinished);
    // Requested, not run inside the signal: refresh() deletes cards, and the signal may come from
    // an action on one of them.
    connect(&center_, &OperationCenter::recordsChanged, this, [this] { refreshSoon_.request(); });
    // The connections report later changes only, so records that already exist are picked up here.
    refresh();
}

// Keeps the order of the centre's records, which becomes the order of the cards.
std::vector<OperationRecord*> listedTransferRecords(const OperationCenter& center)
{
    std::vector<OperationRecord*> records;
    for (auto* record : center.records()) {
        if (isListed(*record)) {
            records.push_back(record);
        }
    }
    return records;
}

std::vector<OperationRecord*> TransferWindowView::listedRecords() const
{
    return listedTransferRecords(center_);
}

// In the order shown. A record listed since the last refresh() has no card yet and is left out.
std::vector<TransferCard*> TransferWindowView::cards() const
{
    std::vector<TransferCard*> cards;
    for (auto* record : listedRecords()) {
        if (auto found = cards_.find(record->id()); found != cards_.end()) {
            cards.push_back(found->second);
        }
    }
    return cards;
}

QWidget* TransferWindowView::emptyState() const
{
    return main_->currentWidget() == empty_ ? empty_ : nullptr;
}

void TransferWindowView::observe(OperationRecord* record)
{
    // refresh() passes every record with a kind each time; without this check each pass would add
    // another set of connections, and one change would make many requests.
    if (std::any_of(observed_.begin(), observed_.end(), [&](const auto& seen) { return seen == record; })) {
        return;
    }
    // Entries of destroyed records turn null and are dropped here, so the list does not grow with
    // every operation ever seen.
    std::erase_if(observed_, [](const auto& seen) { return seen.isNull(); });
    observed_.emplace_back(record);
    connect(record, &OperationRecord::stateChanged, this, [this] { refreshSoon_.request(); });
    connect(record, &OperationRecord::hiddenInTransfersWindowChanged, this,
            [this] { refreshSoon_.request(); });
}

void TransferWindowView::refresh()
{
    // Cleared before the work, so that a request made during this pass is not lost.
    refreshSoon_.clear();
    for (auto* record : center_.records()) {
        // Hidden records are observed too, otherwise unhiding one would not bring its card back.
        if (record->kind()) {
            observe(record);
        }
    }
    const auto records = listedRecords();

    // Cards of records no longer listed go; the others keep their card.
    std::unordered_map<QUuid, TransferCard*> kept;
    // Cards still needed move from cards_ to `kept`, so what remains in cards_ is exactly what has
    // to go. With cards for A and B and records B and C, B moves over, C gets a new card and A is
    // left to be deleted.
    for (auto* record : records) {
        auto found = cards_.find(record->id());
        if (found != cards_.end()) {
            kept.emplace(record->id(), found->second);
            cards_.erase(found);
        } else {
            auto* card = new TransferCard(*record, list_);
            // A card that grows or shrinks inside (its problems arrive, its details hide) is measured
            // again.
            card->installEventFilter(this);
            kept.emplace(record->id(), card);
        }
    }
    for (auto& [id, card] : cards_) {
        // Deleting a widget also takes it out of its layout. cards_ holds dangling pointers from
        // here until `kept` replaces it, so nothing may look up a card in between.
        delete card;
    }
    cards_ = std::move(kept);
    for (auto* line : dividers_) {
        delete line;
    }
    dividers_.clear();
    int position = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto* card = cards_.at(records[i]->id());
        // Taking each card out and inserting it again puts kept cards into the records' order. The
        // old dividers are gone by now, so three records give cards at 0, 2 and 4, dividers at 1
        // and 3, and the stretch at 5.
        listLayout_->removeWidget(card);
        listLayout_->insertWidget(position++, card);
        // A child added to a window already on screen starts hidden, and measure() skips hidden
        // widgets.
        card->show();
        if (i + 1 < records.size()) {
            auto* line = divider(list_);
            listLayout_->insertWidget(position++, line);
            dividers_.push_back(line);
        }
    }
    // Must come before measure(), which counts cards only while the scroll area is the current
    // page.
    main_->setCurrentWidget(records.empty() ? empty_ : static_cast<QWidget*>(scroll_));
    updateFooter(records);
    measure();
}

void TransferWindowView::updateFooter(const std::vector<OperationRecord*>& records)
{
    const auto running = std::count_if(records.begin(), records.end(), [](auto* record) {
        return record->state() == OperationRecord::State::running;
    });
    // Every state other than running counts as finished. Of three records with one running, two
    // are finished: Clear Finished shows, while Pause All and Resume All, which need two running,
    // do not.
    const auto finished = static_cast<std::ptrdiff_t>(records.size()) - running;
    footerText_->setText(running > 0 ? L("%d operation(s) in progress", Count{static_cast<std::int64_t>(running)})
                                     : L("No operation in progress"));
    pauseAll_->setVisible(running >= 2);
    resumeAll_->setVisible(running >= 2);
    clearFinished_->setVisible(finished >= 1);
}

void TransferWindowView::pauseAll()
{
    for (auto* record : listedRecords()) {
        if (record->state() == OperationRecord::State::running) {
            record->pause();
        }
    }
}

void TransferWindowView::resumeAll()
{
    for (auto* record : listedRecords()) {
        // The test is for running, as in pauseAll(), so a paused record is reached only while its
        // state is still running.
        if (record->state() == OperationRecord::State::running) {
            record->resume();
        }
    }
}

void TransferWindowView::clearFinished()
{
    // listedRecords() returns a new vector, so hiding records does not disturb the loop. The cards
    // go at the refresh that the hidden flag's signal requests.
    for (auto* record : listedRecords()) {
        if (record->state() != OperationRecord::State::running) {
            record->setHiddenInTransfersWindow(true);
        }
    }
    Log::info(LogCategory::ui, "Transfers cleared");
}

bool TransferWindowView::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    // The event is only noticed and still goes on to its widget. Measuring waits, since a single
    // relayout can send several of these.
    if (type == QEvent::LayoutRequest || type == QEvent::Resize) {
        measureSoon_.request();
    }
    return QWidget::eventFilter(watched, event);
}

void TransferWindowView::measure()
{
    measureSoon_.clear();
    // Stays 0 while the placeholder shows, so the minimum content height decides the fitted window
    // height.
    double cards = 0;
    if (main_->currentWidget() == scroll_) {
        // The list's whole height at the width it is shown at, not the part that is visible.
        int width = scroll_->viewport()->width();
        // This width serves only until the list has one of its own. A visible scroll bar narrows
        // the viewport, so it is added back: 440 and a bar of 14 give 454.
        if (scroll_->verticalScrollBar()->isVisible()) {
            width += scroll_->verticalScrollBar()->width();
        }
        const int listWidth = list_->width() > 0 ? list_->width() : width;
        for (int i = 0; i < listLayout_->count(); ++i) {
            auto* widget = listLayout_->itemAt(i)->widget();
            // The stretch at the end has no widget.
            if (widget != nullptr && !widget->isHidden()) {
                cards += heightAt(*widget, listWidth);
            }
        }
    }
    const double footer = heightAt(*footer_, footer_->width() > 0 ? footer_->width() : width());
    // Emitting only on a change ends the loop in which a new height resizes the window and the
    // resize asks for another measurement. The heights are sums of whole pixels, so comparing
    // doubles exactly is reliable.
    if (cards != cardsHeight_) {
        cardsHeight_ = cards;
        emit cardsMeasured(cards);
    }
    if (footer != footerHeight_) {
        footerHeight_ = footer;
        emit footerMeasured(footer);
    }
}

} // namespace sorvel::app
