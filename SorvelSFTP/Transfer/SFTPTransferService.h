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
#include "SorvelSFTP/TarPipe/TarPipe.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/TransferCostModel.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class SFTPClient;
class ProgressReporter;
class TransferOutcome;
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
    // Why this server cannot run the tar pipe, once an upload found out; it stays for the service's life.
    std::optional<TarUnavailableReason> tarUnavailability() const;
    std::optional<std::string> tarUnavailableReason() const;
    // Where an upload keeps the files it leaves short under their own names; set before first use.
    void keepUnfinishedIn(std::shared_ptr<UnfinishedUploads> store) { unfinished_ = std::move(store); }
    // The stream statistics of the latest upload that went by the tar pipe.
    std::optional<TarPipeStats> lastTarStats() const;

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
    // The scan, the look-ups of what stands at the destination (beside a stat of the destination, whose
    // reply alone times a round trip, `rttSample`) and the plan that applies each item's answer.
    UploadPlan planUpload(const std::vector<TransferItem>& items, const std::string& destination,
                          std::optional<TransferStrategyKind> forced, ProgressReporter& reporter,
                          TransferRecovery& recovery, ActionToken& token, std::vector<std::string>& notes,
                          double& rttSample);
    // The cost model's choice, or the forced one where it can carry the plan; kept as the last decision.
    StrategyDecision chooseStrategy(const UploadPlan& plan, double rtt, std::optional<TransferStrategyKind> forced,
                                    ActionToken& token);
    TransferReport performUpload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                                 std::optional<TransferStrategyKind> strategy, ProgressReporter& reporter,
                                 TransferRecovery& recovery, ActionToken& token);
    // Uploads the plan by the tar pipe: true when it got there, false when the caller is to send it by
    // parallel SFTP instead (the pipe was unavailable, or failed where the recovery allows falling back;
    // the note for the report is added). Throws what ends the upload.
    bool uploadByTarPipe(const UploadPlan& plan, double rtt, ProgressReporter& reporter, TransferRecovery& recovery,
                         ActionToken& token, TransferOutcome& outcome, std::vector<std::string>& notes);
    TransferReport performDownload(const std::vector<TransferItem>& items, const std::string& localDirectory,
                                   ProgressReporter& reporter, TransferRecovery& recovery, ActionToken& token);

    const std::shared_ptr<SFTPClient> client_;
    const std::shared_ptr<SSHChannelOpening> opener_;
    // What the service remembers from one upload to the next.
    struct State {
        std::optional<StrategyDecision> lastDecision;
        std::optional<TarUnavailableReason> tarUnavailability;
        std::optional<TarPipeStats> lastTarStats;
    };

    const TransferSettings settings_;
    const TransferCostModel costModel_;
    const std::shared_ptr<RemoteProbe> probe_;
    std::shared_ptr<UnfinishedUploads> unfinished_;
    Locked<State> state_;
};

} // namespace sorvel::sftp
