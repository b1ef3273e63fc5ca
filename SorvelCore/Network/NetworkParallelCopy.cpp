#include "SorvelCore/Network/NetworkParallelCopy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Network/LateWrites.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Copy/FileCopy.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Gio/DaemonFiles.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {

using Stage = TransferIssue::Stage;

struct DirJob {
    std::string source;
    std::string destination;
    struct stat st{};
};

struct FileJob {
    std::string source;
    std::string destination;
    std::string displayName;
    struct stat st{};
};

// A second name of an object met earlier in the walk, and where that earlier name's copy goes.
struct LinkJob {
    FileJob job;
    std::string firstCopy;
};

// A failure of one file; nothing of it is left at the destination.
struct FileCopyError {
    Stage stage;
    int code;
};

// A file copy stopped by cancellation or the pause gate giving up.
struct Stopped {};

// Ends the calls into a mount's daemon once the copy's flag is set (a task's cancellation sets it
// too): a daemon that hangs holds no worker past a Cancel. The flag is watched from a task of its own
// for as long as the watch lives.
class DaemonCallWatch {
public:
    DaemonCallWatch(const CancelFlag& flag, platform::DaemonFiles::Cancellation& calls) : flag_(flag), calls_(calls)
    {
        task_ = spawn([this] { watch(); });
    }
    ~DaemonCallWatch()
    {
        {
            const std::lock_guard guard(lock_);
            done_ = true;
        }
        woken_.notify_all();
        task_.join();
    }
    DaemonCallWatch(const DaemonCallWatch&) = delete;
    DaemonCallWatch& operator=(const DaemonCallWatch&) = delete;

    static constexpr std::chrono::milliseconds interval{20};

private:
    void watch()
    {
        std::unique_lock guard(lock_);
        while (!done_) {
            if (flag_.isCancelled()) {
                calls_.cancel();
                return;
            }
            woken_.wait_for(guard, interval);
        }
    }

    const CancelFlag& flag_;
    platform::DaemonFiles::Cancellation& calls_;
    std::mutex lock_;
    std::condition_variable woken_;
    bool done_ = false;
    Task<void> task_;
};

// What the calls into a mount's daemon share with the kept threads they run on: their cancellation,
// and how many of them a copy gave up waiting for are still under way (what they made is removed once
// they end, and only then the copy's working folder).
struct DaemonWork {
    platform::DaemonFiles::Cancellation calls;
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
    // The end of main has begun: the working folder's removal no longer waits, nor runs.
    bool ending = false;

    void began()
    {
        const std::lock_guard guard(lock);
        ++running;
    }
    void ended()
    {
        const std::lock_guard guard(lock);
        --running;
        idle.notify_all();
    }
    void end()
    {
        const std::lock_guard guard(lock);
        ending = true;
        idle.notify_all();
    }
    // True once no call is under way; false when the end of main comes first (or has come: the removal
    // then has no kept thread and would run on the copy's own, through a mount that may not answer).
    bool waitIdle()
    {
        std::unique_lock guard(lock);
        idle.wait(guard, [this] { return running == 0 || ending; });
        return !ending;
    }
};

// A file's progress callback as a call on a kept thread may still reach it: through the gate while the
// worker waits for the call, never once the worker has given up on it (and gone).
class ProgressGate {
public:
    explicit ProgressGate(std::function<bool(std::int64_t)> progress) : progress_(std::move(progress)) {}
    bool call(std::int64_t bytes)
    {
        const std::lock_guard guard(lock_);
        return progress_ && progress_(bytes);
    }
    void close()
    {
        const std::lock_guard guard(lock_);
        progress_ = nullptr;
    }
    bool isOpen()
    {
        const std::lock_guard guard(lock_);
        return progress_ != nullptr;
    }

private:
    std::mutex lock_;
    std::function<bool(std::int64_t)> progress_;
};

// What a file's call into the daemon did, read by its worker once the call has ended.
struct DaemonFileWrite {
    platform::DaemonFiles::WriteResult written;
    platform::MetadataResult metadata;
    int timeRefused = 0;
};

int errnoOrEIO()
{
    return errno != 0 ? errno : EIO;
}

// 0 for a system call's success, its errno (EIO when none) otherwise.
int codeOf(int result)
{
    return result == 0 ? 0 : errnoOrEIO();
}

