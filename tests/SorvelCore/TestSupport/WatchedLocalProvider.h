// The real LocalFileProvider for the engine's tests: every call goes to it, after a hook that may make
// the call fail and a log of the calls. Its copy is the real copy engine, offered through the same
// localCopying() capability the engine asks the program's provider for, with a failure injector for
// file data. Only the direct SMB batch, which needs an SMB2 server, is stood in for: when asked to take
// batches it copies their items one by one with the real copy.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelCore/Local/LocalFileProvider.h"
#include "tests/SorvelCore/TestSupport/TestFileProvider.h"

namespace sorvel::testing {

class WatchedLocalProvider : public TreeRemoving, public LocalCopying {
public:
    using Hook = TestFileProvider::Hook;

    WatchedLocalProvider()
        : injector_([this](const std::string& path) -> std::optional<int> {
              std::function<std::optional<int>(const std::string&)> failing;
              {
                  std::lock_guard guard(mutex_);
                  failing = failing_;
              }
              return failing ? failing(path) : std::nullopt;
          }),
          real_(true, &injector_)
    {
    }
    static std::shared_ptr<WatchedLocalProvider> make() { return std::make_shared<WatchedLocalProvider>(); }

    // Called before every operation with its name ("list", "stat", "mkdir", "move", "copy", "remove",
    // "trash", "space", "count", "removeTree") and its location; it may throw to fail the operation.
    void setHook(Hook hook) { hooks_.set(std::move(hook)); }
    // An errno for the data of the source paths it answers for.
    void failData(std::function<std::optional<int>(const std::string&)> failing)
    {
        std::lock_guard guard(mutex_);
        failing_ = std::move(failing);
    }
    // Every operation as "name path", in call order.
    std::vector<std::string> calls() const { return hooks_.calls(); }
    // Whether copySMBBatch takes batches (copying their items one by one); it declines them otherwise.
    bool takesBatches = false;
    // Every batch copySMBBatch took, as its pairs' source paths.
    std::vector<std::vector<std::string>> batches;

    std::string providerID() const override { return real_.providerID(); }
    ProviderCapabilities capabilities() const override { return real_.capabilities(); }
    std::vector<FileItem> list(const FileLocation& folder, bool includeHidden) override
    {
        enter("list", folder);
        return real_.list(folder, includeHidden);
    }
    FileItem stat(const FileLocation& location) override
    {
        enter("stat", location);
        return real_.stat(location);
    }
    bool exists(const FileLocation& location) noexcept override { return real_.exists(location); }
    void createDirectory(const FileLocation& location) override
    {
        enter("mkdir", location);
        real_.createDirectory(location);
    }
    void move(const FileLocation& source, const FileLocation& destination) override
    {
        enter("move", source);
        real_.move(source, destination);
    }
    void copy(const FileLocation& source, const FileLocation& destination, const CopyProgress& progress) override
    {
        enter("copy", source);
        real_.copy(source, destination, progress);
    }
    void removeItem(const FileLocation& location) override
    {
        enter("remove", location);
        real_.removeItem(location);
    }
    std::optional<FileLocation> moveToTrash(const FileLocation& location) override
    {
        enter("trash", location);
        return real_.moveToTrash(location);
    }
    std::optional<FileLocation> moveToTrashAs(const FileLocation& location,
                                              const FileLocation& original) override
    {
        enter("trash", location);
        return real_.moveToTrashAs(location, original);
    }
    std::optional<SpaceInfo> spaceInfo(const FileLocation& location) override
    {
        enter("space", location);
        return real_.spaceInfo(location);
    }
    RemovalPlan prepareRemoval(const FileLocation& location, const FoundHandler& found) override
    {
        enter("count", location);
        return real_.prepareRemoval(location, found);
    }
    RemovalOutcome remove(const RemovalPlan& plan, const DeletedHandler& deleted) override
    {
        enter("removeTree", plan.location);
        return real_.remove(plan, deleted);
    }

    LocalCopying* localCopying() noexcept override { return this; }
    LocalCopyOutcome copy(const FileLocation& source, const FileLocation& destination,
                          const LocalCopyListener& events, const CopiedSoFar& before) override
    {
        enter("copy", source);
        return real_.copy(source, destination, events, before);
    }
    std::optional<LocalCopyOutcome> copySMBBatch(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                                 const FileLocation& into, const LocalCopyListener& events,
                                                 const CopiedSoFar& before) override
    {
        if (!takesBatches) {
            return real_.copySMBBatch(pairs, into, events, before);
        }
        LocalCopyOutcome total;
        std::vector<std::string> sources;
        for (const auto& [source, destination] : pairs) {
            sources.push_back(source.path());
            auto one = copy(source, destination, events, {});
            total.bytes += one.bytes;
            total.items += one.items;
            total.failedSources.insert(total.failedSources.end(), one.failedSources.begin(), one.failedSources.end());
            total.arrived.insert(total.arrived.end(), one.arrived.begin(), one.arrived.end());
        }
        batches.push_back(sources);
        return total;
    }

private:
    void enter(const std::string& operation, const FileLocation& location) { hooks_.enter(operation, location); }

    CallHooks hooks_;
    mutable std::mutex mutex_;
    std::function<std::optional<int>(const std::string&)> failing_;
    core::CopyFailureInjector injector_;
    core::LocalFileProvider real_;
};

} // namespace sorvel::testing
