// The prompt in a card while an operation waits for the user's decision on a blocking problem: the
// explanation, its remedies, and retry, skip, stop everything, or a remedy followed by a retry. Every
// decision goes to the record, which answers the question at the head of its queue.
//
// A remedy followed by a retry answers only the question it was started for: when that question has
// left the head of the queue by the time the remedy ends (the user stopped, skipped or retried it
// meanwhile), the remedy's result answers nothing.
#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "SorvelCore/Explainer/IssueExplanation.h"
#include "SorvelLog/Transfer/TransferContext.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvel::app {

class IssueActionButtons;
class OperationRecord;

class FatalPromptView : public QWidget {
    Q_OBJECT

public:
    FatalPromptView(OperationRecord& record, ExplainedIssue problem, QWidget* parent = nullptr);

    // The same question with its explanation as it stands now (the full one replaces the quick one).
    void setProblem(ExplainedIssue problem);
    const ExplainedIssue& problem() const { return problem_; }

    // Retry and skip are offered unless the problem lies in the SSH layer or the connection is gone.
    static bool retryAllowed(const ExplainedIssue& problem);
    // The first remedy with a retry title, when retry is allowed.
    static std::optional<core::IssueAction> fixAndRetryAction(const ExplainedIssue& problem);
    // The remedies offered as buttons of their own: all but the fix-and-retry one.
    static std::vector<core::IssueAction> otherActions(const ExplainedIssue& problem);
    // "Skip This Item" for deletions and moves to the Trash, else "Skip This File".
    static QString skipTitle(const OperationRecord& record);

    bool working() const { return working_; }
    // Carries out the fix-and-retry remedy, then answers retry when it was carried out.
    void fixAndRetry();

    QLabel* titleLabel() const { return title_; }
    QLabel* suggestionLabel() const { return suggestion_; }
    QPushButton* fixButton() const { return fix_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* stopButton() const { return stop_; }
    IssueActionButtons* actionButtons() const { return actions_; }
    // The button Return presses.
    QPushButton* defaultButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshContent();
    void setWorking(bool working);
    void answer(FatalDecision decision);

    QPointer<OperationRecord> record_;
    ExplainedIssue problem_;
    bool working_ = false;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* suggestion_ = nullptr;
    QLabel* technical_ = nullptr;
    IssueActionButtons* actions_ = nullptr;
    QPushButton* fix_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* skip_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* stop_ = nullptr;
};

} // namespace sorvel::app
