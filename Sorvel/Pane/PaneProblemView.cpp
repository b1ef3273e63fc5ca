// The explained load problem of a pane.
#include "Sorvel/Pane/PaneProblemView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

namespace {

// Keeps a column of labels and a row of buttons in step with the load problem of a pane's model.
// The view refreshes itself once when built and again when the model's problem or location
// changes, keeping a copy of the problem on show. That copy tells a new problem from a repeated
// one and is what a remedy is handed when its button is clicked. Retry reloads the model directly,
// while a remedy goes through the shared remedy performer and may lead to a reload once it reports
// success.
QLabel* wrappingLabel(QWidget* parent, bool selectable)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return label;
}

QColor secondary(const QWidget& widget, double alpha)
{
    auto color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

void tint(QLabel& label, const QColor& color)
{
    // The palette is edited as a copy and set back whole, so the label's other colours stay as
    // they were.
    auto palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace

PaneProblemView::PaneProblemView(PaneModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setMaximumWidth(maximumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(8);

    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignHCenter);
    headline_ = wrappingLabel(this, false);
    auto headlineFont = headline_->font();
    // Scales with the font in use: 12 points become 15.
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.25);
    headlineFont.setWeight(QFont::DemiBold);
    headline_->setFont(headlineFont);
    title_ = wrappingLabel(this, false);
    auto titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    tint(*title_, secondary(*this, 0.7));
    explanation_ = wrappingLabel(this, true);
    solution_ = wrappingLabel(this, false);
    tint(*solution_, secondary(*this, 0.7));
    technical_ = wrappingLabel(this, true);
    auto mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(title_->font().pointSizeF() * 0.8);
    technical_->setFont(mono);
    tint(*technical_, secondary(*this, 0.5));

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    // A stretch on each side keeps the buttons centred. The remedies later go between Retry and
    // the closing stretch.
    buttons_->addStretch(1);
    retry_ = new QPushButton(L("Retry"), this);
    buttons_->addWidget(retry_);
    buttons_->addStretch(1);

    for (auto* label : {icon_, headline_, title_, explanation_, solution_}) {
        layout->addWidget(label);
    }
    layout->addSpacing(4);
    layout->addLayout(buttons_);
    layout->addSpacing(4);
    layout->addWidget(technical_);

    connect(retry_, &QPushButton::clicked, this, [this] { model_.reload(true); });
    connect(&model_, &PaneModel::loadProblemChanged, this, &PaneProblemView::update);
    // The headline names the location, so it has to follow a move even when the problem stays the
    // same.
    connect(&model_, &PaneModel::locationChanged, this, &PaneProblemView::update);
    // The signals report later changes only; this call picks up a problem the model already has.
    update();
}

QStringList PaneProblemView::shownTexts() const
{
    return {headline_->text(), title_->text(), explanation_->text(), solution_->text(), technical_->text()};
}

QStringList PaneProblemView::buttonTitles() const
{
    QStringList titles;
    for (int i = 0; i < buttons_->count(); ++i) {
        // The stretches are layout items without a widget, for which the cast gives null. What
        // remains is read from left to right, Retry first.
        if (auto* button = qobject_cast<QPushButton*>(buttons_->itemAt(i)->widget())) {
            titles << button->text();
        }
    }
    return titles;
}

void PaneProblemView::update()
{
    const auto& problem = model_.loadProblem();
    // For the same problem just the headline can be out of date, so the remedy buttons are left
    // alone. Two empty values also compare equal, but go on to the clearing below.
    if (problem == shown_ && problem) {
        headline_->setText(L("Cannot open “%@”", model_.location().name()));
        return;
    }
    shown_ = problem;
    // Remedy buttons are rebuilt for each problem; Retry stays.
    for (int i = buttons_->count() - 1; i >= 0; --i) {
        // The loop runs backwards because deleting a widget takes its item out of the layout and
        // shifts the ones after it.
        auto* widget = buttons_->itemAt(i)->widget();
        if (widget != nullptr && widget != retry_) {
            delete widget;
        }
    }
    if (!problem) {
        for (auto* label : {headline_, title_, explanation_, solution_, technical_}) {
            label->clear();
        }
        return;
    }
    // Drawn for the first problem shown: most panes never show one, and a pane is made as a window opens.
    if (icon_->pixmap().isNull()) {
        icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(30, 30));
    }
    const auto& shown = problem->shown();
    headline_->setText(L("Cannot open “%@”", model_.location().name()));
    title_->setText(QString::fromStdString(shown.title));
    explanation_->setText(QString::fromStdString(shown.explanation));
    // Without a suggestion the line is both emptied, for shownTexts, and hidden, so that it takes
    // no room in the layout.
    solution_->setText(shown.suggestion ? L("Solution: %@", *shown.suggestion) : QString());
    solution_->setVisible(shown.suggestion.has_value());
    technical_->setText(QString::fromStdString(shown.technical));
    // With nobody to carry out a remedy, Retry stays the one button.
    if (!IssueActionPerformer::remedyPerformer()) {
        return;
    }
    // The leading stretch is at 0 and Retry at 1, so the first remedy goes in at 2 and the next at
    // 3, in the order the problem lists them.
    int at = buttons_->indexOf(retry_) + 1;
    for (const auto& action : shown.actions) {
        auto* button = new QPushButton(QString::fromStdString(action.localizedTitle()), this);
        // The action is captured by value: the reference belongs to a problem that may be replaced
        // before the click.
        connect(button, &QPushButton::clicked, this, [this, action] { perform(action); });
        buttons_->insertWidget(at++, button);
    }
}

void PaneProblemView::perform(const core::IssueAction& action)
{
    if (!shown_ || !IssueActionPerformer::remedyPerformer()) {
        return;
    }
    // The answer may come after the view is gone; the pointer is null by then and the callback
    // does nothing.
    QPointer<PaneProblemView> self(this);
    // Access granted, or the server connected again: the folder can be listed where the pane is (a pane
    // that showed its server's loss is listing it already).
    const bool relists = action.kind == core::IssueAction::Kind::grantFolderAccess ||
                         action.kind == core::IssueAction::Kind::reconnectServer;
    // The problem is looked up again when the answer arrives: if it has cleared in the meantime,
    // there is nothing left to reload for.
    IssueActionPerformer::remedyPerformer()(action, *shown_, [self, relists](bool done) {
        if (self && done && relists && self->model_.loadProblem()) {
            self->model_.reload(true);
        }
    });
}

} // namespace sorvel::app
