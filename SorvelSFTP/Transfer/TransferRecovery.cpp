/*
 * Turns the exceptions of transfer steps into one of three ends: run again, leave out, or stop. A
 * failed step goes from attempt() through buildIssue() either straight to skip() or first through
 * ask(), which lets one task at a time past its slot. The mutex guards the counters, the last
 * answer and the path registers, and is released before the context, the connection or the log is
 * called. Paths made on the server are entered in a register and taken out once they are dealt
 * with. reportRemainingHidden() drains these registers, so it belongs after the work that fills
 * them.
 */
#include "SorvelSFTP/Transfer/TransferRecovery.h"

#include <algorithm>
#include <limits>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Network/LateWrites.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Removal/ConnectionLoss.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"

namespace sorvel::sftp {

namespace {

using Stage = TransferIssue::Stage;

// The error a StagedError carries, with its stage; any other error as it is.
std::pair<std::exception_ptr, std::optional<Stage>> unstaged(const std::exception_ptr& error)
{
    // An exception_ptr can be looked into only by throwing it again, so the type is sorted out by
    // the catch clauses.
    try {
        std::rethrow_exception(error);
    } catch (const StagedError& staged) {
        return {staged.underlying(), staged.stage()};
    } catch (...) {
        return {error, std::nullopt};
    }
}

std::optional<std::uint32_t> sftpStatus(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined, so null is answered before the try.
    if (!error) {
        return std::nullopt;
    }
    try {
        // The wrapper is taken off first, so an SFTPError inside a StagedError still yields its
        // status code.
        std::rethrow_exception(unstaged(error).first);
    } catch (const SFTPError& sftpError) {
        return sftpError.code().rawValue;
    } catch (...) {
        return std::nullopt;
    }
}

std::int64_t cappedProduct(std::uint64_t a, std::uint64_t b)
{
    constexpr auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Tested by division before multiplying, because the unsigned product could wrap and look
    // small. With a = 4096, cap / a is 2^51 - 1, so b = 2^51 is answered with the cap. A zero a is
    // let through to avoid dividing by zero.
    if (a != 0 && b > cap / a) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(std::min(a * b, cap));
}

// The same issue under a new identifier: a skipped question is reported as an issue of its own.
TransferIssue withNewID(const TransferIssue& issue)
{
    return TransferIssue(issue.sourcePath, issue.destinationPath, issue.sourceIsRemote, issue.destinationIsRemote,
                         issue.stage, issue.domain, issue.code, issue.message, issue.isFatal,
                         issue.affectedItemCount, issue.date, issue.facts, issue.operation);
}

// The facts of `more` that the issue lacks; its own values stay.
void mergeFacts(TransferIssue& issue, const std::map<std::string, std::string>& more)
{
    for (const auto& [key, value] : more) {
        issue.facts.emplace(key, value);
    }
}

int clampedCount(std::int64_t count)
{
    // Narrows without wrapping: -3 becomes 0, and 5000000000 becomes 2147483647 where int has 32
    // bits.
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int>::max()));
}

// Gives the question slot back however the question phase ends.
class QuestionSlot {
public:
    // If acquire() throws, the object was never constructed and its destructor does not run, so no
    // slot is given back that was not taken.
    explicit QuestionSlot(AsyncLimiter& limiter) : limiter_(limiter) { limiter_.acquire(); }
    ~QuestionSlot() { release(); }
    QuestionSlot(const QuestionSlot&) = delete;
    QuestionSlot& operator=(const QuestionSlot&) = delete;
    void release() noexcept
    {
        // ask() may release early and the destructor then runs as well; the flag keeps the second
        // call from handing out a slot that is not held.
        if (held_) {
            held_ = false;
            limiter_.release();
        }
    }

private:
    AsyncLimiter& limiter_;
    bool held_ = true;
};

} // namespace

// The progress and the token are kept as references, so both must outlive this object.
TransferRecovery::TransferRecovery(std::shared_ptr<TransferContext> context, Direction direction,
                                   std::shared_ptr<SFTPConnection> conn, ProgressReporter& progress,
                                   ActionToken& token, bool canMeasureRemoteSpace,
                                   std::shared_ptr<RemoteProbe> probe)
    : context_(std::move(context)), direction_(direction), conn_(std::move(conn)), progress_(progress),
      token_(token), canMeasureRemoteSpace_(canMeasureRemoteSpace), probe_(std::move(probe))
{
}

