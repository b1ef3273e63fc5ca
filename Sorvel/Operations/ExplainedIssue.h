// A problem with its explanations, as the banners, the transfers window and a pane's problem view show
// it: the issue, where it is shown, the immediate explanation from the issue's own facts, and the full
// one that a background task fills in later.
#pragma once

#include <optional>

#include <QUuid>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelCore/Explainer/IssueExplanation.h"

namespace sorvel::app {

struct ExplainedIssue {
    TransferIssue issue;
    core::ExplainPresentation presentation;
    core::IssueExplanation quick;
    std::optional<core::IssueExplanation> explanation;
    bool retried = false;

    // Identified by its issue.
    const QUuid& id() const { return issue.id(); }

    bool operator==(const ExplainedIssue&) const = default;
};

} // namespace sorvel::app