// The source's permission bits only: the set-ID and sticky bits are not carried onto a network volume.
struct stat withPermissionBitsOnly(struct stat st)
{
    st.st_mode = (st.st_mode & S_IFMT) | (st.st_mode & 0777);
    return st;
}

// A volume that takes no modes at all (GVfs's FUSE view of a share): no file is asked again.
bool refusesModes(const platform::MetadataResult& metadata)
{
    return metadata.firstName == "mode" &&
           (metadata.firstErrno == EOPNOTSUPP || metadata.firstErrno == ENOSYS || metadata.firstErrno == EPERM);
}

class ParallelCopy {
public:
    ParallelCopy(const std::string& source, const std::string& destination, const CancelFlag& cancel,
                 const std::shared_ptr<TransferContext>& transfer, CopyFailureInjector* injector,
                 const LocalCopyListener& events)
        : rootSource_(source), rootDestination_(destination), cancel_(cancel), transfer_(transfer),
          injector_(injector), events_(events), collecting_(transfer != nullptr && transfer->continueOnError())
    {
    }

    LocalCopyOutcome run(int workers)
    {
        // Every call into a GVfs mount runs on a kept thread, which a Cancel stops waiting for; the end
        // of main stops the working folder's removal from waiting for those calls.
        daemonTarget_ = platform::DaemonFiles::reachesDaemon(RemotePath::parent(rootDestination_));
        if (daemonTarget_) {
            ProcessThreads::onEnd(ProcessThreads::Stage::connections, daemon_,
                                  [weak = std::weak_ptr<DaemonWork>(daemon_)] {
                                      if (const auto work = weak.lock()) {
                                          work->end();
                                      }
                                  });
        }
        // A folder is built under a hidden working name beside its destination and placed whole at the
        // end: its files need no working names of their own, which through a share's mount would cost
        // each file a rename on the server.
        struct stat root {};
        if (::lstat(rootSource_.c_str(), &root) == 0 && S_ISDIR(root.st_mode)) {
            writeRoot_ = RemotePath::join(RemotePath::parent(rootDestination_),
                                          platform::workingName(platform::WorkingKind::part));
            throughDaemon_.store(daemonTarget_);
        }
        walk(rootSource_, writeRoot_);
        if (!fileJobs_.empty() && !stopRequested()) {
            std::size_t limit = static_cast<std::size_t>(std::max(1, workers));
            std::optional<DaemonCallWatch> watch;
            if (throughDaemon_.load()) {
                watch.emplace(cancel_, daemon_->calls);
            }
            try {
                forEachConcurrently(fileJobs_, limit, [this](const FileJob& job) { runFile(job); });
            } catch (const CancellationError&) {
                // The task's cancellation handler sets the flag as well; the clean-up below sees it.
            }
        }
        // Second names of objects copied above, once their first copies stand.
        for (const auto& job : linkJobs_) {
            if (stopRequested()) {
                break;
            }
            runLink(job);
        }
        auto [aborted, firstError] =
            state_.withLock([](const State& s) { return std::pair(s.aborted, s.firstError); });
        if (isStopped() || aborted) {
            endCancelled();
        }
        if (firstError) {
            removeDestination();
            nameAbandoned();
            throw SorvelErrors::posix(firstError->first, firstError->second);
        }
        if (!finishFolders() || !placeRoot()) {
            endCancelled();
        }
        return state_.withLock([](State& s) {
            return LocalCopyOutcome{"network-parallel", s.completedBytes, s.itemsCopied, s.failedSources,
                                    s.issues,           s.rootFailed,    std::move(s.arrived)};
        });
    }

private:
    struct State {
        std::int64_t completedBytes = 0;
        int itemsCopied = 0;
        std::vector<TransferIssue> issues;
        std::vector<std::string> failedSources;
        bool rootFailed = false;
        std::optional<std::pair<int, std::string>> firstError;
        bool aborted = false;
        bool createdRoot = false;
        std::vector<CopiedObject> arrived;
        // What the calls into the daemon given up on (or cancelled before it answered) may still make,
        // with when each call began; when the working folder's removal that was given up on (or could not
        // run) began.
        std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> abandoned;
        std::optional<std::chrono::steady_clock::time_point> rootLeftSince;
    };

    void send(const LocalCopyEvent& event) const
    {
        if (events_) {
            events_(event);
        }
    }

    bool waitWhilePaused() const
    {
        if (transfer_ != nullptr) {
            return transfer_->control()->blockIfPaused([this] { return cancel_.isCancelled(); });
        }
        return !cancel_.isCancelled();
    }

