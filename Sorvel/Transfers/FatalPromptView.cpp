/*
 * Builds the prompt's widgets once and then fills them from the current problem, showing, hiding
 * and enabling the buttons to suit it. A plain decision goes straight to the record; a remedy goes
 * to the installed issue hooks first, and its callback answers with a retry. While a remedy runs,
 * a working state blocks Skip and the remedy button. The view or the record may disappear in that
 * time, so the callback reaches both through QPointer.
 */
#include "Sorvel/Transfers/FatalPromptView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/IssueActionButtons.h"
#include "Sorvel/Transfers/IssueActionHooks.h"
#include "Sorvel/Transfers/TransferStyle.h"

namespace sorvel::app {

namespace {

QLabel* wrapping(QWidget* parent, const QFont& font)
{
    auto* label = new QLabel(parent);
    // Plain text shows characters such as < as they are, where automatic detection could read them
    // as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

FatalPromptView::FatalPromptView(OperationRecord& record, ExplainedIssue problem, QWidget* parent)
    : QWidget(parent), record_(&record), problem_(std::move(problem))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setPixmap(symbolIcon(Symbol::exclamationOctagonFill, TransferColors::red()).pixmap(16, 16));
    title_ = wrapping(this, TransferFonts::headline());
    titleRow->addWidget(icon_, 0, Qt::AlignTop);
    titleRow->addWidget(title_, 1);
    layout->addLayout(titleRow);

    explanation_ = wrapping(this, TransferFonts::callout());
    layout->addWidget(explanation_);
    suggestion_ = wrapping(this, TransferFonts::callout());
    setTextColor(*suggestion_, TransferColors::secondary(palette()));
    layout->addWidget(suggestion_);
    technical_ = wrapping(this, TransferFonts::monospacedCaption());
    technical_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(*technical_, TransferColors::tertiary(palette()));
    layout->addWidget(technical_);

    // The row starts empty; refreshContent() at the end of the constructor gives it its remedies.
    actions_ = new IssueActionButtons({}, problem_, record_.data(), this);
    layout->addWidget(actions_);

    auto* decisions = new QHBoxLayout;
    decisions->setContentsMargins(0, 2, 0, 0);
    fix_ = new QPushButton(this);
    retry_ = new QPushButton(L("Retry"), this);
    skip_ = new QPushButton(skipTitle(record), this);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    stop_ = new QPushButton(L("Stop Everything"), this);
    setTextColor(*stop_, TransferColors::red());
    for (auto* button : {fix_, retry_, skip_, stop_}) {
        // Without auto-default, keyboard focus does not make a button the default one in a dialog;
        // refreshContent() chooses it.
        button->setAutoDefault(false);
    }
    decisions->addWidget(fix_);
    decisions->addWidget(retry_);
    decisions->addWidget(skip_);
    decisions->addWidget(spinner_);
    decisions->addStretch(1);
    decisions->addWidget(stop_);
    layout->addLayout(decisions);

    connect(fix_, &QPushButton::clicked, this, &FatalPromptView::fixAndRetry);
    connect(retry_, &QPushButton::clicked, this, [this] { answer(FatalDecision::retry); });
    connect(skip_, &QPushButton::clicked, this, [this] { answer(FatalDecision::skip); });
    connect(stop_, &QPushButton::clicked, this, [this] { answer(FatalDecision::abort); });
    // Return and the keypad's Enter are separate keys in Qt, so each gets a shortcut, which does
    // not depend on which widget of the window has the focus. The button is looked up at the
    // press, because a new problem can change it.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (auto* button = defaultButton(); button != nullptr && button->isEnabled()) {
                button->click();
            }
        });
    }
    refreshContent();
}

void FatalPromptView::setProblem(ExplainedIssue problem)
{
    if (problem == problem_) {
        return;
    }
    problem_ = std::move(problem);
    refreshContent();
}

// When this is false, the remedy button, Retry and Skip are hidden and Stop Everything is the one
// decision left; Return then presses nothing.
bool FatalPromptView::retryAllowed(const ExplainedIssue& problem)
{
    return problem.issue.domain != IssueDomain::ssh && !problem.issue.isConnectionLoss();
}

std::optional<core::IssueAction> FatalPromptView::fixAndRetryAction(const ExplainedIssue& problem)
{
    if (!retryAllowed(problem)) {
        return std::nullopt;
    }
    for (const auto& action : problem.shown().actions) {
        if (action.localizedRetryTitle()) {
            return action;
        }
    }
    return std::nullopt;
}

