// The row of small buttons under a problem, one per remedy the explanation offers, in its order. A
// click hands the remedy to the issue reporting, which carries it out; the row itself never changes,
// whatever the outcome, and a second click runs the remedy again.
#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "SorvelCore/Explainer/IssueExplanation.h"

class QPushButton;

namespace sorvel::app {

class OperationRecord;

class IssueActionButtons : public QWidget {
    Q_OBJECT

public:
    IssueActionButtons(std::vector<core::IssueAction> actions, ExplainedIssue problem,
                       OperationRecord* record, QWidget* parent = nullptr);

    // The same row for other actions or another problem; the buttons are made again only when the
    // actions differ.
    void set(std::vector<core::IssueAction> actions, ExplainedIssue problem, OperationRecord* record);

    const std::vector<core::IssueAction>& actions() const { return actions_; }
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

    // What a click on the button of `action` does.
    static void perform(const core::IssueAction& action, const ExplainedIssue& problem,
                        OperationRecord* record);

private:
    void rebuild();

    std::vector<core::IssueAction> actions_;
    ExplainedIssue problem_;
    QPointer<OperationRecord> record_;
    std::vector<QPushButton*> buttons_;
};

} // namespace sorvel::app
