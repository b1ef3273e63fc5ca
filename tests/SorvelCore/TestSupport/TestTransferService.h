// A remote transfer service for the engine's tests: it moves items between the local disk and the
// root folder of a TestFileProvider that plays a server, applying each item's conflict answer.
#pragma once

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

private:
    TransferReport transfer(const std::vector<TransferItem>& items, const std::string& fromRoot,
                            const std::string& toFolder, const std::string& reportedFolder,
                            const ProgressHandler& progress);

    std::shared_ptr<TestFileProvider> server_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace sorvel::testing
