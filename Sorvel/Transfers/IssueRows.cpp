/*
 * Fills the rows of a problem list from explained issues, with one widget for a single problem and
 * one for several folded together. The shared base constructor lays out the common labels and an
 * empty action bar, and each subclass then appends its own widgets to the same column. New data
 * enters through set(), which compares it with what the row already holds and returns early when
 * it finds no change; otherwise refreshContent() rewrites the labels. The group row has a second
 * stage, refreshItems(), which creates the name lines only while the list is open. Records are
 * held through QPointer, so a destroyed record reads as null.
 */
#include "Sorvel/Transfers/IssueRows.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/ElidedLabel.h"
#include "Sorvel/Transfers/IssueActionButtons.h"
#include "Sorvel/Transfers/TransferStyle.h"
#include "Sorvel/Transfers/WrappedLabel.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::app {

namespace {

constexpr double retriedOpacity = 0.55;

// Plain text is set explicitly because QLabel's default guesses the format: a file name containing
// something like "<b>" could otherwise be rendered as markup.
QLabel* label(QWidget* parent, const QFont& font, bool wraps)
{
    auto* text = wraps ? new WrappedLabel(parent) : new QLabel(parent);
    text->setTextFormat(Qt::PlainText);
    text->setFont(font);
    return text;
}

QPixmap problemSymbol(bool fatal)
{
    return fatal ? symbolIcon(Symbol::xmarkOctagonFill, TransferColors::red(), 14).pixmap(14, 14)
                 : symbolIcon(Symbol::exclamationTriangleFill, TransferColors::warning(), 14).pixmap(14, 14);
}

} // namespace

// "/srv/photos/a.jpg" gives "photos". For "/a.jpg" the parent is the root, which has no last
// component, so the empty result is replaced by "/".
std::string IssueRowText::folderName(const std::string& sourcePath)
{
    auto name = RemotePath::lastComponent(RemotePath::parent(sourcePath));
    return name.empty() ? "/" : name;
}

// ---- ProblemRow

ProblemRow::ProblemRow(QWidget* parent) : QWidget(parent)
{
    // Subclasses add their widgets to this same layout after the base constructor has run, so
    // these always end up below the action bar.
    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(8, 7, 8, 8);
    lines_->setSpacing(3);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    symbol_ = new QLabel(this);
    name_ = label(this, TransferFonts::callout(), false);
    QFont semibold = name_->font();
    semibold.setWeight(QFont::DemiBold);
    name_->setFont(semibold);
    title_ = label(this, TransferFonts::callout(), false);
    // A plain label asks for the full width of its text. Ignoring that hint lets a long title be
    // cut off instead of widening the row; the stretch of 1 below gives it the space that is left.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    retried_ = label(this, TransferFonts::caption(), false);
    retried_->setText(L("Retried"));
    setTextColor(*retried_, TransferColors::secondary(palette()));
    top->addWidget(symbol_, 0, Qt::AlignTop);
    top->addWidget(name_, 0, Qt::AlignBaseline);
    top->addWidget(title_, 1, Qt::AlignBaseline);
    top->addSpacing(6);
    top->addWidget(retried_, 0, Qt::AlignBaseline);
    lines_->addLayout(top);

    path_ = new ElidedLabel(this);
    path_->setFont(TransferFonts::caption());
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(*path_, TransferColors::secondary(palette()));
    lines_->addWidget(path_);
    explanation_ = label(this, TransferFonts::callout(), true);
    lines_->addWidget(explanation_);
    suggestion_ = label(this, TransferFonts::callout(), true);
    setTextColor(*suggestion_, TransferColors::secondary(palette()));
    lines_->addWidget(suggestion_);
    // Starts with no actions and no record. The subclass's refreshContent() supplies the real
    // ones, since this constructor doesn't know the problem yet.
    actions_ = new IssueActionButtons({}, ExplainedIssue{}, nullptr, this);
    actions_->setContentsMargins(0, 2, 0, 0);
    lines_->addWidget(actions_);
}

// The effect exists only while the row is dimmed, so ordinary rows are painted without one.
// setGraphicsEffect() takes ownership, which is why opacity_ must be cleared once the effect is
// removed: the next dimming tests it for null and would otherwise take a deleted effect for a live
// one.
void ProblemRow::setDimmed(bool dimmed)
{
    if (dimmed == dimmed_) {
        return;
    }
    dimmed_ = dimmed;
    if (dimmed && opacity_ == nullptr) {
        opacity_ = new QGraphicsOpacityEffect(this);
        opacity_->setOpacity(retriedOpacity);
        setGraphicsEffect(opacity_);
    } else if (!dimmed && opacity_ != nullptr) {
        setGraphicsEffect(nullptr); // deletes the effect
        opacity_ = nullptr;
    }
}

void ProblemRow::paintEvent(QPaintEvent*)
{
    // The divider that follows every row.
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12F);
    // Covers the last pixel row, for example y = 59 in a row 60 high. It lies inside the layout's
    // bottom margin of 8, so no child widget covers it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

