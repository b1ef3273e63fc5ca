// The failure handling of one SFTP transfer, shared by all its tasks. Every step that may fail runs
// inside `attempt`: a cancellation, or any failure when nobody takes issues, stops the transfer; a lost
// connection is reported once and stops it; an ordinary failure is reported and the step left out; a
// blocking failure (a fatal issue, or a write refused by a server whose disk turns out to be full) is
// put to the user, one question at a time for the whole transfer, and the answer applied. A task that
// failed while another task's question was open follows that answer instead of asking again.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Probe/RemoteProbe.h"
#include "SorvelSFTP/Session/AsyncLimiter.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"
#include "SorvelSFTP/Types/SFTPLimits.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class SFTPConnection;
class ProgressReporter;

class TransferRecovery {
public:
    enum class Direction { upload, download };

    struct SpaceCheck {
        // The remote folder the write went to.
        std::string directory;
        // The bytes the step needs there.
        std::int64_t bytes = 0;
    };

    using Step = std::function<void()>;
    using Affected = std::function<std::int64_t()>;
    using Facts = std::function<std::map<std::string, std::string>()>;
    using Space = std::function<std::optional<SpaceCheck>()>;

    struct Attempt {
        TransferIssue::Stage stage = TransferIssue::Stage::readSource;
        // Replaces `stage` when the failure is a local system error.
        std::optional<TransferIssue::Stage> localStage;
        std::string source;
        std::optional<std::string> destination;
        // Evaluated only after a failure; 1 item and 0 bytes when absent.
        Affected affected;
        Affected plannedBytes;
        bool counted = false;
        Space space;
        bool gated = false;
        Facts facts;
    };

    TransferRecovery(std::shared_ptr<TransferContext> context, Direction direction,
                     std::shared_ptr<SFTPConnection> conn, ProgressReporter& progress, ActionToken& token,
                     bool canMeasureRemoteSpace, std::shared_ptr<RemoteProbe> probe);
    TransferRecovery(const TransferRecovery&) = delete;
    TransferRecovery& operator=(const TransferRecovery&) = delete;

    const std::shared_ptr<TransferContext>& context() const { return context_; }
    Direction direction() const { return direction_; }
    SFTPConnection& conn() const { return *conn_; }
    const std::shared_ptr<SFTPConnection>& connection() const { return conn_; }
    RemoteProbe* probe() const { return probe_.get(); }
    SubtreeIndex& subtrees() { return subtrees_; }
    // Whether single failures are reported while the transfer goes on.
    bool continuesOnError() const { return context_ && context_->continueOnError(); }

    // Waits while the transfer is paused; throws CancellationError once it is cancelled.
    void gate();
    // True when the step succeeded, at once or after retries; false when it was reported and left out.
    // Throws when the transfer is to stop, and CancellationError when the user chose abort.
    bool attempt(const Attempt& how, const Step& step);
    // A conflict the transfer leaves as it is rather than remove anything for it: `alreadyExists` of
    // the destination's name at the stage `replaceExisting`, reported (or thrown) like any failure of a
    // step; the item is left out.
    void leaveOutConflict(const std::string& source, const std::string& destination, Affected affected = {},
                          Affected plannedBytes = {}, bool counted = false);
    // A failure that leaves no item out: reported when the transfer goes on after errors, else thrown.
    void reportMinor(const std::exception_ptr& error, TransferIssue::Stage stage, const std::string& source,
                     const std::optional<std::string>& destination);
    bool allowsFallback(const std::exception_ptr& error) const;
    // One issue per transfer, and only when the transfer goes on after errors; never throws.
    void reportConnectionLoss(const std::exception_ptr& error, const std::string& source,
                              const std::optional<std::string>& destination) noexcept;
    // A temporary folder on the server that could not be removed.
    void reportLeftoverTemporaryFolder(const std::exception_ptr& error, const std::string& folder,
                                       const std::optional<std::string>& destination);

