// The spine of a tar pipe upload: the temporary folder (its MKDIR travels while the exec channel opens
// and the marker is awaited), the stream, the placing, and on any failure the closing of the channel
// and the removal of the folder before the error goes on.
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/TarPipe/TarPipeRunState.h"
#include "SorvelSFTP/TarPipe/TarPipeUploader.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/UploadPlan.h"
#include "SorvelSSH/Transport/BackgroundTask.h"

namespace sorvel::sftp {

namespace {

// Closes the channel when the running task is cancelled, for as long as it lives: the channel's reads
// and writes end only with the channel. The closing runs on a task of its own, so that the cancelling
// thread never waits for the connection.
class CloseOnCancel {
public:
    explicit CloseOnCancel(std::shared_ptr<SSHExecChannel> channel)
        : handler_([channel = std::move(channel)] { ssh::BackgroundTask::start([channel] { channel->close(); }); })
    {
    }

private:
    CancellationHandler handler_;
};

} // namespace

TarPipeRunState& TarPipeUploader::state()
{
    if (!runState) {
        runState = std::make_shared<TarPipeRunState>();
    }
    return *runState;
}

TarPipeStats TarPipeUploader::run(const UploadPlan& plan)
{
    state();
    // A hidden sibling of a name directly in the destination is a fresh name in the destination.
    const auto tmp = SFTPConnection::hiddenSibling(RemotePath::join(plan.destination, "x"), platform::ServerWorkingKind::temporary);
    token.note("tar: creating temporary folder", LogLevel::info, {{"path", tmp}});
    recovery.madeHidden(tmp, plan.destination);
    SFTPAttributes privateFolder;
    privateFolder.permissions = 0700;
    const auto mkdir = conn->start(SFTPRequest::mkdir(tmp, privateFolder));

    Locked<std::shared_ptr<SSHExecChannel>> slot;
    try {
        std::shared_ptr<SSHExecChannel> channel;
        try {
            channel = opener->openExec(std::string(TarPipe::remoteCommand));
        } catch (...) {
            auto error = std::current_exception();
            if (isCancellation(error) || isTaskCancelled()) {
                throw CancellationError();
            }
            throw TarUnavailable(TarUnavailableReason::execRefused(describe(error)));
        }
        slot.set(channel);
        token.note("tar: exec channel open", LogLevel::info, {{"command", std::string(TarPipe::remoteCommand)}});

        const double timeout = std::max(4 * rtt, 2.0);
        Bytes after;
        {
            CloseOnCancel closing(channel);
            after = waitForMarker(*channel, timeout);
        }
        if (!after.empty()) {
            token.note("tar: unexpected bytes after marker", LogLevel::warning, {{"count", std::to_string(after.size())}});
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", timeout);
        token.note("tar: marker received", LogLevel::info, {{"timeout_s", seconds}});

        auto reply = mkdir->value();
        if (reply.statusCode() != SFTPStatusCode::ok) {
            throw SFTPConnection::error(reply, tmp);
        }

        TarPipeStats stats;
        {
            CloseOnCancel closing(channel);
            stats = stream(plan, channel, tmp);
        }
        channel->close();
        progress.setPhase(TransferPhase::finalizing);
        finalize(plan, tmp);
        token.note("tar: finalized", LogLevel::info, {{"items", std::to_string(plan.items.size())}});
        return stats;
    } catch (...) {
        const auto error = std::current_exception();
        auto channel = slot.get();
        token.note("tar: cleaning up temporary folder", LogLevel::info, {{"path", tmp}, {"reason", errorText(error)}});
        auto stranded = state().stranded.snapshot();
        // Bounded as every clean-up: a server that no longer answers leaves the folder, and says so.
        auto cleanup = conn->tidyingUp([&]() -> std::exception_ptr {
            if (channel) {
                channel->close();
            }
            try {
                if (mkdir->value().statusCode() != SFTPStatusCode::ok) {
                    return nullptr;
                }
            } catch (...) {
                return nullptr;
            }
            if (!stranded.empty()) {
                // An old item could not be put back: the new one in the folder stays beside it.
                return nullptr;
            }
            try {
                removeTemporaryFolder(tmp);
                return nullptr;
            } catch (...) {
                conn->logger().log(LogLevel::error, LogCategory::transfer, "tar: temporary folder cleanup failed",
                                   std::nullopt, std::nullopt, LogParams{{"path", tmp}}, std::nullopt, std::nullopt,
                                   std::current_exception());
                return std::current_exception();
            }
        });
        if (cleanup && !isCancellation(cleanup) && !isTaskCancelled()) {
            try {
                recovery.reportLeftoverTemporaryFolder(cleanup, tmp, plan.destination);
            } catch (...) {
            }
        }
        std::rethrow_exception(error);
    }
}

} // namespace sorvel::sftp
