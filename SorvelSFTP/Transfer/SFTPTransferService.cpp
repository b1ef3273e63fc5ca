/*
 * Runs uploads to a server folder and downloads from it over one SFTP connection. Both directions
 * enter through runTransfer, which builds the reporter and recovery inside a logged action, calls
 * the perform step and sorts out the errors. An upload is scanned, planned, given a strategy and
 * then sent by tar pipe or by SFTPUploader; a download is scanned, has its name conflicts settled
 * and goes to SFTPDownloader. The perform step, the recovery and the up- or downloader share one
 * outcome and one reporter, from which the final report is put together. The lock-guarded state
 * carries the last decision from one upload to the next.
 */
#include "SorvelSFTP/Transfer/SFTPTransferService.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>

#include <dirent.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/SFTPDownloader.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/LocalScanner.h"
#include "SorvelSFTP/Upload/SFTPUploader.h"
#include "SorvelSFTP/Upload/UploadPlan.h"

namespace sorvel::sftp {

namespace {

constexpr double byteUpdateInterval = 0.02;
constexpr const char* statVFSExtension = "statvfs@openssh.com";
constexpr const char* posixRenameExtension = "posix-rename@openssh.com";

// Seconds on the uptime clock as a double. The callers here only subtract two such values, so the
// clock's starting point does not matter.
double uptimeSeconds()
{
    return std::chrono::duration<double>(UptimeClock::now().time_since_epoch()).count();
}

// The rule both entries apply to an error of their work: a lost connection is reported once (naming the
// first source and the destination folder), and a cancelled transfer always ends as cancelled.
[[noreturn]] void rethrowByErrorRule(const std::exception_ptr& error, TransferRecovery& recovery,
                                     const std::string& source, const std::string& destination)
{
    // Throwing the stored error again is how its type is tested. A CancellationError leaves from
    // here unchanged, even when the task's own cancel flag is not set; anything else is swallowed
    // and judged by the checks below.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    // The cancel flag is tested first, so a connection that drops during a cancel is not reported
    // as a loss.
    if (!isTaskCancelled() && TransferRecovery::isConnectionLoss(error, recovery.conn())) {
        recovery.reportConnectionLoss(error, source, destination);
    }
    // Read a second time because a cancel may have arrived since the check above. An error that
    // already counts as a cancellation keeps its own type; any other is replaced by
    // CancellationError, so the caller sees a cancel and not its side effects.
    if (isTaskCancelled()) {
        if (isCancellation(error)) {
            std::rethrow_exception(error);
        }
        throw CancellationError();
    }
    std::rethrow_exception(error);
}

// The names in a local folder; none when it cannot be read.
std::optional<std::set<std::string>> localNames(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // No value means the folder could not be opened, which differs from an empty set for an
        // empty folder. keepBothName takes another path for each.
        return std::nullopt;
    }
    std::set<std::string> names;
    while (auto* entry = ::readdir(dir)) {
        // The name is copied at once, because the next readdir call may overwrite the entry it
        // points into.
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(std::move(name));
        }
    }
    ::closedir(dir);
    return names;
}

// A free name for a keep-both item. A folder that cannot be listed is asked name by name; the run
// creates the item without replacing, so a name taken meanwhile fails rather than being reused.
std::string keepBothName(const std::string& folder, const std::string& name, const std::set<std::string>& taken,
                         bool nameExists)
{
    auto names = localNames(folder);
    // Starts from the names already planned in this download. Those files may not be on disk yet,
    // so a folder listing alone would offer their names again.
    std::set<std::string> existing = taken;
    if (names) {
        existing.insert(names->begin(), names->end());
        return RemotePath::uniqueName(name, existing);
    }
    // Without a listing, the caller's knowledge is all there is. When nameExists is false, the
    // conflict came from `taken`, which already holds the name, so either way the first candidate
    // is a new name.
    if (nameExists) {
        existing.insert(name);
    }
    // Ends at the first candidate with nothing at its local path. Each candidate that is found on
    // disk joins the set, so uniqueName moves on to another one in the next round.
    for (;;) {
        auto candidate = RemotePath::uniqueName(name, existing);
        if (!SFTPDownloader::localKind(SFTPDownloader::joinLocal(folder, candidate))) {
            return candidate;
        }
        existing.insert(candidate);
    }
}

} // namespace