    bool stopRequested() const
    {
        bool ended = state_.withLock([](const State& s) { return s.aborted || s.firstError.has_value(); });
        return ended || cancel_.isCancelled();
    }

    // Also waits while the operation is paused; false once it is to stop.
    bool mayGoOn() const { return !stopRequested() && waitWhilePaused(); }

    bool isStopped() const { return cancel_.isCancelled() || isTaskCancelled(); }

    // A Cancel or an Abort answer: what the copy made goes, what may still appear is named.
    [[noreturn]] void endCancelled()
    {
        removeDestination();
        nameAbandoned();
        throw SorvelError::cancelled();
    }

    void noteArrived(const std::string& source, const std::string& destination, const struct stat& st)
    {
        state_.withLock([&](State& s) { s.arrived.push_back({source, finalPath(destination), st, {}}); });
    }

    void noteCreated(const std::string& destination)
    {
        if (destination == writeRoot_) {
            state_.withLock([](State& s) { s.createdRoot = true; });
        }
    }

    // Where an item written below the working root will stand once the root is placed.
    std::string finalPath(const std::string& written) const
    {
        if (writeRoot_ == rootDestination_ || !written.starts_with(writeRoot_)) {
            return written;
        }
        return rootDestination_ + written.substr(writeRoot_.size());
    }

    // The folder built under its working name takes its final name; when that name was taken meanwhile,
    // the whole copy is removed and the root fails, as a root folder that could not be made does. False
    // when the copy gave up waiting for the rename (which may still happen).
    bool placeRoot()
    {
        const bool created = state_.withLock([](const State& s) { return s.createdRoot; });
        if (writeRoot_ == rootDestination_ || !created) {
            return true;
        }
        const auto placed = onMount(rootDestination_, [from = writeRoot_, to = rootDestination_] {
            return platform::renameNoReplace(from, to);
        });
        if (!placed || *placed == 0) {
            return placed.has_value();
        }
        const int code = *placed;
        removeDestination();
        nameAbandoned();
        state_.withLock([](State& s) {
            s.completedBytes = 0;
            s.itemsCopied = 0;
            s.arrived.clear();
        });
        recordFailure(code, Stage::createFolder, rootSource_, writeRoot_, NetworkParallelCopy::maxRetriesPerItem);
        auto [aborted, firstError] =
            state_.withLock([](const State& s) { return std::pair(s.aborted, s.firstError); });
        if (aborted) {
            throw SorvelError::cancelled();
        }
        if (firstError) {
            throw SorvelErrors::posix(firstError->first, firstError->second);
        }
        return true;
    }

    void finishedItem(std::int64_t bytes, bool isFolder)
    {
        std::int64_t total = state_.withLock([&](State& s) {
            s.completedBytes += bytes;
            ++s.itemsCopied;
            return s.completedBytes;
        });
        if (!isFolder) {
            send(LocalCopyEvent::totalBytes(total));
        }
        send(LocalCopyEvent::finishedItem());
    }

    // Records one failed attempt; true when the user asked for the item to be tried again.
    bool recordFailure(int code, Stage stage, const std::string& source, const std::string& written, int attempt)
    {
        const std::string destination = finalPath(written);
        if (!collecting_) {
            state_.withLock([&](State& s) {
                if (!s.firstError) {
                    s.firstError = {code, LocalCopy::stageNamesDestination(stage) ? destination : source};
                }
            });
            return false;
        }
        TransferIssue issue = TransferIssue::posix(code, stage, source, destination);
        issue.isFatal = TransferIssue::isFatalPOSIX(code);
        if (issue.isFatal) {
            FatalDecision decision = transfer_->resolveFatalBlocking(issue, [this] { return cancel_.isCancelled(); });
            if (decision == FatalDecision::abort) {
                state_.withLock([](State& s) { s.aborted = true; });
                return false;
            }
            if (decision == FatalDecision::retry && attempt < NetworkParallelCopy::maxRetriesPerItem) {
                return true;
            }
            issue.isFatal = false;
        }
        state_.withLock([&](State& s) {
            s.issues.push_back(issue);
            s.failedSources.push_back(source);
            s.rootFailed = s.rootFailed || source == rootSource_;
        });
        transfer_->report(issue);
        return false;
    }

