/*
 * Deletes a remote tree from a listing made beforehand, and stops or goes on after a failure as
 * the transfer context says. `prepare` walks the tree and sets aside the folders it could not
 * list; `run` gives those up first, then sends the removals through a window of unanswered
 * requests. A failed removal goes through `absorb`, which rethrows it or records the entry as kept
 * along with its ancestors, and later folder levels read that record to skip folders that cannot
 * be empty. Counts and kept folders share one mutex, and errors leaving either step pass through
 * `thrownError`.
 */
#include "SorvelSFTP/Removal/RemoteRemoval.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Probe/RemoteProbe.h"
#include "SorvelSFTP/Removal/ConnectionLoss.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel::sftp {

namespace {

// Asks without throwing, so that code already handling an error can tell whether the task was
// stopped meanwhile.
bool taskCancelled()
{
    return currentStopToken().stop_requested();
}

} // namespace

std::int64_t RemoteRemoval::Tree::entryCount() const
{
    // An item that could not itself be listed is in `unlisted` with an empty relPath, and the
    // leading 1 already covers it. Five entries and one unlisted folder "a" make 7; an unlisted
    // item alone makes 1.
    auto below = std::count_if(unlisted.begin(), unlisted.end(),
                               [](const UnlistedFolder& folder) { return !folder.relPath.empty(); });
    return 1 + static_cast<std::int64_t>(entries.size()) + below;
}

RemoteRemoval::RemoteRemoval(std::shared_ptr<SFTPConnection> connection, std::int64_t concurrency,
                             std::shared_ptr<TransferContext> context, ActionToken& token,
                             std::shared_ptr<RemoteProbe> probe)
    : connection_(std::move(connection)), concurrency_(concurrency), context_(std::move(context)), token_(token),
      probe_(std::move(probe))
{
}

bool RemoteRemoval::continuesOnError() const
{
    return context_ && context_->continueOnError();
}

RemoteRemoval::Tree RemoteRemoval::prepare(const std::string& path, const FoundHandler& found)
{
    try {
        Tree tree;
        tree.path = path;
        tree.attrs = connection_->lstat(path);
        if (found) {
            found(1);
        }
        if (!tree.attrs.isDirectory()) {
            return tree;
        }
        Collector<UnlistedFolder> unlisted;
        RemoteTree::ListingFailure onListingFailure;
        // The handler stays empty unless the context goes on after errors, so folders are set
        // aside as unlisted in that mode alone.
        if (continuesOnError()) {
            onListingFailure = [&](const std::string& folder, const std::exception_ptr& error) {
                // A stopped task or a lost session says nothing about this one folder, so it ends
                // the walk instead of marking the folder as unlisted.
                if (taskCancelled() || ConnectionLoss::isConnectionLoss(error, *connection_)) {
                    std::rethrow_exception(error);
                }
                std::string relPath = RemoteTree::relativePath(path, folder);
                unlisted.append(UnlistedFolder{folder, relPath, error, TransferIssue::identity(error)});
            };
        }
        tree.entries = RemoteTree::walk(*connection_, path, concurrency_, onListingFailure, [&](std::int64_t n) {
            {
                // `n` leaves out the item itself, hence the 1 added. The count is stored because a
                // session lost during the walk is reported before any entry count exists, and
                // `reportConnectionLoss` then falls back on it.
                std::lock_guard lock(mutex_);
                state_.found = n + 1;
            }
            if (found) {
                found(n + 1);
            }
        });
        tree.unlisted = unlisted.snapshot();
        // Puts the failures in a fixed order, which is also the order in which `run` reports them.
        std::sort(tree.unlisted.begin(), tree.unlisted.end(), [](const auto& a, const auto& b) {
            return RemoteTree::sortKey(a.relPath) < RemoteTree::sortKey(b.relPath);
        });
        token_.note("listed for deletion", LogLevel::info,
                    {{"entries", std::to_string(tree.entryCount())}, {"unlisted", std::to_string(tree.unlisted.size())}});
        return tree;
    } catch (...) {
        auto error = std::current_exception();
        // A loss met during the walk is reported here, as `absorb` handles removals only. The
        // original error is used for the report, before `thrownError` may replace it.
        if (!isCancellation(error) && !taskCancelled() && ConnectionLoss::isConnectionLoss(error, *connection_)) {
            reportConnectionLoss(error, path);
        }
        std::rethrow_exception(thrownError(error));
    }
}

