// The full explanation of an issue: the quick explanation's writer fed with facts looked up on the
// spot. It blocks on the disk and the process table, so callers run it off the UI thread.
#pragma once

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelCore/Explainer/IssueExplanation.h"

namespace sorvel::core::ErrorExplainer {

// Never throws: whatever cannot be probed is left out, and at worst the quick explanation remains.
IssueExplanation explain(const TransferIssue& issue, const ExplainPresentation& presentation);
IssueExplanation explain(const TransferIssue& issue, const ExplainPresentation& presentation,
                         const ProbeSources& sources);

} // namespace sorvel::core::ErrorExplainer
