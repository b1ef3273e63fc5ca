// The file operation engine as the application builds it (the shared local provider for every local
// location), and its copy, move and permanent deletion run the way the operation centre runs them:
// a context that goes on after errors and a progress sink that takes every report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::bench {

inline const core::FileOperationEngine& engine()
{
    static const core::FileOperationEngine instance(
        [](const FileLocation& location) -> std::shared_ptr<FileProvider> {
            if (location.isRemote()) {
                return nullptr;
            }
            return std::shared_ptr<FileProvider>(&core::LocalFileProvider::shared(), [](FileProvider*) {});
        },
        [](const QUuid&) { return nullptr; });
    return instance;
}

inline std::shared_ptr<TransferContext> operationContext()
{
    return TransferContext::make(std::make_shared<TransferControl>(), true, [](const TransferIssue&) {},
                                 [](const TransferIssue&) { return FatalDecision::abort; });
}

// The number of progress reports, so the sink is not optimised away.
inline std::int64_t& progressReports()
{
    static std::int64_t count = 0;
    return count;
}

inline core::FileOperationEngine::ProgressHandler progressSink()
{
    return [](const TransferProgress&) { ++progressReports(); };
}

// Plans and executes a copy or move of local items into a folder; throws when the plan has conflicts
// or the result carries issues.
inline core::OperationResult transfer(core::FileOperationKind kind, const std::vector<std::string>& sources,
                                      const std::string& folder)
{
    core::OperationRequest request;
    request.kind = kind;
    for (const auto& source : sources) {
        request.sources.push_back(core::LocalFileProvider::shared().stat(FileLocation::local(source)));
    }
    request.destinationDirectory = FileLocation::local(folder);
    auto plan = engine().plan(request);
    if (!plan.conflicts().empty()) {
        throw std::runtime_error("the plan has conflicts");
    }
    auto result = engine().execute(plan, {}, operationContext(), progressSink());
    if (!result.issues.empty()) {
        throw std::runtime_error("the operation reported " + std::to_string(result.issues.size()) +
                                 " issues, the first: " + result.issues.front().message);
    }
    return result;
}

inline core::OperationResult deletePermanently(const std::vector<std::string>& paths)
{
    std::vector<FileItem> items;
    for (const auto& path : paths) {
        items.push_back(core::LocalFileProvider::shared().stat(FileLocation::local(path)));
    }
    auto result = engine().deletePermanently(items, operationContext(), progressSink());
    if (!result.issues.empty()) {
        throw std::runtime_error("the deletion reported " + std::to_string(result.issues.size()) + " issues");
    }
    return result;
}

} // namespace sorvel::bench