RemovalOutcome RemoteRemoval::run(const Tree& tree, const DeletedHandler& deleted)
{
    try {
        std::string display = RemotePath::lastComponent(tree.path);
        {
            std::lock_guard lock(mutex_);
            state_.entryCount = tree.entryCount();
        }
        // An empty relPath means the item's own listing failed. Nothing below it is known, so it
        // is given up as a single kept entry and no removal is sent.
        auto itemUnlisted = std::find_if(tree.unlisted.begin(), tree.unlisted.end(),
                                         [](const UnlistedFolder& folder) { return folder.relPath.empty(); });
        if (itemUnlisted != tree.unlisted.end()) {
            giveUp(*itemUnlisted);
            return outcome(tree);
        }
        // Done before any removal, so that the ancestors of these folders are already marked as
        // kept when their levels come up. With a context that stops on errors, the first one
        // throws while the tree is still untouched.
        for (const auto& folder : tree.unlisted) {
            giveUp(folder);
        }
        if (tree.attrs.isDirectory()) {
            std::vector<RemoteEntry> files;
            // Ordered by `std::greater`, so the deepest level comes first: folders at depth 3 are
            // removed before those at depth 2. RMDIR needs an empty folder, and going from the
            // deepest level up ensures that a folder's subfolders have been dealt with before it.
            std::map<int, std::vector<RemoteEntry>, std::greater<>> foldersByDepth;
            for (const auto& entry : tree.entries) {
                if (entry.isDirectory()) {
                    foldersByDepth[entry.depth].push_back(entry);
                } else {
                    files.push_back(entry);
                }
            }
            removeAll(files, false, display, deleted);
            for (const auto& [depth, folders] : foldersByDepth) {
                removeAll(folders, true, display, deleted);
            }
        }
        bool itemStays = false;
        {
            std::lock_guard lock(mutex_);
            // The empty string stands for the item in `keptFolders`; it is there as soon as
            // anything below the item stays. The item is then counted as kept without a request or
            // an issue of its own.
            itemStays = state_.keptFolders.contains("");
            state_.kept += itemStays ? 1 : 0;
        }
        if (!itemStays) {
            removeEntry(tree.path, "", tree.attrs.isDirectory(), display, deleted);
        }
        return outcome(tree);
    } catch (...) {
        std::rethrow_exception(thrownError(std::current_exception()));
    }
}

RemovalOutcome RemoteRemoval::listAndRun(const std::string& path, const DeletedHandler& deleted)
{
    return run(prepare(path, {}), deleted);
}

void RemoteRemoval::removeAll(const std::vector<RemoteEntry>& entries, bool folders, const std::string& display,
                              const DeletedHandler& deleted)
{
    struct Sent {
        const RemoteEntry* entry;
        std::shared_ptr<SFTPPending> pending;
    };
    std::deque<Sent> sent;
    // No more than the session lets in flight: beyond it every request would wait in `start` for the
    // slot of the reply before it, a thread woken per entry.
    const auto window = static_cast<std::size_t>(
        std::max<std::int64_t>(std::min(concurrency_, connection_->limiter().currentLimit()), 1));
    // With a concurrency of 16 and a session limit of 8, the window is 8 and the refill 4: a full
    // window waits for its fourth reply, finishes the four oldest and leaves four in flight. A
    // window of 1 gives a refill of 1, so the index below stays valid.
    const std::size_t refill = std::max<std::size_t>(window / 2, 1);
    auto finishOldest = [&] {
        // Taken off the queue before its reply is read. The entry pointer stays good because
        // `entries` outlives the queue.
        auto oldest = std::move(sent.front());
        sent.pop_front();
        const auto& entry = *oldest.entry;
        finishRemoval(entry.path, entry.relPath, display + "/" + entry.relPath, deleted,
                      [&] { return oldest.pending->takeValue(); });
    };
    // One thread keeps up to `window` requests in flight and takes their replies in the order sent:
    // what a tree of small entries waits for is the round trips on the wire, not a hand-over between
    // threads per entry. A full window waits once for the reply half-way along it (the server answers
    // in order, so the older ones are in by then) and refills half of it in one go: the thread wakes
    // once per half window, and the writer takes the refill as one batch. A failure that ends the
    // removal leaves the requests still in flight uncounted, as a cancelled worker would.
    for (const auto& entry : entries) {
        // Requests still in flight belong to the same level and cannot lie below this folder, so
        // the set already holds whatever matters to it. The folder's own issue would only repeat
        // the one reported for what stays below, so none is made.
        if (folders) {
            std::lock_guard lock(mutex_);
            if (state_.keptFolders.contains(entry.relPath)) {
                ++state_.kept;
                continue;
            }
        }
        if (sent.size() >= window) {
            sent[refill - 1].pending->awaitOutcome();
            for (std::size_t i = 0; i < refill; ++i) {
                finishOldest();
            }
        }
        // A null result means the failure was absorbed and the entry already counted as kept, so
        // there is no reply to wait for.
        if (auto pending = startRemoval(entry.path, entry.relPath, folders)) {
            sent.push_back({&entry, std::move(pending)});
        }
    }
    // Every reply is taken before returning. The next call may remove the parents of these
    // entries, and it needs them gone from the server, or their failures recorded in
    // `keptFolders`.
    while (!sent.empty()) {
        finishOldest();
    }
}

