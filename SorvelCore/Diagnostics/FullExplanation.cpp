// The full explanation: server facts first (they reach the writer as the issue's own), then the
// local probing, then the same writer as the quick explanation.
#include "SorvelCore/Diagnostics/FullExplanation.h"

#include "SorvelCore/Explainer/ErrorExplainer.h"

namespace sorvel::core::ErrorExplainer {

IssueExplanation explain(const TransferIssue& issue, const ExplainPresentation& presentation)
{
    return explain(issue, presentation, ProbeSources{});
}

IssueExplanation explain(const TransferIssue& issue, const ExplainPresentation& presentation,
                         const ProbeSources& sources)
{
    try {
        TransferIssue probed = withServerFacts(issue, sources.remote);
        ExplainerFacts probedFacts = facts(probed, sources);
        return explain(probed, probedFacts, presentation);
    } catch (...) {
        // The writer over the issue alone never depends on anything probing could break.
        return quickExplanation(issue, presentation);
    }
}

} // namespace sorvel::core::ErrorExplainer