// The probe is built from client_ and not from the `client` parameter, which has been moved from
// by then. This relies on client_ being declared before probe_ in the class, since members are
// initialised in declaration order.
SFTPTransferService::SFTPTransferService(std::shared_ptr<SFTPClient> client, std::shared_ptr<SSHChannelOpening> opener,
                                         TransferSettings settings, TransferCostModel costModel)
    : client_(std::move(client)), opener_(std::move(opener)), settings_(settings), costModel_(costModel),
      probe_(std::make_shared<RemoteProbe>(client_->connection(), client_->supports(statVFSExtension)))
{
    client_->connection()->limiter().setLimit(settings_.maxInFlight);
}

// Returns a copy made under the lock, so the caller can keep it while another upload stores a new
// decision.
std::optional<StrategyDecision> SFTPTransferService::lastDecision() const
{
    return state_.withLock([](const State& state) { return state.lastDecision; });
}

// Wraps the work in two layers. The inner one, inside the logged action, applies the error rule
// while the recovery still exists; the outer one converts whatever leaves the action to the shared
// error type. The logged action therefore sees the error before its conversion.
template <typename Work>
TransferReport SFTPTransferService::runTransfer(const std::string& action, const LogParams& params,
                                                TransferRecovery::Direction direction, const std::string& destination,
                                                const std::vector<TransferItem>& items,
                                                const ProgressHandler& progress, Work&& work)
{
    auto context = TransferContext::current();
    try {
        return withLoggedAction(action, LogCategory::transfer, params, SorvelLogger::shared(), [&](ActionToken& token) {
            // A transfer may run without a context; the reporter then gets a null control.
            ProgressReporter reporter(progress, context ? context->control() : nullptr, byteUpdateInterval);
            // Only an upload writes on the server, so only an upload measures its free space.
            const bool measures =
                direction == TransferRecovery::Direction::upload && client_->supports(statVFSExtension);
            TransferRecovery recovery(context, direction, client_->connection(), reporter, token, measures, probe_);
            recovery.keepUnfinishedIn(unfinished_);
            // The first item's source stands for the whole transfer in a connection-loss report.
            // An empty item list gives an empty string, because front() on an empty vector is
            // undefined.
            const auto source = items.empty() ? std::string() : items.front().sourcePath;
            try {
                auto report = work(reporter, recovery, token);
                recovery.reportRemainingHidden();
                return report;
            } catch (...) {
                // What a failure or a lost connection left on the server is named before the error.
                recovery.reportRemainingHidden();
                rethrowByErrorRule(std::current_exception(), recovery, source, destination);
            }
        });
    } catch (...) {
        std::rethrow_exception(sorvelError(std::current_exception()));
    }
}

TransferReport SFTPTransferService::upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                                           const ProgressHandler& progress)
{
    // No strategy means that the cost model chooses.
    return upload(items, remoteDirectory, std::nullopt, progress);
}

TransferReport SFTPTransferService::upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                                           std::optional<TransferStrategyKind> strategy,
                                           const ProgressHandler& progress)
{
    auto context = TransferContext::current();
    LogParams params{{"destination", remoteDirectory},
                     {"items", std::to_string(items.size())},
                     {"forced", strategy ? std::string(rawValue(*strategy)) : "auto"},
                     {"continueOnError", context && context->continueOnError() ? "true" : "false"}};
    return runTransfer("transfer.upload", params, TransferRecovery::Direction::upload, remoteDirectory, items,
                       progress, [&](ProgressReporter& reporter, TransferRecovery& recovery, ActionToken& token) {
                           return performUpload(items, remoteDirectory, strategy, reporter, recovery, token);
                       });
}