std::shared_ptr<SFTPPending> RemoteRemoval::startRemoval(const std::string& path, const std::string& relPath,
                                                         bool folder)
{
    checkCancellation();
    if (context_) {
        context_->control()->waitIfPaused();
    }
    try {
        return connection_->start(folder ? SFTPRequest::rmdir(path) : SFTPRequest::remove(path));
    } catch (...) {
        absorb(std::current_exception(), path, relPath);
        return nullptr;
    }
}

void RemoteRemoval::finishRemoval(const std::string& path, const std::string& relPath, const std::string& display,
                                  const DeletedHandler& deleted, const std::function<SFTPResponse()>& reply)
{
    bool alreadyGone = false;
    try {
        auto response = reply();
        // A reply without a status counts as a failure too. Throwing here sends bad replies down
        // the same path as errors thrown by `reply` itself.
        if (auto status = response.statusCode(); !status || *status != SFTPStatusCode::ok) {
            throw SFTPConnection::error(response, path);
        }
    } catch (const SFTPError& error) {
        if (error.code() != SFTPStatusCode::noSuchFile) {
            absorb(std::current_exception(), path, relPath);
            return;
        }
        // Gone since the listing: removed all the same.
        alreadyGone = true;
    } catch (...) {
        absorb(std::current_exception(), path, relPath);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++state_.deleted;
        state_.alreadyGone += alreadyGone ? 1 : 0;
        // Only the item has an empty relPath, so this is set when the whole removal has reached
        // its goal.
        if (relPath.empty()) {
            state_.itemRemoved = true;
        }
    }
    // Called with the mutex released, so a slow handler does not hold up the shared state.
    if (deleted) {
        deleted(display);
    }
}

void RemoteRemoval::removeEntry(const std::string& path, const std::string& relPath, bool folder,
                                const std::string& display, const DeletedHandler& deleted)
{
    if (auto pending = startRemoval(path, relPath, folder)) {
        finishRemoval(path, relPath, display, deleted, [&] { return pending->takeValue(); });
    }
}

void RemoteRemoval::absorb(const std::exception_ptr& error, const std::string& path, const std::string& relPath)
{
    // The order of the checks matters. Cancellation comes first, so that a request broken off by a
    // stop is not reported as a failed entry; a lost session comes next, as it ends the removal
    // even under a context that goes on after errors. What passes all three checks concerns this
    // entry alone.
    if (isCancellation(error) || taskCancelled()) {
        std::rethrow_exception(error);
    }
    if (ConnectionLoss::isConnectionLoss(error, *connection_)) {
        reportConnectionLoss(error, path);
        std::rethrow_exception(error);
    }
    if (!continuesOnError()) {
        std::rethrow_exception(error);
    }
    {
        std::lock_guard lock(mutex_);
        keep(relPath);
    }
    context_->report(probed(issue(path, TransferIssue::identity(error), false, 1)));
}

void RemoteRemoval::giveUp(const UnlistedFolder& folder)
{
    checkCancellation();
    // A tree listed under a context that goes on after errors may be run under one that does not;
    // the stored listing error is then thrown as if it had just happened.
    if (!continuesOnError()) {
        std::rethrow_exception(folder.error);
    }
    {
        std::lock_guard lock(mutex_);
        keep(folder.relPath);
    }
    context_->report(probed(issue(folder.path, folder.identity, false, 1)));
}