void TransferRecovery::gate()
{
    if (!context_) {
        return;
    }
    const auto& control = context_->control();
    if (control && control->isPaused()) {
        // Refreshed on both sides of the wait, so the progress can pick up the start of the pause
        // as well as its end.
        progress_.refreshPauseState();
        control->waitIfPaused();
        progress_.refreshPauseState();
        return;
    }
    checkCancellation();
}

bool TransferRecovery::attempt(const Attempt& how, const Step& step)
{
    for (;;) {
        if (context_ && how.gated) {
            gate();
        }
        // Read before the step runs, and again for each retry. If this reads 2 and another task's
        // question is answered during the step, ask() finds 3 and follows that answer. Read after
        // the failure, it would take that answer for an old one and ask the user again.
        std::int64_t seenDecisions = decisions();
        std::exception_ptr error;
        try {
            step();
            return true;
        } catch (...) {
            error = std::current_exception();
        }
        // The callbacks run after each failed run of the step, so a retry that fails again reports
        // current values, not those of the first failure.
        std::int64_t affected = how.affected ? how.affected() : 1;
        std::int64_t plannedBytes = how.plannedBytes ? how.plannedBytes() : 0;
        std::optional<SpaceCheck> space = how.space ? how.space() : std::nullopt;
        auto facts = how.facts ? how.facts() : std::map<std::string, std::string>{};
        // Tested ahead of the connection, so a cancelled transfer is not reported as a lost one.
        // Past this point continuesOnError() held, which means context_ is set; ask() and skip()
        // use it without a check.
        if (isCancellation(error) || isTaskCancelled() || !continuesOnError()) {
            std::rethrow_exception(error);
        }
        if (isConnectionLoss(error, *conn_)) {
            reportConnectionLoss(error, how.source, how.destination);
            std::rethrow_exception(error);
        }
        auto issue = buildIssue(error, how.stage, how.localStage, how.source, how.destination, affected);
        mergeFacts(issue, facts);
        mergeProbeFacts(issue);
        // An ordinary failure also goes to ask() if it may come from a full server disk. For an
        // issue that is not fatal, this condition guarantees that space has a value, and ask()
        // relies on that when it measures.
        if (issue.isFatal || (space && isRemoteFailure(error))) {
            // A retry goes back to the top of the loop, so a gated step waits for a pause or
            // notices a cancellation before it runs again.
            if (ask(issue, error, how, seenDecisions, affected, plannedBytes, space) == Verdict::retry) {
                continue;
            }
            return false;
        }
        skip(std::move(issue), how.counted, affected, plannedBytes);
        return false;
    }
}

TransferIssue TransferRecovery::buildIssue(const std::exception_ptr& error, Stage stage,
                                           std::optional<Stage> localStage, const std::string& source,
                                           const std::optional<std::string>& destination,
                                           std::int64_t affected) const
{
    auto [underlying, stagedAs] = unstaged(error);
    // The two flags say which end is remote: the source for a download, the destination for an
    // upload. A stage carried by the error wins over the one the caller passed.
    auto issue = TransferIssue::from(underlying, stagedAs.value_or(stage), source, destination,
                                     direction_ == Direction::download, direction_ == Direction::upload,
                                     clampedCount(affected));
    if (issue.domain == IssueDomain::posix) {
        // A stage the error carries was chosen where it happened and stays.
        if (localStage && !stagedAs) {
            issue.stage = *localStage;
        }
        // Only a download writes to a local destination, so only there can a local system error
        // mean that the destination has vanished.
        if (direction_ == Direction::download) {
            issue = issue.reclassifiedIfLocalDestinationVanished();
        }
    }
    return issue;
}

void TransferRecovery::mergeProbeFacts(TransferIssue& issue) const
{
    // The probe is asked only about refusals by the server, and its facts fill gaps without
    // replacing those the issue already has.
    if (probe_ && RemoteProbe::isServerRefusal(issue)) {
        mergeFacts(issue, probe_->facts(issue));
    }
}

