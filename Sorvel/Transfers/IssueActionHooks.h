// What the transfers window needs of the issue reporting around it: carrying out a remedy that an
// explanation offers, and exporting or copying a record's list of problems. The issue reporting
// installs its implementation at start-up; until then remedies report that nothing was done and the
// list cannot be exported (the buttons stay, and do nothing).
#pragma once

#include <functional>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "SorvelCore/Explainer/IssueExplanation.h"

class QWidget;

namespace sorvel::app {

class OperationRecord;

class IssueActionHooks {
public:
    virtual ~IssueActionHooks() = default;
    // Carries out `action` for `problem` of `record` (none for a problem outside an operation) and
    // calls `done` once on the main thread with whether the remedy was carried out. Logs "Problem
    // remedy" itself.
    virtual void perform(const core::IssueAction& action, const ExplainedIssue& problem,
                         OperationRecord* record, std::function<void(bool carriedOut)> done) = 0;
    // Asks where to save every problem of the record, as CSV or a text report, on `window` when one
    // is given.
    virtual void exportList(OperationRecord& record, QWidget* window) = 0;
    // Puts the text report of every problem of the record on the clipboard.
    virtual void copyToPasteboard(OperationRecord& record) = 0;
};

// The implementation in use; none until the start-up installs one. Main thread.
IssueActionHooks*& issueActionHooks();

} // namespace sorvel::app