    void walk(const std::string& source, const std::string& destination)
    {
        struct stat st{};
        for (int attempt = 0;; ++attempt) {
            if (!mayGoOn()) {
                return;
            }
            errno = 0;
            if (::lstat(source.c_str(), &st) == 0) {
                break;
            }
            int code = errno != 0 ? errno : ENOENT;
            if (!recordFailure(code, Stage::scanSource, source, destination, attempt)) {
                return;
            }
        }
        if (!S_ISDIR(st.st_mode)) {
            FileJob job{source, destination, LocalCopy::displayName(rootSource_, source), st};
            if (st.st_nlink > 1) {
                auto [first, isNew] = firstNames_.try_emplace(std::pair{st.st_dev, st.st_ino}, destination);
                if (!isNew) {
                    linkJobs_.push_back({std::move(job), first->second});
                    return;
                }
            }
            fileJobs_.push_back(std::move(job));
            return;
        }
        // The working folder is made only while its final name is free.
        const std::optional<std::string> placedAs =
            destination == writeRoot_ && writeRoot_ != rootDestination_ ? std::optional(rootDestination_)
                                                                        : std::nullopt;
        for (int attempt = 0;; ++attempt) {
            const auto made = onMount(destination, [destination, placedAs] {
                struct stat taken {};
                if (placedAs && ::lstat(placedAs->c_str(), &taken) == 0) {
                    return EEXIST;
                }
                // Owner-writable while it fills; its exact mode is set when everything inside is done.
                errno = 0;
                return codeOf(::mkdir(destination.c_str(), 0700));
            });
            if (!made) {
                return; // given up on after a Cancel
            }
            if (*made == 0) {
                break;
            }
            if (!recordFailure(*made, Stage::createFolder, source, destination, attempt) || !mayGoOn()) {
                return;
            }
        }
        noteCreated(destination);
        dirJobs_.push_back({source, destination, st});
        finishedItem(0, true);

        std::vector<std::string> names;
        for (int attempt = 0;; ++attempt) {
            names.clear();
            int code = LocalCopy::listNames(source, names);
            if (code == 0) {
                break;
            }
            if (!recordFailure(code, Stage::scanSource, source, destination, attempt) || !mayGoOn()) {
                return;
            }
        }
        // "._" companions are ordinary files here and go with the rest.
        for (const auto& name : names) {
            walk(RemotePath::join(source, name), RemotePath::join(destination, name));
        }
    }

    void runFile(const FileJob& job)
    {
        for (int attempt = 0;; ++attempt) {
            if (!mayGoOn()) {
                return;
            }
            send(LocalCopyEvent::startingFile(job.displayName));
            try {
                std::int64_t bytes = !S_ISREG(job.st.st_mode)     ? copySpecial(job)
                                     : job.destination == writeRoot_ ? copyRegular(job)
                                                                     : copyRegularBelowRoot(job);
                noteCreated(job.destination);
                finishedItem(bytes, false);
                return;
            } catch (const FileCopyError& error) {
                if (!recordFailure(error.code, error.stage, job.source, job.destination, attempt)) {
                    return;
                }
            } catch (const Stopped&) {
                return;
            }
        }
    }

    // A second name of an object: linked to its first copy where the volume takes hard links and that
    // copy arrived, copied on its own otherwise.
    void runLink(const LinkJob& link)
    {
        const auto& job = link.job;
        if (!mayGoOn()) {
            return;
        }
        send(LocalCopyEvent::startingFile(job.displayName));
        const auto linked = onMount(job.destination, [first = link.firstCopy, destination = job.destination] {
            return codeOf(::linkat(AT_FDCWD, first.c_str(), AT_FDCWD, destination.c_str(), 0));
        });
        if (!linked) {
            return;
        }
        if (*linked == 0) {
            noteCreated(job.destination);
            noteArrived(job.source, job.destination, job.st);
            finishedItem(S_ISREG(job.st.st_mode) ? job.st.st_size : 0, false);
            return;
        }
        if (*linked == EEXIST) {
            recordFailure(EEXIST, Stage::writeDestination, job.source, job.destination, NetworkParallelCopy::maxRetriesPerItem);
            return;
        }
        runFile(job);
    }