void RemoteRemoval::keep(const std::string& relPath)
{
    // `reported` counts entries with an issue of their own, while `kept` also grows for folders
    // that stay because of what is below them.
    ++state_.kept;
    ++state_.reported;
    if (relPath.empty()) {
        return;
    }
    std::string ancestor = relPath;
    // Marks each folder above the entry, not the entry itself: "a/b/c" adds "a/b" and "a", and the
    // line after the loop adds "" for the item.
    for (auto cut = ancestor.rfind('/'); cut != std::string::npos; cut = ancestor.rfind('/')) {
        ancestor.resize(cut);
        state_.keptFolders.insert(ancestor);
    }
    state_.keptFolders.insert("");
}

TransferIssue RemoteRemoval::probed(TransferIssue issue)
{
    if (probe_ && RemoteProbe::isServerRefusal(issue)) {
        for (auto& [key, value] : probe_->facts(issue)) {
            // Does not overwrite, so a fact the issue already carries wins over the probe's.
            issue.facts.try_emplace(key, std::move(value));
        }
    }
    return issue;
}

void RemoteRemoval::reportConnectionLoss(const std::exception_ptr& error, const std::string& path)
{
    if (!continuesOnError()) {
        return;
    }
    std::int64_t affected = 1;
    {
        std::lock_guard lock(mutex_);
        // The flag keeps it to one report per instance, however many requests fail with the
        // session.
        if (state_.connectionLossReported) {
            return;
        }
        state_.connectionLossReported = true;
        // Entries neither deleted nor reported count as affected: of 10 entries with 4 deleted and
        // 1 reported, 5 remain. The lower bound of 1 keeps the issue from claiming that nothing
        // was affected.
        auto total = state_.entryCount > 0 ? state_.entryCount : state_.found;
        affected = std::max<std::int64_t>(total - state_.deleted - state_.reported, 1);
    }
    context_->report(issue(path, ConnectionLoss::identity(error, *connection_), true, static_cast<int>(affected)));
}

std::exception_ptr RemoteRemoval::thrownError(const std::exception_ptr& error) const
{
    if (isCancellation(error)) {
        return error;
    }
    // Once the task is stopped, whatever else failed reaches the caller as a cancellation.
    // Otherwise a lost session is thrown as the failure that closed it, when one was recorded,
    // rather than as the error of the request that noticed it.
    if (taskCancelled()) {
        return std::make_exception_ptr(CancellationError());
    }
    if (ConnectionLoss::isConnectionLoss(error, *connection_)) {
        if (auto recorded = connection_->sessionFailure()) {
            return recorded;
        }
    }
    return error;
}

RemovalOutcome RemoteRemoval::outcome(const Tree& tree)
{
    RemovalOutcome result;
    std::int64_t alreadyGone = 0;
    {
        // Copies the counts in one go, so that the result and the log note agree.
        std::lock_guard lock(mutex_);
        result = RemovalOutcome{state_.deleted, state_.kept, state_.itemRemoved};
        alreadyGone = state_.alreadyGone;
    }
    token_.note("deleted entry by entry", LogLevel::info,
                {{"entries", std::to_string(tree.entryCount())},
                 {"deleted", std::to_string(result.deleted)},
                 {"alreadyGone", std::to_string(alreadyGone)},
                 {"kept", std::to_string(result.kept)},
                 {"itemRemoved", result.itemRemoved ? "true" : "false"}});
    return result;
}

TransferIssue RemoteRemoval::issue(const std::string& path, const ErrorIdentity& identity, bool fatal,
                                   int affected) const
{
    TransferIssue issue;
    issue.sourcePath = path;
    issue.sourceIsRemote = true;
    // A deletion has no destination, so only the source side is filled in.
    issue.destinationIsRemote = false;
    issue.stage = TransferIssue::Stage::delete_;
    issue.domain = identity.domain;
    issue.code = identity.code;
    issue.message = identity.message;
    issue.facts = identity.facts;
    issue.isFatal = fatal;
    issue.affectedItemCount = affected;
    return issue;
}

} // namespace sorvel::sftp
