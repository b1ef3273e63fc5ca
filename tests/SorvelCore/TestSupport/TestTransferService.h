// A remote transfer service for the engine's tests: it moves items between the local disk and the
// root folder of a TestFileProvider that plays a server, applying each item's conflict answer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SorvelBase/Providers/RemoteTransferring.h"
#include "tests/SorvelCore/TestSupport/TestFileProvider.h"

namespace sorvel::testing {

class TestTransferService : public RemoteTransferring {
public:
    explicit TestTransferService(std::shared_ptr<TestFileProvider> server) : server_(std::move(server)) {}

    TransferReport upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                          const ProgressHandler& progress) override;
    TransferReport download(const std::vector<TransferItem>& items, const std::string& localDirectory,
                            const ProgressHandler& progress) override;

    // Each call as "upload|download n", in call order.
    std::vector<std::string> calls() const;
    // Asked for every entry with its source path as the service sees it (a server path for a download,
    // a local path for an upload) and the local folder it is written into or read from; true fails the
    // entry: it is reported to the running operation's context (EIO at readSource) and left out, and
    // without a context that goes on after errors the call throws.
    std::function<bool(const std::string& sourcePath)> failing;
    // Called with the local folder of every download before it is written.
    std::function<void(const std::string& localDirectory)> onDownload;

private:
    TransferReport transfer(const std::vector<TransferItem>& items, const std::string& fromRoot,
                            const std::string& toFolder, const std::string& reportedFolder,
                            const ProgressHandler& progress);
    void copyEntry(const std::string& diskSource, const std::string& sourcePath, const std::string& target,
                   const std::string& reportedTarget, TransferReport& report);

    std::shared_ptr<TestFileProvider> server_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace sorvel::testing