    std::int64_t copySpecial(const FileJob& job)
    {
        const auto made = onMount(job.destination, [source = job.source, destination = job.destination,
                                                    st = job.st, parts = finishedParts()] {
            const auto made = platform::copySpecialNode(source, destination, st);
            if (made.code == 0) {
                platform::copyMetadataAt(source, destination, withPermissionBitsOnly(st), parts);
            }
            return made;
        });
        if (!made) {
            throw Stopped{};
        }
        if (made->code != 0) {
            Stage stage =
                made->side == platform::FailedSide::source ? Stage::readSource : Stage::writeDestination;
            throw FileCopyError{stage, made->code};
        }
        noteArrived(job.source, job.destination, job.st);
        return 0;
    }

    unsigned modeIfTaken() const { return modesRefused_.load() ? 0u : unsigned(platform::modePart); }

    // The progress callback of a file's data: the injected failure, the cancel flag and the pause gate.
    std::function<bool(std::int64_t)> dataProgress(const FileJob& job, std::optional<int>& injected) const
    {
        return [this, &job, &injected](std::int64_t) {
            if (injector_ != nullptr && injector_->hook) {
                if (auto code = injector_->hook(job.source)) {
                    injector_->count.withLock([](int& n) { ++n; });
                    injected = *code;
                    return false;
                }
            }
            return !cancel_.isCancelled() && waitWhilePaused();
        };
    }

    // The permission bits, attributes and times of a file that stands whole, by path: a share's mount
    // keeps a time set only once the file is closed (one set on the open file is lost when it closes).
    void finishFile(const FileJob& job, const struct stat& source)
    {
        noteMetadata(job, platform::copyMetadataAt(job.source, job.destination,
                                                   withPermissionBitsOnly(source), finishedParts()));
    }

    unsigned finishedParts() const { return modeIfTaken() | platform::attributesPart | platform::timesPart; }

    void noteMetadata(const FileJob& job, const platform::MetadataResult& metadata)
    {
        if (refusesModes(metadata)) {
            modesRefused_.store(true);
        } else if (metadata.firstErrno != 0 && metadata.firstName != "mode" && metadata.firstName != "times") {
            // The permission bits and times never fail a file; attributes a volume refuses are worth a line.
            Log::warning(LogCategory::fileOps, "extended attributes not applied to a copied file",
                         LogParams{{"action", "network.attributes"},
                                   {"path", finalPath(job.destination)},
                                   {"errno", std::to_string(metadata.firstErrno)}});
        }
    }

    // A time the daemon would not set, as a folder's attributes that do not take: the file stands whole
    // and counts as copied, and the issue says its time is not the source's.
    void timeRefused(const FileJob& job, int code)
    {
        const std::string destination = finalPath(job.destination);
        if (!collecting_) {
            Log::info(LogCategory::fileOps, "file time not set through the mount's daemon",
                      LogParams{{"path", destination}, {"errno", std::to_string(code)}});
            return;
        }
        TransferIssue issue = TransferIssue::posix(code, Stage::setAttributes, job.source, destination);
        issue.isFatal = false;
        state_.withLock([&](State& s) { s.issues.push_back(issue); });
        transfer_->report(issue);
    }

    // A file below the working root written through the daemon of the GVfs mount it lies on: created
    // under its own name where nothing has it, removed again when it fails, then given its modes,
    // attributes and time (the daemon's own, without the query the mount makes after each change).
    // Nothing when the daemon makes no files this way; the mount is used from then on. The calls run
    // on a kept thread (onMount); one given up on removes what it made when it ends.
    std::optional<std::int64_t> copyThroughDaemon(const FileJob& job,
                                                  const std::shared_ptr<platform::UniqueFd>& in,
                                                  const struct stat& source)
    {
        std::optional<int> injected;
        const auto gate = std::make_shared<ProgressGate>(dataProgress(job, injected));
        const unsigned parts = modeIfTaken() | platform::attributesPart;
        const auto asked = std::chrono::steady_clock::now();
        const auto done = onMount(job.destination, [in, gate, work = daemon_, destination = job.destination,
                                                    sourcePath = job.source, source, parts] {
            DaemonFileWrite result;
            auto& written = result.written;
            written = platform::DaemonFiles::writeNew(
                in->get(), destination, [&gate](std::int64_t bytes) { return gate->call(bytes); },
                &work->calls);
            if (!written.unsupported && written.code == 0 && !written.stopped && gate->isOpen()) {
                result.metadata =
                    platform::copyMetadataAt(sourcePath, destination, withPermissionBitsOnly(source), parts);
                result.timeRefused =
                    platform::DaemonFiles::setModified(destination, source.st_mtim, &work->calls);
            }
            if (written.created && (written.code != 0 || written.stopped || !gate->isOpen())) {
                ::unlink(destination.c_str());
            }
            return result;
        });
        if (!done) {
            gate->close();
            throw Stopped{};
        }
        const auto& written = done->written;
        if (written.unsupported) {
            throughDaemon_.store(false);
            return std::nullopt;
        }
        if (injected) {
            throw FileCopyError{Stage::writeDestination, *injected};
        }
        if (written.stopped || (written.code != 0 && daemon_->calls.isCancelled())) {
            if (written.code == ECANCELED) {
                // Ended without the daemon's answer, which may still carry the request out.
                state_.withLock([&](State& s) { s.abandoned.emplace_back(job.destination, asked); });
            }
            throw Stopped{};
        }
        if (written.code != 0) {
            throw FileCopyError{written.side == platform::FailedSide::source ? Stage::readSource
                                                                              : Stage::writeDestination,
                                written.code};
        }
        noteMetadata(job, done->metadata);
        if (done->timeRefused != 0 && !daemon_->calls.isCancelled()) {
            timeRefused(job, done->timeRefused);
        }
        noteArrived(job.source, job.destination, source);
        return written.bytes;
    }

