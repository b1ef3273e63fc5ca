#include "tests/SorvelCore/TestSupport/TestTransferService.h"

#include <filesystem>

#include "SorvelBase/Transfer/TransferTypes.h"

namespace sorvel::testing {

namespace fs = std::filesystem;

std::vector<std::string> TestTransferService::calls() const
{
    std::lock_guard guard(mutex_);
    return calls_;
}

TransferReport TestTransferService::transfer(const std::vector<TransferItem>& items, const std::string& fromRoot,
                                             const std::string& toFolder, const std::string& reportedFolder,
                                             const ProgressHandler& progress)
{
    TransferReport report;
    for (const auto& item : items) {
        auto target = toFolder + "/" + item.destinationName;
        if (fs::exists(fs::symlink_status(target))) {
            if (item.resolution != ConflictResolution::replace) {
                continue;
            }
            fs::remove_all(target);
        }
        fs::copy(fromRoot + item.sourcePath, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        report.items += 1;
        report.createdTopLevelPaths.push_back(reportedFolder + "/" + item.destinationName);
    }
    if (progress) {
        TransferProgress snapshot;
        snapshot.bytesDone = report.bytes;
        progress(snapshot);
    }
    return report;
}

TransferReport TestTransferService::upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                                           const ProgressHandler& progress)
{
    {
        std::lock_guard guard(mutex_);
        calls_.push_back("upload " + std::to_string(items.size()));
    }
    auto folder = server_->diskPath(server_->locationOf(remoteDirectory));
    return transfer(items, "", folder, remoteDirectory, progress);
}

TransferReport TestTransferService::download(const std::vector<TransferItem>& items, const std::string& localDirectory,
                                             const ProgressHandler& progress)
{
    {
        std::lock_guard guard(mutex_);
        calls_.push_back("download " + std::to_string(items.size()));
    }
    return transfer(items, server_->diskPath(server_->locationOf("/")), localDirectory, localDirectory, progress);
}

} // namespace sorvel::testing
