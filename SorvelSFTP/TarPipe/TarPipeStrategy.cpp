// The transfer service's side of the tar pipe: the run by the pipe, and the fall back to parallel SFTP when the server cannot run it or it failed where the transfer goes on.
// What a server proved unable to do is remembered for the service's life.
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/TarPipe/TarPipeUploader.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSFTP/Upload/UploadPlan.h"

namespace sorvel::sftp {

std::optional<TarUnavailableReason> SFTPTransferService::tarUnavailability() const
{
    return state_.withLock([](const State& state) { return state.tarUnavailability; });
}

std::optional<std::string> SFTPTransferService::tarUnavailableReason() const
{
    auto reason = tarUnavailability();
    return reason ? std::optional<std::string>(reason->description()) : std::nullopt;
}

std::optional<TarPipeStats> SFTPTransferService::lastTarStats() const
{
    return state_.withLock([](const State& state) { return state.lastTarStats; });
}

bool SFTPTransferService::uploadByTarPipe(const UploadPlan& plan, double rtt, ProgressReporter& reporter,
                                          TransferRecovery& recovery, ActionToken& token, TransferOutcome& outcome,
                                          std::vector<std::string>& notes)
{
    TarPipeUploader uploader{client_->connection(),
                             opener_,
                             settings_,
                             rtt,
                             client_->supports("posix-rename@openssh.com"),
                             reporter,
                             token,
                             recovery,
                             outcome,
                             nullptr};
    try {
        auto stats = uploader.run(plan);
        state_.withLock([&](State& state) { state.lastTarStats = stats; });
        return true;
    } catch (const TarUnavailable& unavailable) {
        const auto& reason = unavailable.reason();
        state_.withLock([&](State& state) { state.tarUnavailability = reason; });
        Log::warning(LogCategory::transfer, "tar pipe unavailable, falling back to parallel",
                     LogParams{{"reason", reason.description()}, {"destination", plan.destination}});
        token.note("fallback to parallel", LogLevel::warning, {{"reason", reason.description()}});
        notes.push_back(reason.note());
        reporter.setPhase(TransferPhase::transferring, TransferStrategyKind::parallel);
        return false;
    } catch (...) {
        const auto error = std::current_exception();
        if (!recovery.allowsFallback(error)) {
            throw;
        }
        const auto reason = errorText(error);
        Log::warning(LogCategory::transfer, "tar pipe failed, falling back to parallel",
                     LogParams{{"reason", reason}, {"destination", plan.destination}});
        token.note("fallback to parallel after a tar pipe failure", LogLevel::warning, {{"reason", reason}});
        notes.push_back(TarPipe::failureNote(error));
        // The items go again: what was published so far stays as the floor.
        reporter.startNewPass();
        reporter.setPhase(TransferPhase::transferring, TransferStrategyKind::parallel);
        return false;
    }
}

} // namespace sorvel::sftp
