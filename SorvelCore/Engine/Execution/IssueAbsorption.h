// How a failed step becomes an issue: the run's inner transfer context, the decision to retry, skip or
// stop after one item failed, and the single issue that stands for a whole failed operation.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"

namespace sorvel {
class TransferContext;
}

namespace sorvel::core {

class FileOperationEngine;

class IssueAbsorption {
public:
    explicit IssueAbsorption(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::absorb.
    bool absorb(const std::exception_ptr& error, TransferIssue::Stage stage, const FileLocation& source,
                const std::optional<FileLocation>& destination, int affected) const;

    static std::shared_ptr<TransferContext> innerContext(const std::shared_ptr<TransferContext>& outer,
                                                         TransferIssue::Operation operation,
                                                         std::shared_ptr<ExecState> state);
    static TransferIssue failureIssue(const std::exception_ptr& error, const OperationRequest& request);
    static TransferIssue failureIssue(const std::exception_ptr& error, const std::vector<FileItem>& deleting,
                                      bool trash);
    static bool fatalSince(const ExecState& state, std::size_t mark);

private:
    // The facts the server of a remote side adds to an issue about it.
    void addProbedFacts(TransferIssue& issue, const FileLocation& source,
                        const std::optional<FileLocation>& destination) const;

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