TransferRecovery::Verdict TransferRecovery::ask(TransferIssue& issue, const std::exception_ptr& error,
                                                const Attempt& how, std::int64_t seenDecisions,
                                                std::int64_t affected, std::int64_t plannedBytes,
                                                const std::optional<SpaceCheck>& space)
{
    // Waits here while another task has its question open. The slot is held until the answer is
    // stored, or given back by the destructor when something throws.
    QuestionSlot slot(questions_);
    std::optional<FatalDecision> last;
    std::int64_t decided = 0;
    {
        // Read only once the slot is held: an answer given during the wait must be seen here, or
        // the same problem would be put to the user again.
        std::lock_guard lock(mutex_);
        last = state_.lastDecision;
        decided = state_.decisions;
    }
    if (last && seenDecisions < decided) {
        // The user answered another task's question after this run of the step began.
        if (*last == FatalDecision::abort) {
            throw CancellationError();
        }
        // Another task's skip also leads to a retry here, since it left out that task's item and
        // not this one. If the new run fails with no newer answer, this task asks for itself.
        return Verdict::retry;
    }
    // A fatal issue goes straight to the user. Any other has to be shown to come from a full disk
    // first.
    if (!issue.isFatal) {
        auto stats = measureRemoteSpace(error, space->directory);
        bool full = false;
        if (stats) {
            auto free = static_cast<std::int64_t>(stats->availableBlocks * stats->fragmentSize);
            if (free >= 0) {
                // With 500 bytes needed, 400 free is full and 500 free is not. When the need is
                // given as 0, only a disk with nothing free counts as full.
                full = space->bytes > 0 ? free < space->bytes : free == 0;
            }
            if (full) {
                issue.facts["remoteFreeBytes"] = std::to_string(free);
                issue.facts["remoteTotalBytes"] = std::to_string(cappedProduct(stats->blocks, stats->fragmentSize));
                // Marked fatal only now, with the numbers in its facts, so the question tells the
                // user how much room the server has.
                issue.isFatal = true;
            }
        }
        // Also the way out when the measurement gave nothing: without proof of a full disk the
        // failure stays an ordinary one. The slot goes back before the report, so the next task
        // need not wait for it.
        if (!full) {
            slot.release();
            skip(std::move(issue), how.counted, affected, plannedBytes);
            return Verdict::skipped;
        }
    }
    // Called with the slot held but not the mutex, so other tasks can go on counting and
    // registering paths while the user decides.
    FatalDecision decision = context_->resolveFatal(issue);
    {
        // The count and the answer change under one lock. A waiting task that sees the new count
        // therefore also sees the answer that belongs to it.
        std::lock_guard lock(mutex_);
        state_.decisions += 1;
        state_.lastDecision = decision;
    }
    switch (decision) {
    case FatalDecision::retry:
        token_.note("retrying after a blocking problem", LogLevel::notice, {{"path", how.source}});
        return Verdict::retry;
    case FatalDecision::skip: {
        auto copy = withNewID(issue);
        slot.release();
        skip(std::move(copy), how.counted, affected, plannedBytes);
        return Verdict::skipped;
    }
    case FatalDecision::abort:
        token_.note("stopped after a blocking problem", LogLevel::notice, {{"path", how.source}});
        // Leaves attempt() as a cancellation. Tasks still waiting for the slot find abort as the
        // last decision and throw the same error on their turn.
        throw CancellationError();
    }
    return Verdict::skipped;
}

void TransferRecovery::skip(TransferIssue issue, bool counted, std::int64_t affected, std::int64_t plannedBytes)
{
    // Steps that are not counted are reported all the same, but stay out of the totals that
    // reportConnectionLoss() subtracts.
    if (counted) {
        std::lock_guard lock(mutex_);
        state_.failedItems += affected;
        state_.failedBytes += plannedBytes;
    }
    // A blocking problem the user chose to skip no longer stops anything, so it is reported as an
    // ordinary issue.
    issue.isFatal = false;
    context_->report(issue);
}