// Goes from the service-wide reasons to the paths of this plan and returns the first reason it
// meets. The tar pipe takes the plan as a whole, so one ineligible path, even deep inside a
// scanned folder, rules it out for all items.
std::optional<std::string> SFTPTransferService::tarBlocker(const UploadPlan& plan) const
{
    if (!opener_) {
        return "no exec channel available";
    }
    // A reason found by an earlier upload is reused here, so later uploads do not try the pipe
    // again.
    if (auto reason = tarUnavailability()) {
        return "cached: " + reason->description();
    }
    if (!TarPipe::isEligible(plan.destination)) {
        return "destination path contains a newline or NUL";
    }
    for (const auto& item : plan.items) {
        if (!TarPipe::isEligible(item.remotePath)) {
            return "a path contains a newline or NUL";
        }
        for (const auto& entry : item.scanned.entries) {
            if (!TarPipe::isEligible(entry.subPath)) {
                return "a path contains a newline or NUL";
            }
        }
    }
    return std::nullopt;
}

// Scans the local items, looks up what stands at the destination, checks that the destination is a
// folder, and only then makes the plan. The reporter gets its totals last, since they come from
// the plan and not from the raw scan.
UploadPlan SFTPTransferService::planUpload(const std::vector<TransferItem>& items, const std::string& destination,
                                          std::optional<TransferStrategyKind> forced, ProgressReporter& reporter,
                                          TransferRecovery& recovery, ActionToken& token,
                                          std::vector<std::string>& notes, double& rttSample)
{
    const auto& conn = client_->connection();
    reporter.setPhase(TransferPhase::scanning);
    auto scan = LocalScanner::scan(items, destination, &recovery);
    if (!scan.skipped.empty()) {
        token.note("skipped special files", LogLevel::notice,
                   {{"count", std::to_string(scan.skipped.size())}, {"first", scan.skipped.front()}});
    }
    token.note("scan complete", LogLevel::info,
               {{"entries", std::to_string(scan.totalEntries())}, {"bytes", std::to_string(scan.totalBytes())}});
    reporter.setPhase(TransferPhase::planning);

    // The stat of the destination goes out beside the lookups; its reply alone times the round trip. A
    // stat, not an lstat: a link to a folder is a fine destination.
    const double planningStart = uptimeSeconds();
    // Shared between this function and the reply callback. If a look-up throws, this function is
    // left while the stat may still be under way, and the callback must then still have a valid
    // place to store the time.
    auto statArrived = std::make_shared<std::atomic<double>>(0.0);
    auto timeStat = [statArrived](const SFTPOutcome&) { statArrived->store(uptimeSeconds()); };
    SFTPResponse statReply;
    ExistingMap existing;
    // Forced sequential keeps to one request at a time: the stat is awaited before the look-ups
    // start, and these run with a width of 1.
    if (forced == TransferStrategyKind::sequential) {
        statReply = conn->start(SFTPRequest::stat(destination), timeStat)->takeValue();
        existing = lookupExisting(*conn, scan, destination, 1);
    } else {
        auto stat = conn->start(SFTPRequest::stat(destination), timeStat);
        // At least 2 is passed even when the settings allow 1 in flight; a setting of 64 is passed
        // as it is.
        existing = lookupExisting(*conn, scan, destination, std::max(2, settings_.maxInFlight));
        statReply = stat->takeValue();
    }
    // With a start at 100.00 and a reply at 100.08 the sample is 0.08 seconds. The arrival time is
    // taken in the callback, because takeValue is called only after the look-ups and would count
    // their time too. If no time was stored, 0.0 minus the start is negative and becomes 0.
    rttSample = std::max(0.0, statArrived->load() - planningStart);
    client_->recordRTT(rttSample);
    // Attributes prove that the path exists, so only its kind is left to check. A status reply is
    // split into a missing folder and any other failure, such as a refused permission, which keeps
    // the server's own status.
    if (const auto* attrs = statReply.as<SFTPResponse::Attrs>()) {
        if (!attrs->attrs.isDirectory()) {
            throw SorvelError::notADirectory(destination);
        }
    } else if (statReply.statusCode() == SFTPStatusCode::noSuchFile) {
        throw SorvelError::notFound(destination);
    } else {
        throw SFTPConnection::error(statReply, destination);
    }
    auto plan = makePlan(*conn, scan, destination, existing, notes, token, recovery);
    reporter.setTotals(plan.totalBytes(), plan.totalEntries());
    return plan;
}