    // Runs `call`, a call through the mount, on a kept thread when the copy goes to a GVfs mount's daemon
    // (here and now otherwise), and waits for it as long as the copy waits for its daemon: none once it
    // gives up (givesUpOnDaemon), `made` being then named as what the server may still make. A call
    // given up on runs on to its end without the copy, so it holds by value all it uses; the working
    // folder's removal waits for it.
    template <typename Call>
    auto onMount(const std::string& made, Call call) -> std::optional<std::invoke_result_t<Call&>>
    {
        if (!daemonTarget_) {
            return call();
        }
        const auto result = std::make_shared<std::optional<std::invoke_result_t<Call&>>>();
        const auto since = std::chrono::steady_clock::now();
        daemon_->began();
        // The call counts until it is gone, whether it ran to its end or was never run.
        const bool ended = callDaemon([result, call = std::move(call),
                                       counted = std::shared_ptr<void>(nullptr, [work = daemon_](void*) {
                                           work->ended();
                                       })]() mutable { result->emplace(call()); });
        if (!ended) {
            state_.withLock([&](State& s) { s.abandoned.emplace_back(made, since); });
            return std::nullopt;
        }
        return std::move(*result);
    }

    // Runs a call into the daemon on a kept thread; false when the copy gave up waiting for it.
    bool callDaemon(std::function<void()> call)
    {
        auto caller = callers_.withLock([](auto& idle) {
            if (idle.empty()) {
                return std::make_unique<platform::DaemonFiles::Caller>();
            }
            auto taken = std::move(idle.back());
            idle.pop_back();
            return taken;
        });
        const bool ended = caller->run(std::move(call), [this] { return !givesUpOnDaemon(); });
        callers_.withLock([&](auto& idle) { idle.push_back(std::move(caller)); });
        return ended;
    }

    // Cancelled (or aborted) for daemonCancelGrace or longer: a call into the daemon is no longer waited for.
    bool givesUpOnDaemon()
    {
        if (!isStopped() && !state_.withLock([](const State& s) { return s.aborted; })) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::int64_t since = 0;
        if (cancelledAt_.compare_exchange_strong(since, now)) {
            since = now;
        }
        return std::chrono::steady_clock::duration(now - since) >= NetworkParallelCopy::daemonCancelGrace;
    }

    bool isAtOrBelowRoot(const std::string& path) const
    {
        return path == writeRoot_ || path.starts_with(writeRoot_ + "/");
    }

    // What the calls given up on may still make, and the working folder when its removal was given up on
    // or could not run: the server may still write them. The folder stands for everything below it and
    // has gone unanswered since the oldest call into it that was given up on began.
    void nameAbandoned()
    {
        const auto now = std::chrono::steady_clock::now();
        auto [abandoned, rootLeft] = state_.withLock([](State& s) {
            return std::pair(std::exchange(s.abandoned, {}), std::exchange(s.rootLeftSince, std::nullopt));
        });
        if (rootLeft) {
            std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> named{
                {writeRoot_, *rootLeft}};
            for (const auto& call : abandoned) {
                if (isAtOrBelowRoot(call.first)) {
                    named.front().second = std::min(named.front().second, call.second);
                } else {
                    named.push_back(call);
                }
            }
            abandoned = std::move(named);
        }
        for (const auto& [path, since] : abandoned) {
            LateWrites::report(transfer_, LateWrites::issue(path, now - since));
        }
    }

