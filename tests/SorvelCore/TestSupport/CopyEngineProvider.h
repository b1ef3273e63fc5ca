// A local test provider whose copies run through the real copy engine (with its failure injector, its
// events and its outcome), whose Trash can be the freedesktop one, and which can take SMB batches.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelCore/Engine/Execution/LocalCopying.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelPlatform/Trash/Trash.h"
#include "tests/SorvelCore/TestSupport/TestFileProvider.h"

namespace sorvel::testing {

class CopyEngineProvider : public TestFileProvider, public core::LocalCopying {
public:
    // With `freedesktopTrash` replaced items go to the user's real (test-isolated) Trash with a .trashinfo.
    explicit CopyEngineProvider(bool freedesktopTrash = false)
        : TestFileProvider(std::nullopt, "", std::nullopt), freedesktopTrash_(freedesktopTrash)
    {
    }

    // Fails the data of the source paths it answers for.
    std::shared_ptr<core::CopyFailureInjector> injector;
    // Whether copySMBBatch takes batches; it declines them otherwise.
    bool takesBatches = false;
    // Every batch copySMBBatch took, as its pairs' source paths.
    std::vector<std::vector<std::string>> batches;

    ProviderCapabilities capabilities() const override
    {
        auto capabilities = TestFileProvider::capabilities();
        if (freedesktopTrash_) {
            capabilities.insert(ProviderCapabilities::trash);
        }
        return capabilities;
    }
    std::optional<FileLocation> moveToTrash(const FileLocation& location) override
    {
        if (!freedesktopTrash_) {
            return TestFileProvider::moveToTrash(location);
        }
        enter("trash", location);
        return FileLocation::local(platform::Trash::moveToTrash(location.path()).trashedPath);
    }

    core::LocalCopyOutcome copy(const FileLocation& source, const FileLocation& destination,
                                const core::LocalCopyListener& events) override
    {
        enter("copy", source);
        return core::LocalCopy::copySync(source.path(), destination.path(), false, cancel_,
                                         TransferContext::current(), injector.get(), events);
    }
    using TestFileProvider::copy;

    std::optional<core::LocalCopyOutcome> copySMBBatch(const std::vector<CopyPair>& pairs,
                                                       const FileLocation&,
                                                       const core::LocalCopyListener& events) override
    {
        if (!takesBatches) {
            return std::nullopt;
        }
        core::LocalCopyOutcome total;
        std::vector<std::string> sources;
        for (const auto& pair : pairs) {
            sources.push_back(pair.source.path());
            auto one = copy(pair.source, pair.destination, events);
            total.bytes += one.bytes;
            total.items += one.items;
            total.failedSources.insert(total.failedSources.end(), one.failedSources.begin(),
                                       one.failedSources.end());
        }
        batches.push_back(sources);
        return total;
    }

private:
    bool freedesktopTrash_;
    CancelFlag cancel_;
};

} // namespace sorvel::testing