// The cost model is asked even when a strategy is forced, so the decision's other fields are
// filled in; a forced strategy then replaces just the strategy and the reason.
StrategyDecision SFTPTransferService::chooseStrategy(const UploadPlan& plan, double rtt,
                                                     std::optional<TransferStrategyKind> forced, ActionToken& token)
{
    const auto blocker = tarBlocker(plan);
    // The last argument tells the model whether the tar pipe is possible for this plan.
    auto decision = costModel_.choose(plan.totalEntries(), plan.totalBytes(), rtt, settings_, !blocker);
    if (forced) {
        // A forced tar pipe that is blocked goes by parallel SFTP instead of failing, and the
        // reason names the blocker. Other forced strategies are taken as they are.
        if (*forced == TransferStrategyKind::tarPipe && blocker) {
            decision.strategy = TransferStrategyKind::parallel;
            decision.reason = "forced tar pipe not possible: " + *blocker;
        } else {
            decision.strategy = *forced;
            decision.reason = "forced " + std::string(rawValue(*forced));
        }
    } else if (blocker && decision.strategy == TransferStrategyKind::parallel &&
               settings_.tarMode != TarPipeMode::never) {
        // Adds the blocker to the model's reason, for example " (no exec channel available)". With
        // tarMode never, the pipe was not wanted, so the blocker explains nothing and is left out.
        decision.reason += " (" + *blocker + ")";
    }
    // Stored after the forced choice is applied. A later fallback from tar pipe to parallel
    // changes only performUpload's local strategy, so lastDecision can differ from the strategy in
    // the report.
    state_.withLock([&](State& state) { state.lastDecision = decision; });
    auto params = decision.logParams();
    params["maxInFlight"] = std::to_string(settings_.maxInFlight);
    params["tarThreshold"] = std::to_string(settings_.tarThreshold);
    params["tarMode"] = std::string(rawValue(settings_.tarMode));
    params["destination"] = plan.destination;
    params["chunk"] = std::to_string(client_->limits().writeChunkSize());
    token.note("strategy decision", LogLevel::info, params);
    return decision;
}

