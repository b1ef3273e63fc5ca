// How a failed step becomes an issue: the run's inner transfer context, the decision to retry, skip or
// stop after one item failed, and the single issue that stands for a whole failed operation.
#include "SorvelCore/Engine/Execution/IssueAbsorption.h"

#include <algorithm>


#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/ProblemProbing.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

namespace {
std::string pathText(const FileLocation& location)
{
    return FileOperationEngine::resolved(location).path();
}

bool atOrInside(const std::string& p, const std::string& q)
{
    if (p == q) {
        return true;
    }
    return p.rfind(q == "/" ? std::string("/") : q + "/", 0) == 0;
}

std::optional<std::string> errorPath(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SorvelError& sorvel) {
        return sorvel.path();
    } catch (...) {
        return TransferIssue::identity(error).path;
    }
}
} // namespace

bool IssueAbsorption::fatalSince(const ExecState& state, std::size_t mark)
{
    auto since = state.reportedSince(mark);
    return std::any_of(since.begin(), since.end(), [](const auto& issue) { return issue.isFatal; });
}

std::shared_ptr<TransferContext>
IssueAbsorption::innerContext(const std::shared_ptr<TransferContext>& outer, TransferIssue::Operation operation,
                              std::shared_ptr<ExecState> state)
{
    return TransferContext::forwarding(
        outer,
        [operation](const TransferIssue& issue) {
            auto stamped = issue;
            if (!stamped.operation) {
                stamped.operation = operation;
            }
            return stamped;
        },
        [state = std::move(state)](const TransferIssue& issue) { state->appendReported(issue); });
}

void IssueAbsorption::addProbedFacts(TransferIssue& issue, const FileLocation& source,
                                     const std::optional<FileLocation>& destination) const
{
    std::optional<FileLocation> remoteSide;
    if (issue.destinationIsRemote && destination) {
        remoteSide = destination;
    } else if (issue.sourceIsRemote) {
        remoteSide = source;
    }
    if (!remoteSide) {
        return;
    }
    try {
        auto remote = engine_.provider(*remoteSide);
        if (auto* probing = dynamic_cast<ProblemProbing*>(remote.get())) {
            for (auto& [key, value] : probing->probeFacts(issue)) {
                issue.facts.try_emplace(key, value);
            }
        }
    } catch (...) {
        // Without a provider there is nothing to probe; the issue goes out as it is.
    }
}

bool IssueAbsorption::absorb(const std::exception_ptr& error, TransferIssue::Stage stage,
                             const FileLocation& source, const std::optional<FileLocation>& destination,
                             int affected) const
{
    if (isCancellation(error)) {
        std::rethrow_exception(error);
    }
    auto context = TransferContext::current();
    if (!context || !context->continueOnError()) {
        std::rethrow_exception(error);
    }
    const auto sourceText = pathText(source);
    if (stage == TransferIssue::Stage::writeDestination) {
        // A write that failed on a path of the source was really a read of it.
        if (auto path = errorPath(error);
            path && (*path == sourceText || path->rfind(sourceText + "/", 0) == 0)) {
            stage = TransferIssue::Stage::readSource;
        }
    }
    auto issue = TransferIssue::from(error, stage, sourceText,
                                     destination ? std::optional(pathText(*destination)) : std::nullopt,
                                     source.isRemote(), destination && destination->isRemote(), affected)
                     .reclassifiedIfLocalDestinationVanished();

    if (!issue.isConnectionLoss()) {
        addProbedFacts(issue, source, destination);
    }

    if (issue.isConnectionLoss()) {
        issue.isFatal = true;
        context->report(issue);
        std::rethrow_exception(error);
    }
    if (issue.isFatal) {
        auto decision = context->resolveFatal(issue);
        checkCancellation();
        switch (decision) {
        case FatalDecision::retry:
            return true;
        case FatalDecision::skip:
            issue.isFatal = false;
            context->report(issue);
            return false;
        case FatalDecision::abort:
            throw SorvelError::cancelled();
        }
    }
    context->report(issue);
    return false;
}

TransferIssue IssueAbsorption::failureIssue(const std::exception_ptr& error, const OperationRequest& request)
{
    auto identity = TransferIssue::identity(error);
    const auto destination = FileOperationEngine::resolved(request.destinationDirectory);
    const auto d = destination.path();
    const bool destinationIsRemote = destination.isRemote();
    const auto* first = request.sources.empty() ? nullptr : &request.sources.front();
    const bool firstIsRemote = first && FileOperationEngine::resolved(first->location).isRemote();

    auto stage = TransferIssue::Stage::writeDestination;
    std::string sourceText = first ? pathText(first->location) : std::string();
    std::string destinationText = d;
    bool sourceIsRemote = firstIsRemote;
    bool placed = false;
    // A folder that would land inside itself is the source's problem, even when the destination is that
    // folder itself.
    const bool insideItself =
        identity.domain == IssueDomain::sorvel &&
        identity.code == static_cast<std::int64_t>(SorvelIssueCode::destinationInsideSource);
    if (identity.path) {
        const auto& p = *identity.path;
        if (!insideItself && atOrInside(p, d)) {
            stage = TransferIssue::Stage::scanDestination;
            sourceText = first ? pathText(first->location) : p;
            destinationText = p;
            placed = true;
        } else {
            for (const auto& source : request.sources) {
                if (atOrInside(p, pathText(source.location))) {
                    stage = TransferIssue::Stage::scanSource;
                    sourceText = p;
                    sourceIsRemote = FileOperationEngine::resolved(source.location).isRemote();
                    placed = true;
                    break;
                }
            }
        }
    }
    if (!placed) {
        bool remote = identity.domain == IssueDomain::sftp || identity.domain == IssueDomain::ssh ||
                      (identity.domain == IssueDomain::sorvel &&
                       identity.code == static_cast<std::int64_t>(SorvelIssueCode::serverNotConnected));
        stage = remote ? TransferIssue::Stage::remote : TransferIssue::Stage::writeDestination;
    }
    auto issue = TransferIssue::from(error, stage, sourceText, destinationText, sourceIsRemote,
                                     destinationIsRemote, static_cast<int>(request.sources.size()));
    issue.operation = request.kind == FileOperationKind::move ? TransferIssue::Operation::move
                                                              : TransferIssue::Operation::copy;
    if (issue.isConnectionLoss()) {
        issue.isFatal = true;
    }
    return issue;
}

TransferIssue IssueAbsorption::failureIssue(const std::exception_ptr& error, const std::vector<FileItem>& deleting,
                                            bool trash)
{
    auto identity = TransferIssue::identity(error);
    std::string p = identity.path ? *identity.path
                                  : (deleting.empty() ? std::string() : pathText(deleting.front().location));
    const FileItem* reference = deleting.empty() ? nullptr : &deleting.front();
    for (const auto& item : deleting) {
        if (atOrInside(p, pathText(item.location))) {
            reference = &item;
            break;
        }
    }
    auto issue = TransferIssue::from(
        error, trash ? TransferIssue::Stage::trash : TransferIssue::Stage::delete_, p, std::nullopt,
        reference && FileOperationEngine::resolved(reference->location).isRemote(), false, static_cast<int>(deleting.size()));
    issue.operation = trash ? TransferIssue::Operation::trash : TransferIssue::Operation::delete_;
    if (issue.isConnectionLoss()) {
        issue.isFatal = true;
    }
    return issue;
}

} // namespace sorvel::core