bool TransferRecovery::isRemoteFailure(const std::exception_ptr& error) const
{
    // Only an upload writes to the server's disk. An error without an SFTP status gives an empty
    // optional, which equals no code, so local failures are ruled out here.
    return canMeasureRemoteSpace_ && direction_ == Direction::upload &&
           sftpStatus(error) == SFTPStatusCode::failure.rawValue;
}

std::optional<SFTPStatVFS> TransferRecovery::measureRemoteSpace(const std::exception_ptr& error,
                                                                const std::string& directory)
{
    if (!isRemoteFailure(error)) {
        return std::nullopt;
    }
    // The measurement is an extra: a request that throws, or a reply of another kind, gives no
    // value, and ask() then treats the disk as not full.
    try {
        auto reply = conn_->send(SFTPRequest::extended("statvfs@openssh.com", SFTPExtensionPayload::path(directory)));
        const auto* extended = reply.as<SFTPResponse::ExtendedReply>();
        if (!extended) {
            return std::nullopt;
        }
        auto stats = SFTPExtensionPayload::decodeStatVFS(extended->data);
        token_.note("free space after a write failure", LogLevel::notice,
                    {{"directory", directory},
                     {"available", std::to_string(cappedProduct(stats.availableBlocks, stats.fragmentSize))},
                     {"total", std::to_string(cappedProduct(stats.blocks, stats.fragmentSize))}});
        return stats;
    } catch (...) {
        return std::nullopt;
    }
}

void TransferRecovery::reportMinor(const std::exception_ptr& error, Stage stage, const std::string& source,
                                   const std::optional<std::string>& destination)
{
    // Testing continuesOnError() first also makes sure context_ is set for the report below.
    if (!continuesOnError() || isCancellation(error)) {
        std::rethrow_exception(error);
    }
    if (isConnectionLoss(error, *conn_)) {
        reportConnectionLoss(error, source, destination);
        std::rethrow_exception(error);
    }
    // Affects 0 items and leaves the failed totals alone, since the item itself still goes
    // through.
    auto issue = buildIssue(error, stage, std::nullopt, source, destination, 0);
    issue.isFatal = false;
    context_->report(issue);
}

bool TransferRecovery::allowsFallback(const std::exception_ptr& error) const
{
    // True in just the cases where attempt() would go on to build an issue; where it would
    // rethrow, trying another way makes no sense either.
    return continuesOnError() && !isCancellation(error) && !isTaskCancelled() && !isConnectionLoss(error, *conn_);
}

void TransferRecovery::reportConnectionLoss(const std::exception_ptr& error, const std::string& source,
                                            const std::optional<std::string>& destination) noexcept
{
    if (!continuesOnError()) {
        return;
    }
    {
        // Test and set share one lock, so of several tasks that lose the connection together only
        // the first reports it.
        std::lock_guard lock(mutex_);
        if (state_.connectionLossReported) {
            return;
        }
        state_.connectionLossReported = true;
    }
    try {
        // With 10 items in total, 4 done and 2 failed, 6 remain and 4 are reported as affected.
        // The lower bound of 1 keeps the issue from claiming that nothing was hit when the loss
        // comes after the last item.
        auto remaining = std::max<std::int64_t>(0, progress_.itemsTotal() - progress_.itemsDone());
        auto affected = std::max<std::int64_t>(1, remaining - failedItems());
        auto identity = connectionLossIdentity(error, *conn_);
        TransferIssue issue(source, destination, direction_ == Direction::download, direction_ == Direction::upload,
                            Stage::remote, identity.domain, identity.code, identity.message, true,
                            clampedCount(affected), WallClock::now(), identity.facts, std::nullopt);
        context_->report(issue);
    } catch (...) {
        // Reporting never fails the transfer; the error it reports ends it anyway.
    }
}

void TransferRecovery::reportLeftoverTemporaryFolder(const std::exception_ptr& error, const std::string& folder,
                                                     const std::optional<std::string>& destination)
{
    if (!continuesOnError() || isCancellation(error) || isConnectionLoss(error, *conn_)) {
        std::rethrow_exception(error);
    }
    // Forgotten because it is reported right here; otherwise reportRemainingHidden() would name
    // the folder a second time. When the error is rethrown above, the entry stays and that later
    // report covers it.
    goneHidden(folder);
    // The message is that of the real error under any stage wrapper, while the domain and code
    // mark the issue as a leftover folder.
    auto identity = TransferIssue::identity(unstaged(error).first);
    TransferIssue issue(folder, destination, true, true, Stage::remote, IssueDomain::sorvel,
                        static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover), identity.message, false,
                        0, WallClock::now(), {}, std::nullopt);
    context_->report(issue);
}

