/*
 * Walks the user through a list of name conflicts in one view whose widgets are built once and
 * refilled for each conflict. A resolution button leads to choose, which records the answer under
 * the incoming item's location and then either advances index_ and refreshes or hands the
 * collected map to finish_. Stop hands over an empty optional instead. ConflictSheet::resolve puts
 * the view into a presented sheet and answers an empty list itself.
 */
#include "Sorvel/Sheets/ConflictSheet.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// The width at which a card shortens its item's name is derived from this too, so changing it
// affects both.
constexpr int viewWidth = 560;
const QString noValue = QStringLiteral("\u2014");

// The one test of what a conflict permits: refresh shows buttons by it, and applyToRemaining
// decides by it when Merge has to be swapped.
bool allows(const core::ConflictInfo& conflict, ConflictResolution resolution)
{
    return std::find(conflict.allowed.begin(), conflict.allowed.end(), resolution) != conflict.allowed.end();
}

QLabel* captionLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(SheetStyle::caption());
    SheetStyle::setTextColor(*label, SheetStyle::secondaryText(*parent));
    return label;
}

} // namespace

// ---- ItemCard

ItemCard::ItemCard(QWidget* parent) : QFrame(parent)
{
    // The style sheet below selects by this object name, so the fill and the rounded corners reach
    // the card but not the labels inside it, which are QFrames as well.
    setObjectName(QStringLiteral("ItemCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The quaternary fill at half opacity, in a rounded rectangle.
    setStyleSheet(QStringLiteral("#ItemCard { background: rgba(128, 128, 128, 28); border-radius: 8px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    title_ = new QLabel(this);
    auto titleFont = SheetStyle::caption();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    SheetStyle::setTextColor(*title_, SheetStyle::secondaryText(*this));
    badge_ = new QLabel(this);
    auto badgeFont = SheetStyle::caption2();
    badgeFont.setBold(true);
    badge_->setFont(badgeFont);
    badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(46, 160, 67, 51); border-radius: 7px;"
                                         " padding: 1px 5px; }"));
    // An explicit hide, so that showing the card does not bring up an empty badge along with its
    // other children.
    badge_->hide();
    top->addWidget(title_);
    top->addWidget(badge_);
    top->addStretch();
    column->addLayout(top);

    auto* body = new QHBoxLayout;
    body->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setFixedSize(36, 36);
    body->addWidget(icon_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    name_ = new QLabel(this);
    size_ = captionLabel(this);
    date_ = captionLabel(this);
    for (auto* line : {name_, size_, date_}) {
        lines->addWidget(line);
    }
    body->addLayout(lines, 1);
    column->addLayout(body);
}

// Sets every label anew, so a card can be reused for the next conflict with nothing left over from
// the last. The name hides QWidget::show() for callers that hold an ItemCard.
void ItemCard::show(const QString& title, const FileItem& item, const std::optional<QString>& highlight)
{
    title_->setText(title);
    badge_->setText(highlight.value_or(QString()));
    badge_->setVisible(highlight.has_value());
    icon_->setPixmap(IconProvider::shared().icon(item).pixmap(36, 36));
    const auto name = QString::fromStdString(item.name);
    // One line, shortened in the middle so that both ends of a long name stay readable.
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, viewWidth / 2 - 90));
    // Holds the full name, which nameText() reads back from here because the label may carry a
    // shortened one.
    name_->setToolTip(name);
    size_->setText(sizeLine(item));
    date_->setText(dateLine(item));
}

QString ItemCard::title() const
{
    return title_->text();
}

std::optional<QString> ItemCard::highlight() const
{
    // Asks whether the badge itself was hidden; isVisible() would also be false while the card is
    // not yet on screen.
    if (badge_->isHidden()) {
        return std::nullopt;
    }
    return badge_->text();
}

QString ItemCard::nameText() const
{
    return name_->toolTip();
}

QString ItemCard::sizeText() const
{
    return size_->text();
}

QString ItemCard::dateText() const
{
    return date_->text();
}

// A known size wins even for a folder; the kind matters only when there is none.
QString ItemCard::sizeLine(const FileItem& item)
{
    if (item.size) {
        return QString::fromStdString(Format::bytes(*item.size));
    }
    return item.kind == FileKind::directory ? L("Folder") : noValue;
}

QString ItemCard::dateLine(const FileItem& item)
{
    // No day counts as today, so the date is always written out.
    return item.modified ? DateDisplay::format(*item.modified, QDate()) : noValue;
}

// ---- ConflictView

ConflictView::ConflictView(std::vector<core::ConflictInfo> conflicts, Finish finish, QWidget* parent)
    : QWidget(parent), conflicts_(std::move(conflicts)), finish_(std::move(finish))
{
    setFixedWidth(viewWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto header = SheetStyle::addSheetHeader(*column, {"edit-copy", "edit-copy-symbolic"}, QStringLiteral("⧉"),
                                             SheetStyle::warning(), SheetStyle::caption(), *this);
    headline_ = header.headline;
    counter_ = header.detail;

    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    existing_ = new ItemCard(this);
    incoming_ = new ItemCard(this);
    cards->addWidget(existing_, 1);
    auto* arrow = SheetStyle::symbolLabel({"go-previous", "go-previous-symbolic"}, 16, QStringLiteral("←"),
                                          SheetStyle::secondaryText(*this), this);
    cards->addWidget(arrow);
    cards->addWidget(incoming_, 1);
    column->addLayout(cards);

    warning_ = new QWidget(this);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->addWidget(SheetStyle::symbolLabel({"dialog-warning", "dialog-warning-symbolic"}, 16,
                                                  QStringLiteral("⚠"), SheetStyle::warning(), warning_));
    auto* warningText = new QLabel(L("The existing item is more recent than the one you are copying."), warning_);
    warningText->setFont(SheetStyle::callout());
    SheetStyle::setTextColor(*warningText, SheetStyle::warning());
    warningRow->addWidget(warningText, 1);
    column->addWidget(warning_);

    applyToAll_ = new QCheckBox(this);
    column->addWidget(applyToAll_);

    auto* buttons = new QHBoxLayout;
    stop_ = new QPushButton(L("Stop"), this);
    // The shortcut clicks the button, so Escape takes the same path through stop() as the mouse.
    stop_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(stop_, &QPushButton::clicked, this, &ConflictView::stop);
    buttons->addWidget(stop_);
    buttons->addStretch();
    // A fixed order, whatever the order of the conflict's allowed list.
    const std::pair<ConflictResolution, QString> order[] = {
        {ConflictResolution::skip, L("Skip")},
        {ConflictResolution::keepBoth, L("Keep Both")},
        {ConflictResolution::merge, L("Merge")},
        {ConflictResolution::replace, L("Replace")},
    };
    for (const auto& [resolution, text] : order) {
        auto* button = new QPushButton(text, this);
        // Each of the four resolutions gets its button here, whether or not the first conflict
        // allows it. refresh only shows or hides them, and button() relies on the entry being
        // present.
        buttons_[resolution] = button;
        connect(button, &QPushButton::clicked, this, [this, chosen = resolution] { choose(chosen); });
        buttons->addWidget(button);
    }
    // Return chooses Replace wherever the focus is; no other button takes it.
    for (auto* button : findChildren<QPushButton*>()) {
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take Return. The loop has to come after all buttons are created, as it finds them
        // among the view's children.
        button->setAutoDefault(false);
    }
    buttons_[ConflictResolution::replace]->setDefault(true);
    column->addLayout(buttons);

    // Comes last because it fills the labels, cards and buttons made above with the first
    // conflict.
    refresh();
}

// Brings every changing part of the view in line with index_, which must be a valid position in
// conflicts_. Whoever changes index_ has to call this afterwards, or the buttons would act on a
// conflict other than the one shown.
void ConflictView::refresh()
{
    const auto& conflict = conflicts_[static_cast<std::size_t>(index_)];
    const int count = static_cast<int>(conflicts_.size());
    headline_->setText(L("An item named “%@” already exists in this location.", conflict.existing.name));
    // index_ counts from zero and the text from one: of 3 conflicts, index_ 0 reads as 1 of 3 and
    // leaves 3 - 0 - 1 = 2 remaining.
    counter_->setText(L("Conflict %d of %d", Count{index_ + 1}, Count{count}));
    const auto newer = L("Newer");
    existing_->show(L("Existing"), conflict.existing,
                    conflict.existingIsNewer ? std::optional(newer) : std::nullopt);
    // Equal or missing dates leave the badge on the incoming item.
    incoming_->show(L("Incoming"), conflict.source, conflict.existingIsNewer ? std::nullopt : std::optional(newer));
    warning_->setVisible(conflict.existingIsNewer);
    const int remaining = count - index_ - 1;
    applyToAll_->setVisible(remaining >= 1);
    applyToAll_->setText(L("Apply to the %d remaining conflicts", Count{remaining}));
    for (const auto& [resolution, button] : buttons_) {
        button->setVisible(allows(conflict, resolution));
    }
}

// Covers the conflict at `from` itself as well as those after it. If Merge is chosen at position 1
// of 3, and the conflict at 2 does not allow it, the result holds Merge for 1 and Replace for 2,
// and nothing for 0.
ConflictView::Resolutions ConflictView::applyToRemaining(const std::vector<core::ConflictInfo>& conflicts,
                                                         std::size_t from, ConflictResolution resolution)
{
    Resolutions answers;
    for (auto i = from; i < conflicts.size(); ++i) {
        const auto& conflict = conflicts[i];
        auto answer = resolution;
        if (!allows(conflict, resolution) && resolution == ConflictResolution::merge) {
            // Files cannot be merged; the nearest answer that keeps the incoming item is Replace.
            answer = ConflictResolution::replace;
        }
        // Keyed by the incoming item's location, so if two conflicts shared one, the later answer
        // would stand.
        answers[conflict.source.location] = answer;
    }
    return answers;
}

// Records one answer or, with the box ticked, the answers for the rest, and finishes once no
// conflict is left open. Until then finish_ is not called and the answers gather in chosen_.
void ConflictView::choose(ConflictResolution resolution)
{
    const auto& conflict = conflicts_[static_cast<std::size_t>(index_)];
    // The box counts only while it is offered; at the last conflict it is hidden and the answer
    // covers that conflict alone.
    const bool toAll = !applyToAll_->isHidden() && applyToAll_->isChecked();
    Log::info(LogCategory::fileOps, "Conflict resolved",
              LogParams{{"item", conflict.source.name},
                        {"resolution", std::string(rawValue(resolution))},
                        {"applyToAll", toAll ? "true" : "false"}});
    if (toAll) {
        // Added to chosen_ rather than replacing it: with 4 conflicts and the box ticked at index_
        // 2, positions 2 and 3 are filled in here while the answers for 0 and 1 stay.
        for (auto& [location, answer] : applyToRemaining(conflicts_, static_cast<std::size_t>(index_), resolution)) {
            chosen_[location] = answer;
        }
        // The view is not touched after finish_, whatever the receiver does with it; keep the
        // return directly behind the call.
        finish_(chosen_);
        return;
    }
    chosen_[conflict.source.location] = resolution;
    if (index_ + 1 >= static_cast<int>(conflicts_.size())) {
        finish_(chosen_);
        return;
    }
    ++index_;
    refresh();
}

void ConflictView::stop()
{
    Log::info(LogCategory::fileOps, "Conflict dialog cancelled");
    // An empty optional, which the receiver can tell from the empty map that stands for no
    // conflicts at all.
    finish_(std::nullopt);
}

QString ConflictView::headline() const
{
    return headline_->text();
}

QString ConflictView::counter() const
{
    return counter_->text();
}

bool ConflictView::showsNewerWarning() const
{
    return !warning_->isHidden();
}

// Throws std::out_of_range for a resolution that has no button in the constructor's list.
QPushButton& ConflictView::button(ConflictResolution resolution) const
{
    return *buttons_.at(resolution);
}

QStringList ConflictView::buttonTexts() const
{
    QStringList texts;
    // Spelled out in layout order, since buttons_ is an unordered map; a new button has to be
    // added here as well.
    for (auto* button : {stop_, buttons_.at(ConflictResolution::skip), buttons_.at(ConflictResolution::keepBoth),
                         buttons_.at(ConflictResolution::merge), buttons_.at(ConflictResolution::replace)}) {
        if (!button->isHidden()) {
            texts << button->text();
        }
    }
    return texts;
}

// ---- ConflictSheet

std::shared_ptr<SheetPresentation> ConflictSheet::resolve(
    const std::vector<core::ConflictInfo>& conflicts, QWidget* window,
    std::function<void(std::optional<ConflictView::Resolutions>)> answer)
{
    using Answer = std::optional<ConflictView::Resolutions>;
    // ConflictView reads the conflict at position 0 while it is being built, so an empty list must
    // not reach it. The callback runs before this function returns, and the caller gets a null
    // presentation.
    if (conflicts.empty()) {
        answer(ConflictView::Resolutions{});
        return nullptr;
    }
    // The list is copied into the function that makes the view, so the caller's vector need not
    // outlive this call.
    return SheetPresenter::present<Answer>(
        window, std::nullopt, std::nullopt,
        [conflicts](std::function<void(Answer)> finish) { return new ConflictView(conflicts, std::move(finish)); },
        std::move(answer));
}

} // namespace sorvel::app