// ---- IssueRow

IssueRow::IssueRow(ExplainedIssue problem, OperationRecord* record, QWidget* parent)
    : ProblemRow(parent), problem_(std::move(problem)), record_(record)
{
    technical_ = label(this, TransferFonts::monospacedCaption2(), true);
    technical_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(*technical_, TransferColors::tertiary(palette()));
    lines_->addWidget(technical_);
    setAccessibleName(L("Problem"));
    // The constructor fills the labels directly. Going through set() would not work here, because
    // problem_ and record_ already hold the new values and the comparison would return early.
    refreshContent();
}

void IssueRow::set(const ExplainedIssue& problem, OperationRecord* record)
{
    // record_.data() turns null when the record is destroyed, so passing null afterwards counts as
    // unchanged, while passing another live record refreshes the buttons.
    if (problem == problem_ && record == record_.data()) {
        return;
    }
    problem_ = problem;
    record_ = record;
    refreshContent();
}

void IssueRow::refreshContent()
{
    const auto& shown = problem_.shown();
    const bool fatal = problem_.issue.isFatal;
    setPixmapOnce(*symbol_, problemSymbol(fatal));
    symbol_->setAccessibleName(fatal ? L("Blocking problem") : L("Problem"));
    name_->setText(QString::fromStdString(RemotePath::lastComponent(problem_.issue.sourcePath)));
    title_->setText(QStringLiteral("\u2014 ") + QString::fromStdString(shown.title));
    retried_->setVisible(problem_.retried);
    path_->setFullText(QString::fromStdString(problem_.issue.sourcePath));
    explanation_->setText(QString::fromStdString(shown.explanation));
    // Without a suggestion the label is only hidden and keeps its former text, so visibility has
    // to be set on every refresh.
    suggestion_->setVisible(shown.suggestion.has_value());
    if (shown.suggestion) {
        suggestion_->setText(L("Solution: %@", *shown.suggestion));
    }
    // A retried problem offers no remedies. An empty list is still passed on in that case, so that
    // the action bar doesn't hold on to the buttons of an earlier state.
    const bool offersActions = !shown.actions.empty() && !problem_.retried;
    actions_->setVisible(offersActions);
    actions_->set(offersActions ? shown.actions : std::vector<core::IssueAction>{}, problem_, record_.data());
    technical_->setText(QString::fromStdString(shown.technical));
    setDimmed(problem_.retried);
}

// ---- IssueGroupRow

IssueGroupRow::IssueGroupRow(const IssueGroup& group, OperationRecord* record, QWidget* parent)
    : ProblemRow(parent), record_(record)
{
    // build() has to come before set(), which writes to the items button and the overflow line.
    // set() in turn has to run before rowID() is used, since first_ is empty until then.
    build();
    std::vector<std::size_t> all(group.members.size());
    // The group carries its own issues, so the positions are simply all of them: three members
    // give 0, 1, 2.
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    set(group.members, all, record);
}

IssueGroupRow::IssueGroupRow(const std::vector<ExplainedIssue>& issues,
                             const std::vector<std::size_t>& members, OperationRecord* record,
                             QWidget* parent)
    : ProblemRow(parent), record_(record)
{
    build();
    set(issues, members, record);
}

void IssueGroupRow::build()
{
    itemsButton_ = new QToolButton(this);
    itemsButton_->setAutoRaise(true);
    itemsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    itemsButton_->setFont(TransferFonts::callout());
    itemsButton_->setIconSize(QSize(10, 10));
    setTextColor(*itemsButton_, palette().color(QPalette::Link));
    lines_->addWidget(itemsButton_, 0, Qt::AlignLeft);
    connect(itemsButton_, &QToolButton::clicked, this, [this] { setShowsItems(!showsItems_); });

    items_ = new QWidget(this);
    itemsLayout_ = new QVBoxLayout(items_);
    itemsLayout_->setContentsMargins(16, 0, 0, 0);
    itemsLayout_->setSpacing(2);
    overflow_ = label(items_, TransferFonts::caption(), false);
    setTextColor(*overflow_, TransferColors::secondary(palette()));
    // The overflow line is the layout's first and last entry from the start; refreshItems() relies
    // on this and inserts the names in front of it.
    itemsLayout_->addWidget(overflow_);
    items_->setVisible(false);
    lines_->addWidget(items_);
}