// With remedies A, B and C of which B and C have a retry title, B becomes the fix-and-retry button
// and A and C are returned. When retry is not allowed, there is no such button and all three are
// returned.
std::vector<core::IssueAction> FatalPromptView::otherActions(const ExplainedIssue& problem)
{
    auto fix = fixAndRetryAction(problem);
    std::vector<core::IssueAction> others;
    for (const auto& action : problem.shown().actions) {
        if (!fix || !(action == *fix)) {
            others.push_back(action);
        }
    }
    return others;
}

QString FatalPromptView::skipTitle(const OperationRecord& record)
{
    const auto kind = record.kind();
    return kind == OperationRecord::Kind::delete_ || kind == OperationRecord::Kind::trash
               ? L("Skip This Item")
               : L("Skip This File");
}

QPushButton* FatalPromptView::defaultButton() const
{
    // isHidden() tells whether the button itself was hidden, so the choice is right even before
    // the window is shown, when isVisible() would be false.
    if (!fix_->isHidden()) {
        return fix_;
    }
    return retry_->isHidden() ? nullptr : retry_;
}

void FatalPromptView::refreshContent()
{
    const auto& shown = problem_.shown();
    title_->setText(QString::fromStdString(shown.title));
    explanation_->setText(QString::fromStdString(shown.explanation));
    suggestion_->setVisible(shown.suggestion.has_value());
    if (shown.suggestion) {
        suggestion_->setText(L("Solution: %@", *shown.suggestion));
    }
    technical_->setText(QString::fromStdString(shown.technical));
    auto others = otherActions(problem_);
    actions_->setVisible(!others.empty());
    actions_->set(std::move(others), problem_, record_.data());

    const bool canRetry = retryAllowed(problem_);
    const auto fix = fixAndRetryAction(problem_);
    fix_->setVisible(fix.has_value());
    if (fix) {
        fix_->setText(QString::fromStdString(*fix->localizedRetryTitle()));
    }
    retry_->setVisible(canRetry);
    skip_->setVisible(canRetry);
    fix_->setDefault(fix.has_value());
    retry_->setDefault(canRetry && !fix);
    // Comes last, since Retry's enabled state depends on whether the remedy button was just
    // hidden.
    setWorking(working_);
}

void FatalPromptView::setWorking(bool working)
{
    // Stop Everything is left alone, so it can still be pressed while a remedy runs.
    working_ = working;
    fix_->setEnabled(!working);
    // Alone, Retry is never disabled; beside a remedy it waits for the remedy too.
    retry_->setEnabled(!working || fix_->isHidden());
    skip_->setEnabled(!working);
    spinner_->setVisible(working);
}

void FatalPromptView::answer(FatalDecision decision)
{
    if (record_) {
        record_->resolveFatal(decision);
    }
}

void FatalPromptView::fixAndRetry()
{
    auto fix = fixAndRetryAction(problem_);
    auto* hooks = issueActionHooks();
    // A direct call can arrive while a remedy runs, when the disabled button would have blocked a
    // click; it must not start a second one.
    if (!fix || working_ || !record_) {
        return;
    }
    // Set before the remedy starts, because the callback clears it and could run before perform()
    // returns.
    setWorking(true);
    QPointer<FatalPromptView> self(this);
    QPointer<OperationRecord> record = record_;
    // Taken now, since setProblem() can replace problem_ before the callback runs.
    const QUuid question = problem_.id();
    auto done = [self, record, question](bool carriedOut) {
        if (self) {
            self->setWorking(false);
        }
        // Only the question the remedy was started for is answered, and only while it is still the
        // one the record shows.
        if (!carriedOut || !record || !record->pendingFatal() || record->pendingFatal()->id() != question) {
            return;
        }
        record->resolveFatal(FatalDecision::retry);
    };
    if (hooks == nullptr) {
        // With no hooks installed, the callback frees the buttons again and answers nothing.
        done(false);
        return;
    }
    hooks->perform(*fix, problem_, record_.data(), std::move(done));
}

void FatalPromptView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = TransferColors::red();
    fill.setAlphaF(0.07F);
    QColor border = TransferColors::red();
    border.setAlphaF(0.35F);
    // Half a unit in from the edge, the one-unit pen is drawn whole: on the left the line runs at
    // 0.5 and covers 0 to 1. On the edge itself, half of it would be clipped.
    const QRectF inside = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(inside, 8, 8);
}

} // namespace sorvel::app
