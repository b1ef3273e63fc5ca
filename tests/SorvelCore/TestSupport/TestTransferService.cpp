#include "tests/SorvelCore/TestSupport/TestTransferService.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelLog/Transfer/TransferContext.h"

#include "SorvelBase/Transfer/TransferTypes.h"

namespace sorvel::testing {

namespace fs = std::filesystem;

std::vector<std::string> TestTransferService::calls() const
{
    std::lock_guard guard(mutex_);
    return calls_;
}

void TestTransferService::copyEntry(const std::string& diskSource, const std::string& sourcePath,
                                    const std::string& target, const std::string& reportedTarget,
                                    TransferReport& report)
{
    if (failing && failing(sourcePath)) {
        auto issue = TransferIssue::posix(EIO, TransferIssue::Stage::readSource, sourcePath, reportedTarget);
        auto context = TransferContext::current();
        if (!context || !context->continueOnError()) {
            throw std::system_error(EIO, std::generic_category(), sourcePath);
        }
        context->report(issue);
        return;
    }
    auto status = fs::symlink_status(diskSource);
    if (fs::is_directory(status)) {
        fs::create_directory(target);
        for (const auto& entry : fs::directory_iterator(diskSource)) {
            auto name = entry.path().filename().string();
            copyEntry(entry.path().string(), sourcePath + "/" + name, target + "/" + name,
                      reportedTarget + "/" + name, report);
        }
        return;
    }
    fs::copy(diskSource, target, fs::copy_options::copy_symlinks);
    if (fs::is_regular_file(status)) {
        report.bytes += static_cast<std::int64_t>(fs::file_size(diskSource));
    }
}

TransferReport TestTransferService::transfer(const std::vector<TransferItem>& items,
                                             const std::string& fromRoot, const std::string& toFolder,
                                             const std::string& reportedFolder,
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
        copyEntry(fromRoot + item.sourcePath, item.sourcePath, target,
                  reportedFolder + "/" + item.destinationName, report);
        report.items += 1;
        report.createdTopLevelPaths.push_back(reportedFolder + "/" + item.destinationName);
    }
    if (progress) {
        TransferProgress snapshot;
        snapshot.bytesDone = report.bytes;
        snapshot.itemsDone = report.items;
        progress(snapshot);
    }
    return report;
}

TransferReport TestTransferService::upload(const std::vector<TransferItem>& items,
                                           const std::string& remoteDirectory,
                                           const ProgressHandler& progress)
{
    {
        std::lock_guard guard(mutex_);
        calls_.push_back("upload " + std::to_string(items.size()));
    }
    auto folder = server_->diskPath(server_->locationOf(remoteDirectory));
    return transfer(items, "", folder, remoteDirectory, progress);
}

TransferReport TestTransferService::download(const std::vector<TransferItem>& items,
                                             const std::string& localDirectory,
                                             const ProgressHandler& progress)
{
    {
        std::lock_guard guard(mutex_);
        calls_.push_back("download " + std::to_string(items.size()));
    }
    if (onDownload) {
        onDownload(localDirectory);
    }
    return transfer(items, server_->diskPath(server_->locationOf("/")), localDirectory, localDirectory,
                    progress);
}

} // namespace sorvel::testing