void TransferRecovery::madeHidden(const std::string& path, const std::string& forItem)
{
    std::lock_guard lock(mutex_);
    // A path entered again takes the new item in place of the old one.
    hidden_[path] = forItem;
}

void TransferRecovery::goneHidden(const std::string& path)
{
    std::lock_guard lock(mutex_);
    hidden_.erase(path);
}

std::map<std::string, std::string> TransferRecovery::remainingHidden() const
{
    std::lock_guard lock(mutex_);
    return hidden_;
}

void TransferRecovery::removeParked(const std::string& parked, const std::string& item,
                                    const std::optional<SFTPAttributes>& existing, std::int64_t concurrency)
{
    try {
        RemoteTree::removeTree(*conn_, parked, existing, concurrency, SorvelLogger::shared());
        // Reached only when the whole tree is gone. Any throw skips it, which is what keeps the
        // parked item registered for the final report.
        goneHidden(parked);
    } catch (...) {
        if (isCancellation(std::current_exception())) {
            throw;
        }
        // Only logged, even for a lost connection: the replacement already stands, so the old copy
        // must not fail the item.
        token_.note("replaced item not removed", LogLevel::warning,
                    {{"path", item}, {"parked", parked}, {"error", errorText(std::current_exception())}});
    }
}

std::shared_ptr<SentBytes> TransferRecovery::madeUnfinished(const std::string& path,
                                                            const std::string& source, std::int64_t fullSize)
{
    auto sent = std::make_shared<SentBytes>();
    std::lock_guard lock(mutex_);
    // The register and the caller share the record, so what the attempt adds to it later is seen
    // by the final report. A second call for the same path starts a fresh record, and bytes of the
    // earlier attempt do not count for the new file.
    unfinished_[path] = {source, fullSize, sent};
    return sent;
}

void TransferRecovery::goneUnfinished(const std::string& path)
{
    {
        // The lock ends with this block, so the store is not called while the mutex is held.
        std::lock_guard lock(mutex_);
        unfinished_.erase(path);
    }
    // A whole file now stands where an earlier upload left one short.
    if (unfinishedStore_) {
        unfinishedStore_->forget(path);
    }
}

void TransferRecovery::mayStand(const std::string& path, std::chrono::steady_clock::duration unanswered)
{
    std::lock_guard lock(mutex_);
    mayStand_[path] = unanswered;
}

