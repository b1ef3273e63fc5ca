// The bulk-transfer side of one connected server: uploads of local items into a server folder and
// downloads of server items into a local folder, each a logged action with its own progress reporter
// and recovery. One service lives per live connection; its entries may run at the same time, sharing
// the connection and its in-flight limit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelLog/Logger/LogEvent.h"
#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/TransferCostModel.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class SFTPClient;
class ProgressReporter;
struct UploadPlan;

class SFTPTransferService : public RemoteTransferring {
public:
    // Sets the connection's in-flight limit to the settings' one and makes the service's refusal probe.
    // Without an opener the tar pipe is never possible.
    SFTPTransferService(std::shared_ptr<SFTPClient> client, std::shared_ptr<SSHChannelOpening> opener,
                        TransferSettings settings, TransferCostModel costModel = TransferCostModel::defaults());

    const std::shared_ptr<SFTPClient>& client() const { return client_; }
    const std::shared_ptr<SSHChannelOpening>& opener() const { return opener_; }
    const TransferSettings& settings() const { return settings_; }
    const TransferCostModel& costModel() const { return costModel_; }
    // The strategy decision of the latest upload that got past its planning.
    std::optional<StrategyDecision> lastDecision() const;

    TransferReport upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                          const ProgressHandler& progress) override;
    // A strategy forces the method.
    TransferReport upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                          std::optional<TransferStrategyKind> strategy, const ProgressHandler& progress);
    TransferReport download(const std::vector<TransferItem>& items, const std::string& localDirectory,
                            const ProgressHandler& progress) override;

private:
    // The frame both entries share: the logged action, the transfer's reporter and recovery, the error
    // rule, and the shared error type for what leaves.
    template <typename Work>
    TransferReport runTransfer(const std::string& action, const LogParams& params,
                               TransferRecovery::Direction direction, const std::string& destination,
                               const std::vector<TransferItem>& items, const ProgressHandler& progress, Work&& work);
    // Why the tar pipe cannot carry this plan; none when it can.
    std::optional<std::string> tarBlocker(const UploadPlan& plan) const;
    TransferReport performUpload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                                 std::optional<TransferStrategyKind> strategy, ProgressReporter& reporter,
                                 TransferRecovery& recovery, ActionToken& token);
    TransferReport performDownload(const std::vector<TransferItem>& items, const std::string& localDirectory,
                                   ProgressReporter& reporter, TransferRecovery& recovery, ActionToken& token);

    const std::shared_ptr<SFTPClient> client_;
    const std::shared_ptr<SSHChannelOpening> opener_;
    // What the service remembers from one upload to the next.
    struct State {
        std::optional<StrategyDecision> lastDecision;
    };

    const TransferSettings settings_;
    const TransferCostModel costModel_;
    const std::shared_ptr<RemoteProbe> probe_;
    Locked<State> state_;
};

} // namespace sorvel::sftp