    // The hidden items (platform::ServerWorkingKind) this transfer made on the server and has neither
    // removed nor renamed away, each with the item it was made for. Noted before the request that makes
    // one is sent, so that a connection lost meanwhile still names it.
    void madeHidden(const std::string& path, const std::string& forItem);
    void goneHidden(const std::string& path);
    std::map<std::string, std::string> remainingHidden() const;
    // Removes the old item a swap parked at `parked` once its replacement stands at `item`, and forgets
    // it; one that cannot go stays noted (reported as left over), and only a cancellation is thrown.
    void removeParked(const std::string& parked, const std::string& item, const std::optional<SFTPAttributes>& existing,
                      std::int64_t concurrency);
    // A new file this transfer writes at its own name, where nothing stood: until it is whole or
    // removed, a failure leaves it short under that name. Noted once its open succeeded; the attempt
    // keeps in the returned record what the server acknowledged of the bytes it sends, which is what
    // tells that file from one put at its name since.
    std::shared_ptr<SentBytes> madeUnfinished(const std::string& path, const std::string& source,
                                              std::int64_t fullSize);
    void goneUnfinished(const std::string& path);
    // An item at its own name whose creation the server never answered and that could not be looked
    // at since: it may stand there, or appear later. Never said to be made, nor gone.
    void mayStand(const std::string& path, std::chrono::steady_clock::duration unanswered);
    // Where the unfinished files that remain are kept for the server's later listings; none by default.
    void keepUnfinishedIn(std::shared_ptr<UnfinishedUploads> store) { unfinishedStore_ = std::move(store); }
    // Reports each hidden item that remains as left over on the server (a parked old item at the stage
    // `replaceExisting`, the others at `writeDestination`), and each unfinished file with the bytes it
    // got, and each item that may stand as one that may still appear, once, and forgets it; never throws.
    void reportRemainingHidden() noexcept;

    std::int64_t failedItems() const;
    std::int64_t failedBytes() const;
    std::int64_t decisions() const;
    // Tasks waiting for their turn to ask the user.
    std::size_t waitingQuestions() const { return questions_.waiting(); }

    static bool isConnectionLoss(const std::exception_ptr& error, const SFTPConnection& conn);
    static ErrorIdentity connectionLossIdentity(const std::exception_ptr& error, const SFTPConnection& conn);

private:
    struct State {
        std::int64_t failedItems = 0;
        std::int64_t failedBytes = 0;
        bool connectionLossReported = false;
        std::int64_t decisions = 0;
        std::optional<FatalDecision> lastDecision;
    };
    enum class Verdict { retry, skipped };

    TransferIssue buildIssue(const std::exception_ptr& error, TransferIssue::Stage stage,
                             std::optional<TransferIssue::Stage> localStage, const std::string& source,
                             const std::optional<std::string>& destination, std::int64_t affected) const;
    void mergeProbeFacts(TransferIssue& issue) const;
    bool isRemoteFailure(const std::exception_ptr& error) const;
    std::optional<SFTPStatVFS> measureRemoteSpace(const std::exception_ptr& error, const std::string& directory);
    // The question phase, holding the question slot; throws CancellationError on abort.
    Verdict ask(TransferIssue& issue, const std::exception_ptr& error, const Attempt& how,
                std::int64_t seenDecisions, std::int64_t affected, std::int64_t plannedBytes,
                const std::optional<SpaceCheck>& space);
    void skip(TransferIssue issue, bool counted, std::int64_t affected, std::int64_t plannedBytes);

    const std::shared_ptr<TransferContext> context_;
    const Direction direction_;
    const std::shared_ptr<SFTPConnection> conn_;
    ProgressReporter& progress_;
    ActionToken& token_;
    const bool canMeasureRemoteSpace_;
    const std::shared_ptr<RemoteProbe> probe_;
    SubtreeIndex subtrees_;
    mutable std::mutex mutex_;
    State state_;
    std::map<std::string, std::string> hidden_;
    struct Unfinished {
        std::string source;
        std::int64_t fullSize = 0;
        std::shared_ptr<SentBytes> sent;
    };
    std::map<std::string, Unfinished> unfinished_;
    std::map<std::string, std::chrono::steady_clock::duration> mayStand_;
    std::shared_ptr<UnfinishedUploads> unfinishedStore_;
    AsyncLimiter questions_{1};
};

} // namespace sorvel::sftp
