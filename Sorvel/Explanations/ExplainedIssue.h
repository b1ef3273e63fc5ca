// A problem of an operation together with how it is explained: where it is shown, the explanation
// made at once from the issue's own facts, the full one that follows from the background, and whether
// a retry took it up. The banners, the pane problem view and the transfers window show it.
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
    // Absent until the background explanation arrives.
    std::optional<core::IssueExplanation> explanation;
    bool retried = false;

    // The identity of the issue it explains.
    const QUuid& id() const { return issue.id(); }
    // What a view shows: the full explanation once it is there, else the quick one.
    const core::IssueExplanation& shown() const { return explanation ? *explanation : quick; }

    bool operator==(const ExplainedIssue&) const = default;
};

} // namespace sorvel::app