// Plans, chooses and sends, then builds the report. The tar pipe and the SFTP uploader fill the
// same outcome and recovery, so the report is put together the same way whichever of them ran.
TransferReport SFTPTransferService::performUpload(const std::vector<TransferItem>& items,
                                                  const std::string& destination,
                                                  std::optional<TransferStrategyKind> forced,
                                                  ProgressReporter& reporter, TransferRecovery& recovery,
                                                  ActionToken& token)
{
    const double start = uptimeSeconds();
    const auto& conn = client_->connection();
    // The limiter belongs to the connection, which others can reach, so a limit set there since
    // construction is replaced by the settings' one.
    conn->limiter().setLimit(settings_.maxInFlight);
    TransferOutcome outcome;
    std::vector<std::string> notes;
    double sample = 0;
    auto plan = planUpload(items, destination, forced, reporter, recovery, token, notes, sample);
    // planUpload has just recorded its sample with the client. The client's value comes first, and
    // the raw sample serves only when the client has none.
    const double rtt = client_->lastRTT().value_or(sample);
    const auto decision = chooseStrategy(plan, rtt, forced, token);
    if (decision.strategy == TransferStrategyKind::local) {
        // No remote transfer goes by the local strategy; nothing was written yet.
        throw SorvelError::unsupported("upload by the local strategy");
    }
    reporter.setPhase(TransferPhase::transferring, decision.strategy);

    // A separate copy, because a fallback below changes what is used while the decision stays as
    // it was chosen.
    auto strategy = decision.strategy;
    if (strategy == TransferStrategyKind::tarPipe && !uploadByTarPipe(plan, rtt, reporter, recovery, token, outcome, notes)) {
        // The plan goes by parallel SFTP where the tar pipe does not run.
        strategy = TransferStrategyKind::parallel;
    }
    // Reached for sequential, for parallel and for a tar pipe that handed the plan back. The
    // uploader's second field tells it which of the two SFTP ways to go.
    if (strategy != TransferStrategyKind::tarPipe) {
        SFTPUploader uploader{conn,
                              strategy == TransferStrategyKind::parallel,
                              settings_.maxInFlight,
                              client_->limits().writeChunkSize(),
                              client_->limits().maxOpenHandles,
                              reporter,
                              token,
                              recovery,
                              outcome,
                              client_->supports(posixRenameExtension)};
        uploader.run(plan);
    }

    reporter.setPhase(TransferPhase::done);
    // Counts from before the scan, so it includes planning and a tar attempt that fell back.
    const double duration = uptimeSeconds() - start;
    const auto done = reporter.snapshot();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", duration);
    token.note("upload complete", LogLevel::info,
               {{"strategy", std::string(rawValue(strategy))},
                {"bytes", std::to_string(done.bytesDone)},
                {"items", std::to_string(done.itemsDone)},
                {"duration_s", seconds},
                {"highWater", std::to_string(client_->inFlightHighWaterMark())},
                {"failedItems", std::to_string(recovery.failedItems())}});

    TransferReport report;
    report.strategy = strategy;
    // Planned totals less what the recovery counted as failed: a plan of 10 entries with 2 failed
    // reports 8.
    report.bytes = plan.totalBytes() - recovery.failedBytes();
    report.items = plan.totalEntries() - recovery.failedItems();
    report.duration = duration;
    for (const auto& item : plan.items) {
        // A folder merged into an existing one was not created by this upload, so it is left out.
        // The outcome must also hold the path, which keeps out items that were planned but did not
        // get there.
        if (!item.mergesIntoExistingDirectory() && outcome.contains(item.remotePath)) {
            report.createdTopLevelPaths.push_back(item.remotePath);
        }
    }
    report.notes = std::move(notes);
    return report;
}

TransferReport SFTPTransferService::download(const std::vector<TransferItem>& items, const std::string& localDirectory,
                                             const ProgressHandler& progress)
{
    auto context = TransferContext::current();
    LogParams params{{"destination", localDirectory},
                     {"items", std::to_string(items.size())},
                     {"continueOnError", context && context->continueOnError() ? "true" : "false"}};
    return runTransfer("transfer.download", params, TransferRecovery::Direction::download, localDirectory, items,
                       progress, [&](ProgressReporter& reporter, TransferRecovery& recovery, ActionToken& token) {
                           return performDownload(items, localDirectory, reporter, recovery, token);
                       });
}