void TransferRecovery::reportRemainingHidden() noexcept
{
    std::map<std::string, std::string> left;
    std::map<std::string, Unfinished> short_;
    std::map<std::string, std::chrono::steady_clock::duration> unanswered;
    {
        // Swapping empties the registers in one step, so a second call reports nothing twice. The
        // loops below work on local copies without the lock; the mutex is not recursive, and a
        // report that led back into this object would otherwise block itself.
        std::lock_guard lock(mutex_);
        left.swap(hidden_);
        short_.swap(unfinished_);
        unanswered.swap(mayStand_);
    }
    for (const auto& [path, since] : unanswered) {
        // A replacement's item under its working name is named by the note of that name.
        if (platform::serverWorkingKindOf(RemotePath::lastComponent(path))) {
            continue;
        }
        // Each entry has its own try, so one report that throws does not keep the remaining
        // entries from being named.
        try {
            token_.note("item may stand on the server", LogLevel::warning, {{"path", path}});
            if (context_) {
                context_->report(core::LateWrites::issue(path, since, true));
            }
        } catch (...) {
            // Reporting never fails the transfer; the next listing of the folder shows the item if it came.
        }
    }
    for (const auto& [path, file] : short_) {
        // One written under a working name is a replacement's new copy on its way in, which the engine
        // that chose the name removes or names itself: no file left short under its own name.
        if (platform::serverWorkingKindOf(RemotePath::lastComponent(path))) {
            continue;
        }
        try {
            // Read once, so the stored cut and the reported issue carry the same time.
            const auto date = WallClock::now();
            const UnfinishedUploads::Cut cut{
                file.sent->acknowledgedBytes(),
                std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count(),
                file.source, file.fullSize, file.sent->samples()};
            // Stored before the issue is reported and even without a context, so the record does
            // not depend on anyone taking issues. goneUnfinished() removes it again once the file
            // is whole or gone.
            if (unfinishedStore_) {
                unfinishedStore_->note(path, file.fullSize, cut);
            }
            // Taken from the cut and not read again from the record, so the log, the message and
            // the stored cut agree: 300 acknowledged of 1000 reads as "at least 300 of its 1000
            // bytes" in the message.
            const auto soFar = std::to_string(cut.acknowledged);
            const auto size = std::to_string(file.fullSize);
            token_.note("unfinished item left on the server", LogLevel::warning,
                        {{"path", path}, {"bytes", soFar}, {"size", size}});
            if (!context_) {
                continue;
            }
            TransferIssue issue(
                path, path, true, true, Stage::writeDestination, IssueDomain::sorvel,
                static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover),
                // The bytes the server acknowledged: writes it took without answering
                // before the end may have added more.
                "an unfinished item is left under its own name on the server, with at least " + soFar +
                    " of its " + size + " bytes",
                false, 0, date, UnfinishedUploads::facts(cut), std::nullopt);
            context_->report(issue);
        } catch (...) {
            // Reporting never fails the transfer; the next listing of the folder offers the item anyway.
        }
    }
    for (const auto& [path, item] : left) {
        try {
            const auto kind = platform::serverWorkingKindOf(RemotePath::lastComponent(path));
            // A name that is no known working name gives an empty kind, which does not equal
            // parked, so it is reported as an unfinished item. The stage and the text below both
            // hang on this flag and have to change together.
            const bool parked = kind == platform::ServerWorkingKind::parked;
            token_.note("hidden item left on the server", LogLevel::warning, {{"path", path}, {"item", item}});
            if (!context_) {
                continue;
            }
            TransferIssue issue(path, item, true, true, parked ? Stage::replaceExisting : Stage::writeDestination,
                                IssueDomain::sorvel, static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover),
                                parked ? "the replaced item waits under a hidden name on the server"
                                       : "an unfinished item is left under a hidden name on the server",
                                false, 0, WallClock::now(), {}, std::nullopt);
            context_->report(issue);
        } catch (...) {
            // Reporting never fails the transfer; the next listing of the folder finds the item anyway.
        }
    }
}

void TransferRecovery::leaveOutConflict(const std::string& source, const std::string& destination,
                                         Affected affected, Affected plannedBytes, bool counted)
{
    Attempt how;
    how.stage = Stage::replaceExisting;
    how.source = source;
    how.destination = destination;
    how.affected = std::move(affected);
    how.plannedBytes = std::move(plannedBytes);
    how.counted = counted;
    // The step does nothing but throw, which sends the conflict through the same cancellation
    // checks, counting and reporting as a real failure. The result is dropped because this step
    // cannot succeed.
    attempt(how, [&] { throw SorvelError::alreadyExists(RemotePath::lastComponent(destination)); });
}

std::int64_t TransferRecovery::failedItems() const
{
    std::lock_guard lock(mutex_);
    // Holds only items of steps marked as counted, added when they were left out.
    return state_.failedItems;
}

std::int64_t TransferRecovery::failedBytes() const
{
    std::lock_guard lock(mutex_);
    return state_.failedBytes;
}

std::int64_t TransferRecovery::decisions() const
{
    std::lock_guard lock(mutex_);
    // Goes up by one for each answer from resolveFatal(). A task that follows another's answer
    // does not raise it.
    return state_.decisions;
}

bool TransferRecovery::isConnectionLoss(const std::exception_ptr& error, const SFTPConnection& conn)
{
    return ConnectionLoss::isConnectionLoss(error, conn);
}

ErrorIdentity TransferRecovery::connectionLossIdentity(const std::exception_ptr& error, const SFTPConnection& conn)
{
    return ConnectionLoss::identity(error, conn);
}

} // namespace sorvel::sftp
