#include "Sorvel/App/LaunchListing.h"

#include <vector>

#include "Sorvel/Panes/ProviderResolution.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelCore/Local/DirectoryListingCache.h"

namespace sorvel::app {

LaunchListing::LaunchListing(const FileLocation& folder)
{
    Promise<void> promise;
    done_ = promise.future();
    submitToPool([folder, promise]() mutable {
        fulfil(promise, [&] {
            // Whether the pane shows hidden items is its own saved choice: the folder is kept both ways,
            // the listing without them being the one with them less its hidden items.
            std::vector<FileItem> all = ProviderResolution::resolveProvider(folder)->list(folder, true);
            std::vector<FileItem> shown;
            shown.reserve(all.size());
            for (const auto& item : all) {
                if (!item.isHidden) {
                    shown.push_back(item);
                }
            }
            auto& cache = core::DirectoryListingCache::shared();
            cache.store(shown, folder, false);
            cache.store(all, folder, true);
        });
    });
}

bool LaunchListing::wait(std::chrono::milliseconds limit)
{
    if (!done_) {
        return arrived_;
    }
    try {
        done_->get(limit);
        arrived_ = true;
    } catch (...) {
        // Not in time, or the folder cannot be listed: the pane lists it and reports what went wrong.
    }
    done_.reset();
    return arrived_;
}

} // namespace sorvel::app