// Scans the remote items, settles each top-level name against the local folder and against the
// names planned before it, then downloads what is left. Conflicts are settled for all items before
// the downloader starts, so the totals are known beforehand.
TransferReport SFTPTransferService::performDownload(const std::vector<TransferItem>& items,
                                                    const std::string& localDirectory, ProgressReporter& reporter,
                                                    TransferRecovery& recovery, ActionToken& token)
{
    const double start = uptimeSeconds();
    TransferOutcome outcome;
    const auto& conn = client_->connection();

    reporter.setPhase(TransferPhase::scanning, TransferStrategyKind::sequential);
    auto scanned = SFTPDownloader::scan(items, *conn, localDirectory, recovery);
    reporter.setPhase(TransferPhase::planning);
    if (SFTPDownloader::localKind(localDirectory) != FileKind::directory) {
        throw SorvelError::notADirectory(localDirectory);
    }

    std::vector<SFTPDownloader::RemoteItem> plan;
    std::set<std::string> taken;
    std::vector<std::string> notes;
    for (auto& item : scanned) {
        // A copy, because keep-both gives it a new value while the item keeps the name it was
        // asked for.
        auto name = item.item.destinationName;
        // The result is not used, so a rejected name can show itself only as an exception, which
        // ends the whole download and not just this item.
        FileNameValidator::validate(name);
        item.existing = SFTPDownloader::localKind(item.localPath);
        // True when an earlier item of this download has the same name. The disk cannot show this
        // yet, as nothing has been downloaded.
        const bool takenHere = taken.contains(name);
        if (item.existing || takenHere) {
            switch (item.item.resolution) {
            case ConflictResolution::skip:
                token.note("skipping existing destination", LogLevel::info, {{"name", name}});
                notes.push_back(L("Skipped “%@” (already exists).", name));
                // Continues the loop, not the switch: the item stays out of the plan, the totals
                // and the taken names, and appears only in the notes.
                continue;
            case ConflictResolution::keepBoth:
                name = keepBothName(localDirectory, name, taken, item.existing.has_value());
                item.localName = name;
                item.localPath = SFTPDownloader::joinLocal(localDirectory, name);
                // The new name is free, so there is nothing to replace or merge into. The old kind
                // would describe the file under the former name.
                item.existing.reset();
                break;
            case ConflictResolution::replace:
            case ConflictResolution::merge:
                // An entry that was on disk before is fine for replace and merge: the item goes on
                // with `existing` still set. Only a name claimed by an earlier item leaves it out.
                if (takenHere) {
                    // A second item for one name would replace or merge into the first one.
                    recovery.leaveOutConflict(item.item.sourcePath, item.localPath);
                    continue;
                }
                break;
            }
        }
        // Inserts the final name, so a name made up by keep-both is also closed to later items.
        taken.insert(name);
        plan.push_back(std::move(item));
    }

    std::int64_t plannedBytes = 0;
    std::int64_t plannedEntries = 0;
    for (const auto& item : plan) {
        plannedBytes += item.bytes();
        // The item itself plus its children: a folder with 3 scanned children counts as 4 entries,
        // a single file as 1.
        plannedEntries += 1 + static_cast<std::int64_t>(item.children.size());
    }
    reporter.setTotals(plannedBytes, plannedEntries);
    token.note("download plan", LogLevel::info,
               {{"entries", std::to_string(plannedEntries)},
                {"bytes", std::to_string(plannedBytes)},
                {"strategy", "sequential"}});
    reporter.setPhase(TransferPhase::transferring, TransferStrategyKind::sequential);

    const auto& limits = client_->limits();
    // The read size follows the server's limit only when the server sent one and it is not 0, and
    // it is capped at maximumChunk. Otherwise defaultChunk is used, since a length of 0 would read
    // nothing.
    SFTPDownloader downloader{conn,
                              limits.fromServer && limits.maxReadLength != 0
                                  ? std::min<std::int64_t>(limits.maxReadLength, SFTPLimits::maximumChunk)
                                  : SFTPLimits::defaultChunk,
                              8,
                              reporter,
                              token,
                              recovery,
                              outcome};
    downloader.run(localDirectory, plan);

    reporter.setPhase(TransferPhase::finalizing);
    reporter.setPhase(TransferPhase::done);

    TransferReport report;
    report.strategy = TransferStrategyKind::sequential;
    report.bytes = plannedBytes - recovery.failedBytes();
    report.items = plannedEntries - recovery.failedItems();
    for (const auto& item : plan) {
        // Merging into a folder that was there before creates no top-level path. A replaced item
        // is still listed, provided the outcome holds its local path.
        if (item.existing == FileKind::directory && item.item.resolution == ConflictResolution::merge) {
            continue;
        }
        if (outcome.contains(item.localPath)) {
            report.createdTopLevelPaths.push_back(item.localPath);
        }
    }
    report.notes = std::move(notes);
    report.duration = uptimeSeconds() - start;
    return report;
}

} // namespace sorvel::sftp