// `members` must not be empty, as its first entry is read at once, and each entry must be a valid
// position in `issues`. The row copies the first issue and up to nameLimit names, so it keeps no
// reference to either vector.
void IssueGroupRow::set(const std::vector<ExplainedIssue>& issues, const std::vector<std::size_t>& members,
                        OperationRecord* record)
{
    record_ = record;
    const auto& first = issues[members.front()];
    // One fatal member is enough for the fatal symbol, whereas the row counts as retried only when
    // no member is left unretried.
    bool anyFatal = false;
    bool allRetried = true;
    for (auto index : members) {
        anyFatal = anyFatal || issues[index].issue.isFatal;
        allRetried = allRetried && issues[index].retried;
    }
    // A member's name follows from its identifier: the same identifiers list the same names.
    const std::size_t listed = std::min(members.size(), nameLimit);
    // Different sizes settle the question before the loop starts, so names_[i] is never read past
    // its end. With 250 members, 100 are compared; a change further down matters only if it alters
    // the count.
    bool namesChanged = members.size() != count_ || listed != names_.size();
    for (std::size_t i = 0; i < listed && !namesChanged; ++i) {
        namesChanged = issues[members[i]].id() != names_[i].first;
    }
    // Apart from the names and the count, the texts come from the first member and the two flags.
    // A change in another member that leaves the flags alone needs no refresh.
    if (!namesChanged && first_ && *first_ == first && anyFatal == anyFatal_ && allRetried == allRetried_) {
        return;
    }
    if (namesChanged) {
        names_.clear();
        names_.reserve(listed);
        for (std::size_t i = 0; i < listed; ++i) {
            const auto& member = issues[members[i]];
            names_.emplace_back(member.id(), RemotePath::lastComponent(member.issue.sourcePath));
        }
    }
    first_ = first;
    anyFatal_ = anyFatal;
    allRetried_ = allRetried;
    count_ = members.size();
    refreshContent();
    if (namesChanged) {
        // Clearing the flag makes refreshItems() replace the lines if the list is open. If it is
        // closed, the rebuild waits until it is opened.
        itemsBuilt_ = false;
        refreshItems();
    }
}

void IssueGroupRow::refreshContent()
{
    const auto& shown = first_->shown();
    const Count count{static_cast<std::int64_t>(count_)};
    setPixmapOnce(*symbol_, problemSymbol(anyFatal_));
    name_->setText(L("%@ items in “%@”", count, IssueRowText::folderName(first_->issue.sourcePath)));
    title_->setText(QStringLiteral("\u2014 ") + QString::fromStdString(shown.title));
    retried_->setVisible(allRetried_);
    path_->setFullText(QString::fromStdString(RemotePath::parent(first_->issue.sourcePath)));
    // The explanation belongs to the first member alone, hence the wording as an example for the
    // whole group.
    explanation_->setText(L("For example: %@", shown.explanation));
    suggestion_->setVisible(shown.suggestion.has_value());
    if (shown.suggestion) {
        suggestion_->setText(L("Solution: %@", *shown.suggestion));
    }
    // The remedies act on the first member, even when that member itself was retried.
    const bool offersActions = !shown.actions.empty() && !allRetried_;
    actions_->setVisible(offersActions);
    actions_->set(offersActions ? shown.actions : std::vector<core::IssueAction>{}, *first_, record_.data());
    setIconOnce(*itemsButton_, symbolIcon(showsItems_ ? Symbol::chevronDown : Symbol::chevronRight,
                                          palette().color(QPalette::Link), 10));
    itemsButton_->setText(showsItems_ ? L("Hide the Items") : L("Show the %@ Items", count));
    setDimmed(allRetried_);
}

void IssueGroupRow::setShowsItems(bool shows)
{
    if (shows == showsItems_) {
        return;
    }
    showsItems_ = shows;
    // The chevron and the button text depend on showsItems_, so the content is refreshed as well
    // as the list.
    refreshContent();
    refreshItems();
}

std::vector<QLabel*> IssueGroupRow::memberLines() const
{
    // Closing the list hides the line widgets but keeps them for the next opening, so the closed
    // state is reported as an empty list here.
    return showsItems_ ? memberLines_ : std::vector<QLabel*>{};
}

void IssueGroupRow::refreshItems()
{
    items_->setVisible(showsItems_);
    // The names are made only once the user asks to see them.
    if (!showsItems_ || itemsBuilt_) {
        return;
    }
    itemsBuilt_ = true;
    for (auto* line : memberLines_) {
        // Deleting a widget at once also takes it out of its layout, so count() below is right
        // again before the first insertion.
        delete line;
    }
    memberLines_.clear();
    for (const auto& [id, name] : names_) {
        auto* line = new ElidedLabel(items_);
        line->setFont(TransferFonts::caption());
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setFullText(QString::fromStdString(name));
        // Inserts just before the overflow line: at 0 for the first name, at 1 for the second,
        // which keeps the order of names_.
        itemsLayout_->insertWidget(itemsLayout_->count() - 1, line);
        memberLines_.push_back(line);
    }
    // With 250 members the line speaks of 150 more; with exactly 100 it stays hidden. The unsigned
    // subtraction runs only when count_ is the larger value, so it can't wrap.
    const bool more = count_ > nameLimit;
    overflow_->setVisible(more);
    if (more) {
        overflow_->setText(L("And %d more — the export contains the full list.",
                             Count{static_cast<std::int64_t>(count_ - nameLimit)}));
    }
}

} // namespace sorvel::app
