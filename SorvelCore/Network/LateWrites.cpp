/*
 * Builds, recognises and reports the one kind of issue that stands for a write the server may
 * still carry out. The fact unansweredSeconds ties the functions together: issue always sets it,
 * isOne requires it and report reads it for the log.
 */
#include "SorvelCore/Network/LateWrites.h"

#include <algorithm>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core::LateWrites {

TransferIssue issue(const std::string& path, std::chrono::steady_clock::duration unanswered, bool onServer)
{
    // Whole seconds, rounded down and never negative: 2900 ms gives "2", and -5 s gives "0".
    const auto seconds = std::to_string(
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(unanswered).count()));
    TransferIssue out;
    out.sourcePath = path;
    out.destinationPath = path;
    out.stage = TransferIssue::Stage::writeDestination;
    out.domain = IssueDomain::sorvel;
    out.code = static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
    out.message = std::string("may still appear on ") + (onServer ? "the server" : "the share") +
                  ": the server did not answer for " + seconds + " s";
    out.sourceIsRemote = onServer;
    out.destinationIsRemote = onServer;
    out.isFatal = false;
    out.affectedItemCount = 0;
    out.facts[IssueFact::unansweredSeconds] = seconds;
    return out;
}

// The code alone is not enough, so the fact must be there too.
bool isOne(const TransferIssue& issue)
{
    return issue.domain == IssueDomain::sorvel &&
           issue.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover) &&
           issue.facts.contains(IssueFact::unansweredSeconds);
}

// The issue must carry unansweredSeconds, since at() has no fallback. The log line comes first, so
// it stands even when the context throws.
void report(const std::shared_ptr<TransferContext>& transfer, const TransferIssue& issue)
{
    Log::warning(
        LogCategory::fileOps, "item may still appear",
        LogParams{{"path", issue.sourcePath}, {"unanswered", issue.facts.at(IssueFact::unansweredSeconds)}});
    if (transfer) {
        try {
            transfer->report(issue);
        } catch (...) {
            // Reporting never changes how the copy ends; the log line stands.
        }
    }
}

} // namespace sorvel::core::LateWrites