    // A file below the working root, which nobody sees under its final path before the root is placed:
    // it is created under its own name, never replacing anything, and removed again when it fails.
    std::int64_t copyRegularBelowRoot(const FileJob& job)
    {
        const auto opened = std::make_shared<platform::UniqueFd>(
            ::open(job.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const platform::UniqueFd& in = *opened;
        struct stat source {};
        if (!in || ::fstat(in.get(), &source) != 0) {
            throw FileCopyError{Stage::readSource, errnoOrEIO()};
        }
        if (throughDaemon_.load()) {
            if (auto bytes = copyThroughDaemon(job, opened, source)) {
                return *bytes;
            }
        }
        platform::UniqueFd out(
            ::open(job.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) {
            throw FileCopyError{Stage::writeDestination, errnoOrEIO()};
        }
        const auto discard = [&] {
            out.reset();
            ::unlink(job.destination.c_str());
        };
        std::optional<int> injected;
        platform::DataCopyOptions data;
        data.allowClone = false;
        data.source = &source;
        data.progress = dataProgress(job, injected);
        std::int64_t bytes = 0;
        try {
            const auto copied = platform::copyData(in.get(), out.get(), data);
            bytes = copied.bytes;
            if (injected) {
                discard();
                throw FileCopyError{Stage::writeDestination, *injected};
            }
            if (copied.stopped) {
                discard();
                throw Stopped{};
            }
        } catch (const platform::DataCopyError& error) {
            discard();
            const int code = error.code().value() != 0 ? error.code().value() : EIO;
            throw FileCopyError{error.side() == platform::FailedSide::source ? Stage::readSource
                                                                              : Stage::writeDestination,
                                code};
        }
        errno = 0;
        if (::close(out.release()) != 0 && errno != EINTR) {
            const int code = errnoOrEIO();
            ::unlink(job.destination.c_str());
            throw FileCopyError{Stage::writeDestination, code};
        }
        finishFile(job, source);
        noteArrived(job.source, job.destination, source);
        return bytes;
    }

    // The kit's copy of one file, with the permission bits, attributes and times a network volume keeps,
    // as one call through the mount (onMount). One given up on removes the file if it still comes whole.
    std::int64_t copyRegular(const FileJob& job)
    {
        std::optional<int> injected;
        const auto gate = std::make_shared<ProgressGate>(dataProgress(job, injected));
        platform::FileCopyOptions options;
        options.allowClone = false;
        // The rest once it stands under its name (as finishFile does).
        options.metadataParts = 0;
        options.permissionBitsOnly = true;
        options.progress = [gate](std::int64_t bytes) { return gate->call(bytes); };
        struct Copied {
            platform::FileCopyResult file;
            platform::MetadataResult metadata;
        };
        const auto done = onMount(job.destination, [source = job.source, destination = job.destination,
                                                    options, gate, parts = finishedParts()] {
            Copied copied{platform::copyRegularFile(source, destination, options), {}};
            if (copied.file.code == 0 && !copied.file.stopped) {
                if (gate->isOpen()) {
                    copied.metadata = platform::copyMetadataAt(
                        source, destination, withPermissionBitsOnly(copied.file.source), parts);
                } else {
                    ::unlink(destination.c_str());
                }
            }
            return copied;
        });
        if (!done) {
            gate->close();
            throw Stopped{};
        }
        const auto& copied = done->file;
        if (injected) {
            throw FileCopyError{Stage::writeDestination, *injected};
        }
        if (copied.stopped) {
            throw Stopped{};
        }
        if (copied.code != 0) {
            throw FileCopyError{copied.side == platform::FailedSide::source ? Stage::readSource
                                                                            : Stage::writeDestination,
                                copied.code};
        }
        noteMetadata(job, done->metadata);
        noteArrived(job.source, job.destination, copied.source);
        return copied.bytes;
    }

    // Children before their parents, so a folder closed to writing is closed only once it is full. False
    // once the copy is cancelled (or gave up on a folder's call through the mount).
    bool finishFolders()
    {
        const unsigned parts = modeIfTaken() | platform::timesPart;
        for (auto job = dirJobs_.rbegin(); job != dirJobs_.rend(); ++job) {
            if (isStopped()) {
                return false;
            }
            const auto refused =
                onMount(job->destination, [source = job->source, destination = job->destination,
                                           st = withPermissionBitsOnly(job->st), parts] {
                    const int code = platform::copyAttributesAt(source, destination).firstErrno;
                    platform::copyMetadataAt(source, destination, st, parts);
                    return code;
                });
            if (!refused) {
                return false;
            }
            if (*refused != 0) {
                Log::warning(LogCategory::fileOps, "extended attributes not applied to a copied folder",
                             LogParams{{"action", "network.copy.attributes"}, {"path", finalPath(job->destination)}});
            }
            noteArrived(job->source, job->destination, job->st);
        }
        return true;
    }

    // What the copy made at its root, and the working folder a mkdir given up on may still make. Through a
    // daemon's mount, on a kept thread once the calls given up on have ended: a daemon that does not
    // answer holds a Cancel no longer than daemonCancelGrace, and a folder not seen gone is named
    // (nameAbandoned). At the end of main the folder stays for its folder's offer at the next start.
    void removeDestination()
    {
        const bool mayStand = state_.withLock([&](const State& s) {
            return s.createdRoot || (writeRoot_ != rootDestination_ &&
                                     std::any_of(s.abandoned.begin(), s.abandoned.end(),
                                                 [&](const auto& call) { return call.first == writeRoot_; }));
        });
        if (!mayStand) {
            return;
        }
        if (!daemonTarget_) {
            withoutCancellation([&] { RemovalWalk::removeQuietly(writeRoot_); });
            return;
        }
        const auto since = std::chrono::steady_clock::now();
        const auto gone = std::make_shared<std::atomic<bool>>(false);
        if (callDaemon([work = daemon_, root = writeRoot_, gone] {
                if (!work->waitIdle()) {
                    return;
                }
                RemovalWalk::removeQuietly(root);
                struct stat left {};
                gone->store(::lstat(root.c_str(), &left) != 0 && errno == ENOENT);
            }) &&
            gone->load()) {
            // What the calls given up on made below it went with it.
            state_.withLock([&](State& s) {
                std::erase_if(s.abandoned, [&](const auto& call) { return isAtOrBelowRoot(call.first); });
            });
            return;
        }
        state_.withLock([&](State& s) { s.rootLeftSince = since; });
    }

    const std::string rootSource_;
    const std::string rootDestination_;
    // Where the copy is written: the destination itself for a single item, a hidden working folder
    // beside it for a folder.
    std::string writeRoot_ = rootDestination_;
    std::atomic<bool> modesRefused_{false};
    // The folder's files are written through the daemon of the GVfs mount the copy goes to.
    std::atomic<bool> throughDaemon_{false};
    // The copy goes to a GVfs mount's daemon: every call through the mount runs on a kept thread.
    bool daemonTarget_ = false;
    // Cancelled with the copy, so a daemon call under way ends with it; shared with the calls.
    const std::shared_ptr<DaemonWork> daemon_ = std::make_shared<DaemonWork>();
    // When the copy was first seen cancelled (steady clock ticks), 0 before.
    std::atomic<std::int64_t> cancelledAt_{0};
    Locked<std::vector<std::unique_ptr<platform::DaemonFiles::Caller>>> callers_;
    const CancelFlag& cancel_;
    const std::shared_ptr<TransferContext> transfer_;
    CopyFailureInjector* injector_;
    const LocalCopyListener& events_;
    const bool collecting_;

    // Written by the walk alone, before any worker starts.
    std::vector<DirJob> dirJobs_;
    std::vector<FileJob> fileJobs_;
    std::vector<LinkJob> linkJobs_;
    std::map<std::pair<dev_t, ino_t>, std::string> firstNames_;
    // Never held while calling out.
    Locked<State> state_;
};

} // namespace

LocalCopyOutcome NetworkParallelCopy::copyTree(const std::string& source, const std::string& destination, int workers,
                                               const CancelFlag& cancel,
                                               const std::shared_ptr<TransferContext>& transfer,
                                               CopyFailureInjector* injector, const LocalCopyListener& events)
{
    if (cancel.isCancelled()) {
        throw SorvelError::cancelled();
    }
    ParallelCopy copy(source, destination, cancel, transfer, injector, events);
    return copy.run(workers);
}

} // namespace sorvel::core
