/*
 * Turns the list of remedies into a row of buttons and passes each click, with the problem and
 * record held at that moment, to the installed issue hooks.
 */
#include "Sorvel/Transfers/IssueActionButtons.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Transfers/IssueActionHooks.h"
#include "Sorvel/Transfers/TransferStyle.h"

namespace sorvel::app {

// Returned by reference, so hooks are installed by assigning to the result; the pointer is not
// owned here.
IssueActionHooks*& issueActionHooks()
{
    static IssueActionHooks* hooks = nullptr;
    return hooks;
}

IssueActionButtons::IssueActionButtons(std::vector<core::IssueAction> actions, ExplainedIssue problem,
                                       OperationRecord* record, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), problem_(std::move(problem)), record_(record)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    rebuild();
}

void IssueActionButtons::set(std::vector<core::IssueAction> actions, ExplainedIssue problem,
                             OperationRecord* record)
{
    // Stored before the comparison: buttons that stay read these members when clicked, so they act
    // on the new problem and record.
    problem_ = std::move(problem);
    record_ = record;
    if (actions == actions_) {
        return;
    }
    actions_ = std::move(actions);
    rebuild();
}

void IssueActionButtons::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (auto* button : buttons_) {
        delete button;
    }
    buttons_.clear();
    // Deleting a button already took its item out of the layout; what remains is the stretch of
    // the earlier build, which would otherwise pile up.
    while (auto* item = row->takeAt(0)) {
        delete item;
    }
    for (const auto& action : actions_) {
        auto* button = new QPushButton(QString::fromStdString(action.localizedTitle()), this);
        button->setFont(TransferFonts::smallControl());
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, action] { perform(action, problem_, record_.data()); });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    row->addStretch(1);
}

void IssueActionButtons::perform(const core::IssueAction& action, const ExplainedIssue& problem,
                                 OperationRecord* record)
{
    if (auto* hooks = issueActionHooks()) {
        hooks->perform(action, problem, record, [](bool) {});
    }
}

} // namespace sorvel::app
