#include "SorvelCore/Local/Copy/LocalCopy.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/FileCopyWorkers.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Network/NetworkParallelCopy.h"
#include "SorvelCore/Network/NetworkVolume.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMBFastCopy/SMBFastCopy.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Copy/FileCopy.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {

using platform::UniqueFd;
using Stage = TransferIssue::Stage;

constexpr int maxAffectedCount = 100000;
// Files a copy onto a network volume writes at once.
constexpr int networkWorkers = 6;
// Regular files up to this size are copied by the workers while the walk goes on; a larger one by the
// walk itself, with its progress as it goes.
constexpr off_t sideBySideLimit = 1 << 20;
// Files handed to the workers and not yet taken back, at most: the walk waits for the oldest then.
constexpr std::size_t maxHandedOver = 256;
// Folders the walk has left while files of theirs were still with the workers, at most (each holds two
// descriptors until its files are taken back).
constexpr int maxFoldersLeftInFlight = 32;

enum class ObjectKind { file, directory, other };

// Ends the walk: cancellation, an abort answer, or the first error of a copy that stops at one.
struct StopCopy {};

std::optional<struct stat> lstatOf(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

int countEntries(const std::string& path, int limit)
{
    int count = 0;
    std::vector<std::string> folders{path};
    while (!folders.empty() && count < limit) {
        std::string folder = folders.back();
        folders.pop_back();
        std::vector<std::string> names;
        LocalCopy::listNames(folder, names);
        for (const auto& name : names) {
            if (++count >= limit) {
                break;
            }
            std::string child = RemotePath::join(folder, name);
            if (auto st = lstatOf(child); st && S_ISDIR(st->st_mode)) {
                folders.push_back(child);
            }
        }
    }
    return std::min(count, limit);
}

class CopyContext {
public:
    CopyContext(std::string source, std::string destination, bool allowClone, const CancelFlag& cancel,
                std::shared_ptr<TransferContext> transfer, CopyFailureInjector* injector,
                const LocalCopyListener& events)
        : rootSource_(std::move(source)), rootDestination_(std::move(destination)),
          destinationFolder_(RemotePath::parent(rootDestination_)),
          allowClone_(allowClone), cancel_(cancel), transfer_(std::move(transfer)), injector_(injector), events_(events),
          continueOnError_(transfer_ != nullptr && transfer_->continueOnError())
    {
        // A test's failure injector sees the files one after another, as it expects.
        if (injector_ == nullptr) {
            workers_ = std::make_unique<FileCopyWorkers>(
                [this](const FileCopyWorkers::File& file) { return copyHandedOver(file); },
                FileCopyWorkers::defaultWorkers());
        }
        struct stat st{};
        if (::stat(destinationFolder_.c_str(), &st) == 0) {
            destinationDevice_ = st.st_dev;
        }
    }

    LocalCopyOutcome run()
    {
        try {
            copyObject(rootSource_, rootDestination_);
            takeBackAll();
            processRetryQueue();
        } catch (const StopCopy&) {
        }
        // Nothing more is written once the copy stops: files not taken back are dropped or end now.
        if (workers_) {
            workers_->stop();
        }
        if (cancel_.isCancelled() || aborted_) {
            removeWhatWeCreated();
            throw SorvelError::cancelled();
        }
        if (firstError_) {
            removeWhatWeCreated();
            throw SorvelErrors::posix(firstError_->first, firstError_->second);
        }
        finishFolders();
        if (rootFailed_ && createdRoot_) {
            if (auto st = lstatOf(rootDestination_); st && S_ISDIR(st->st_mode)) {
                ::rmdir(rootDestination_.c_str());
            }
        }
        sendBytes(completedBytes_);
        return {methodText(), reportedBytes_, items_, failedSources_, issues_, rootFailed_, std::move(arrived_)};
    }

private:
    struct RetryItem {
        std::string source;
        std::string destination;
    };

    void send(const LocalCopyEvent& event) const
    {
        if (events_) {
            events_(event);
        }
    }

    void sendBytes(std::int64_t total)
    {
        if (total > reportedBytes_) {
            reportedBytes_ = total;
        }
        send(LocalCopyEvent::totalBytes(reportedBytes_));
    }

    bool waitWhilePaused() const
    {
        if (transfer_ != nullptr) {
            return transfer_->control()->blockIfPaused([this] { return cancel_.isCancelled(); });
        }
        return !cancel_.isCancelled();
    }

    void gate() const
    {
        if (aborted_ || firstError_ || !waitWhilePaused()) {
            throw StopCopy{};
        }
    }

    std::string relativePath(const std::string& source) const { return LocalCopy::displayName(rootSource_, source); }

    void noteCreated(const std::string& destination)
    {
        if (destination == rootDestination_) {
            createdRoot_ = true;
        }
    }

    void noteArrived(const std::string& source, const std::string& destination, const struct stat& st)
    {
        arrived_.push_back({source, destination, st, {}});
    }

    // Copies one object; a failure of it is handled by fail() and never escapes except as StopCopy.
    void copyObject(const std::string& source, const std::string& destination)
    {
        gate();
        auto st = lstatOf(source);
        if (!st) {
            fail(ObjectKind::other, source, destination, errno, Stage::scanSource);
            return;
        }
        copyExamined(source, destination, *st);
    }

    // A folder being copied and its copy, opened for the workers when the first of its files is met, and
    // let go before the walk goes down into a subfolder, so that the walk holds two descriptors at most.
    class OpenFolders {
    public:
        OpenFolders(const std::string& source, const std::string& destination)
            : source_(source), destination_(destination)
        {
        }
        const std::shared_ptr<const FileCopyWorkers::Folders>& get()
        {
            if (!held_ && !unopenable_) {
                auto folders = std::make_shared<FileCopyWorkers::Folders>();
                folders->source.reset(::open(source_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                folders->destination.reset(
                    ::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                // Without them the folder's files are copied by path, one after another.
                unopenable_ = !folders->source || !folders->destination;
                if (!unopenable_) {
                    held_ = std::move(folders);
                }
            }
            return held_;
        }
        void release() { held_.reset(); }

    private:
        const std::string& source_;
        const std::string& destination_;
        std::shared_ptr<const FileCopyWorkers::Folders> held_;
        bool unopenable_ = false;
    };

    // An entry of a folder being copied: a small file with one name goes to the workers, anything else
    // is copied here once every file handed over before it has been taken back.
    void copyEntry(const std::string& name, const std::string& source, const std::string& destination,
                   OpenFolders& open)
    {
        gate();
        std::optional<struct stat> st;
        const auto& folders = workers_ ? open.get() : nullptr;
        if (folders) {
            struct stat entry{};
            if (::fstatat(folders->source.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
                st = entry;
            }
        } else {
            st = lstatOf(source);
        }
        const int code = errno;
        if (folders && st && S_ISREG(st->st_mode) && st->st_nlink == 1 && st->st_size <= sideBySideLimit &&
            workers_->submit({folders, name, source, destination, {}})) {
            ++handedOver_;
            if (handedOver_ >= maxHandedOver) {
                takenBack(workers_->take());
            }
            takeBackDone();
            return;
        }
        if (!st) {
            fail(ObjectKind::other, source, destination, code, Stage::scanSource);
            return;
        }
        if (S_ISDIR(st->st_mode)) {
            // The files handed over so far may still be copied while the walk goes down.
            open.release();
        } else {
            takeBackAll();
        }
        copyExamined(source, destination, *st);
    }

    // Called from the workers, several at once: touches nothing of the walk's.
    platform::FileCopyResult copyHandedOver(const FileCopyWorkers::File& file) const
    {
        platform::FileCopyOptions options;
        options.allowClone = allowClone_;
        options.progress = [this](std::int64_t) { return waitWhilePaused(); };
        return platform::copyRegularFileAt(file.folders->source.get(), file.name, file.folders->destination.get(),
                                           file.name, options);
    }

    // What the workers did with one file, recorded in the order the walk handed the files over.
    void takenBack(const FileCopyWorkers::File& file)
    {
        --handedOver_;
        takingBack_ = true;
        try {
            send(LocalCopyEvent::startingFile(relativePath(file.source)));
            fileCopied(file.source, file.destination, file.result);
        } catch (...) {
            takingBack_ = false;
            throw;
        }
        takingBack_ = false;
    }

    void takeBackDone()
    {
        while (handedOver_ > 0) {
            auto file = workers_->takeIfDone();
            if (!file) {
                return;
            }
            takenBack(*file);
        }
    }

    void takeBackDownTo(std::size_t count)
    {
        while (handedOver_ > count) {
            takenBack(workers_->take());
        }
    }

    void takeBackAll()
    {
        takeBackDownTo(0);
        foldersLeftInFlight_ = 0;
    }

    void copyExamined(const std::string& source, const std::string& destination, const struct stat& st)
    {
        if (S_ISDIR(st.st_mode)) {
            copyFolder(source, destination, st);
        } else if (S_ISREG(st.st_mode)) {
            copyRegular(source, destination, st);
        } else {
            copySpecial(source, destination, st);
        }
    }

    void copyFolder(const std::string& source, const std::string& destination, const struct stat& st)
    {
        // Owner-writable while it fills; the exact mode comes with the rest of its metadata once the
        // whole copy is done, so nothing of ours is ever closed to our own clean-up.
        if (::mkdir(destination.c_str(), 0700) != 0) {
            int code = errno;
            fail(ObjectKind::directory, source, destination, code, directoryStage(source));
            return;
        }
        noteCreated(destination);
        std::vector<std::string> names;
        if (int code = LocalCopy::listNames(source, names); code != 0) {
            // Nothing of it can be copied: the empty folder just made goes again.
            if (::rmdir(destination.c_str()) == 0) {
                noteRemoved(destination);
            }
            fail(ObjectKind::directory, source, destination, code, Stage::scanSource);
            return;
        }
        OpenFolders open(source, destination);
        for (const auto& name : names) {
            copyEntry(name, RemotePath::join(source, name), RemotePath::join(destination, name), open);
        }
        if (handedOver_ > 0 && ++foldersLeftInFlight_ > maxFoldersLeftInFlight) {
            takeBackAll();
        }
        folders_.push_back({source, destination, st, {}});
        ++items_;
        send(LocalCopyEvent::finishedItem());
    }

    // Children before their parents: a folder's times and mode are set once nothing more goes into it.
    void finishFolders()
    {
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            const auto& [source, destination, st, sent] = *folder;
            UniqueFd sourceFd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            UniqueFd destinationFd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            platform::MetadataResult metadata;
            if (sourceFd && destinationFd) {
                metadata = platform::copyMetadata(sourceFd.get(), destinationFd.get(), st);
            } else {
                metadata = platform::copyMetadataAt(source, destination, st);
            }
            if (metadata.firstErrno != 0 && metadata.firstName != "owner") {
                folderAttributesFailed(source, destination, metadata.firstErrno);
            }
            noteArrived(source, destination, st);
        }
    }

    // A second name of an object this copy already wrote becomes a second name of its copy. False when
    // the object is met for the first time, or the destination takes no hard links (it is copied on
    // its own then).
    bool linkToEarlierCopy(const std::string& source, const std::string& destination, const struct stat& st)
    {
        if (st.st_nlink < 2) {
            return false;
        }
        auto earlier = links_.find({st.st_dev, st.st_ino});
        if (earlier == links_.end()) {
            return false;
        }
        if (::linkat(AT_FDCWD, earlier->second.c_str(), AT_FDCWD, destination.c_str(), 0) != 0) {
            int code = errno;
            if (code == EEXIST) {
                fail(ObjectKind::file, source, destination, code, Stage::writeDestination);
                return true;
            }
            Log::info(LogCategory::fileOps, "hard link not kept in a copy, copying the file on its own",
                      LogParams{{"path", destination}, {"errno", errnoText(code)}});
            return false;
        }
        noteCreated(destination);
        if (S_ISREG(st.st_mode)) {
            completedBytes_ += st.st_size;
            sendBytes(completedBytes_);
        }
        noteArrived(source, destination, st);
        ++items_;
        send(LocalCopyEvent::finishedItem());
        return true;
    }

    void noteLinkable(const std::string& destination, const struct stat& st)
    {
        if (st.st_nlink > 1) {
            links_.emplace(std::pair{st.st_dev, st.st_ino}, destination);
        }
    }

    void folderAttributesFailed(const std::string& source, const std::string& destination, int code)
    {
        if (!continueOnError_) {
            Log::info(LogCategory::fileOps, "folder attributes not applied to a copy",
                      LogParams{{"path", destination}, {"errno", errnoText(code)}});
            return;
        }
        auto [checked, fatal] = fatalCheck(code);
        (void)fatal;
        TransferIssue issue = TransferIssue::posix(checked, Stage::setAttributes, source, destination);
        issue.isFatal = false;
        record(issue, source, false);
    }

    // The kit's copy of one file: nothing of it is visible under its name before it is whole, and a
    // failure leaves nothing of it behind.
    void copyRegular(const std::string& source, const std::string& destination, const struct stat& st)
    {
        send(LocalCopyEvent::startingFile(relativePath(source)));
        currentBytes_ = 0;
        if (linkToEarlierCopy(source, destination, st)) {
            return;
        }
        std::optional<int> injected;
        platform::FileCopyOptions options;
        options.allowClone = allowClone_;
        options.progress = [&](std::int64_t done) {
            currentBytes_ = done;
            sendBytes(completedBytes_ + done);
            if (injector_ != nullptr && injector_->hook) {
                if (auto code = injector_->hook(source)) {
                    injector_->count.withLock([](int& n) { ++n; });
                    injected = *code;
                    return false;
                }
            }
            return waitWhilePaused();
        };
        const auto copied = platform::copyRegularFile(source, destination, options);
        if (copied.stopped && injected) {
            fail(ObjectKind::file, source, destination, *injected, Stage::writeDestination);
            return;
        }
        fileCopied(source, destination, copied);
    }

    // What the kit's copy of one file came to, by the walk or a worker.
    void fileCopied(const std::string& source, const std::string& destination, const platform::FileCopyResult& copied)
    {
        if (copied.stopped) {
            throw StopCopy{};
        }
        if (copied.code != 0) {
            const Stage stage =
                copied.side == platform::FailedSide::source ? Stage::readSource : Stage::writeDestination;
            currentBytes_ = copied.bytes;
            fail(ObjectKind::file, source, destination, copied.code, stage);
            currentBytes_ = 0;
            return;
        }
        noteCreated(destination);
        methods_.insert(copied.method);
        completedBytes_ += copied.bytes;
        currentBytes_ = 0;
        sendBytes(completedBytes_);
        noteLinkable(destination, copied.source);
        noteArrived(source, destination, copied.source);
        ++items_;
        send(LocalCopyEvent::finishedItem());
    }

    void copySpecial(const std::string& source, const std::string& destination, const struct stat& st)
    {
        send(LocalCopyEvent::startingFile(relativePath(source)));
        if (linkToEarlierCopy(source, destination, st)) {
            return;
        }
        if (auto made = platform::copySpecialNode(source, destination, st); made.code != 0) {
            Stage stage = made.side == platform::FailedSide::source ? Stage::readSource : Stage::writeDestination;
            fail(ObjectKind::file, source, destination, made.code, stage);
            return;
        }
        noteCreated(destination);
        platform::copyMetadataAt(source, destination, st);
        noteLinkable(destination, st);
        noteArrived(source, destination, st);
        ++items_;
        send(LocalCopyEvent::finishedItem());
    }

    Stage directoryStage(const std::string& source) const
    {
        UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        return fd ? Stage::createFolder : Stage::scanSource;
    }

    // Whether an error ends the whole operation: the destination's volume or the source gone, or a
    // destination volume that is now read-only.
    std::pair<int, bool> fatalCheck(int code) const
    {
        struct stat st{};
        struct statvfs vfs{};
        if (::stat(destinationFolder_.c_str(), &st) != 0 || ::statvfs(destinationFolder_.c_str(), &vfs) != 0 ||
            !lstatOf(rootSource_) || (destinationDevice_ && st.st_dev != *destinationDevice_)) {
            return {ENXIO, true};
        }
        if (code == EROFS && (vfs.f_flag & ST_RDONLY)) {
            return {EROFS, true};
        }
        return {code, TransferIssue::isFatalPOSIX(code)};
    }

    static std::string errnoText(int code)
    {
        return TransferIssue::errnoName(code).value_or(std::to_string(code));
    }

    void fail(ObjectKind kind, const std::string& source, const std::string& destination, int code,
              Stage stage)
    {
        // Issues come in the walk's order: what the workers did before this failure is recorded first.
        if (!takingBack_) {
            takeBackAll();
        }
        if (aborted_ || cancel_.isCancelled()) {
            throw StopCopy{};
        }
        int working = code == 0 ? EIO : code;
        if (!continueOnError_) {
            if (!firstError_) {
                firstError_ = {working, LocalCopy::stageNamesDestination(stage) ? destination : source};
            }
            throw StopCopy{};
        }
        if (reportedSources_.contains(source)) {
            return;
        }
        auto [checked, fatal] = fatalCheck(working);
        TransferIssue issue = TransferIssue::posix(checked, stage, source, destination);
        issue.isFatal = fatal;
        if (checked != working) {
            issue.facts["originalCode"] = std::to_string(working);
        }
        if (kind == ObjectKind::directory && stage == Stage::createFolder) {
            issue.affectedItemCount = 1 + countEntries(source, maxAffectedCount - 1);
        }
        if (kind == ObjectKind::file) {
            if (auto st = lstatOf(source); st && S_ISREG(st->st_mode)) {
                issue.facts["fileSize"] = std::to_string(st->st_size);
            }
            if (currentBytes_ > 0) {
                issue.facts["bytesDoneInFile"] = std::to_string(currentBytes_);
            }
        }
        if (issue.isFatal && transfer_ != nullptr) {
            switch (transfer_->resolveFatalBlocking(issue, [this] { return cancel_.isCancelled(); })) {
            case FatalDecision::retry:
                if (++retries_[source] <= LocalCopy::maxRetriesPerObject) {
                    retryQueue_.push_back({source, destination});
                    return;
                }
                issue.isFatal = false;
                break;
            case FatalDecision::abort:
                aborted_ = true;
                throw StopCopy{};
            case FatalDecision::skip:
                issue.isFatal = false;
                break;
            }
        }
        record(issue, source, true);
    }

    void record(const TransferIssue& issue, const std::string& source, bool failed)
    {
        issues_.push_back(issue);
        if (transfer_ != nullptr) {
            transfer_->report(issue);
        }
        reportedSources_.insert(source);
        if (failed) {
            failedSources_.push_back(source);
            if (source == rootSource_) {
                rootFailed_ = true;
            }
        }
    }

    // Whatever takes the name of the copy's root after ours went is someone else's: no clean-up
    // touches it.
    void noteRemoved(const std::string& destination)
    {
        if (destination == rootDestination_) {
            createdRoot_ = false;
        }
    }

    // A retried object goes into its folder as it is (still writable: folder modes come last); a folder
    // that denies us is the user's to open, and the denial becomes the object's issue.
    void processRetryQueue()
    {
        while (!retryQueue_.empty() && !aborted_ && !firstError_ && !cancel_.isCancelled()) {
            RetryItem item = retryQueue_.front();
            retryQueue_.pop_front();
            if (!waitWhilePaused()) {
                return;
            }
            reportedSources_.erase(item.source);
            if (lstatOf(item.destination)) {
                // The earlier attempt left it (a folder that was partly filled): copy what is missing
                // would need a merge; the object is given up with its name taken.
                fail(ObjectKind::other, item.source, item.destination, EEXIST, Stage::writeDestination);
                continue;
            }
            copyObject(item.source, item.destination);
            takeBackAll();
        }
    }

    void removeWhatWeCreated()
    {
        if (createdRoot_) {
            withoutCancellation([&] { RemovalWalk::removeQuietly(rootDestination_); });
        }
    }

    std::string methodText() const
    {
        std::string text;
        for (auto method : {platform::DataMethod::clone, platform::DataMethod::copyRange,
                            platform::DataMethod::readWrite}) {
            if (methods_.contains(method)) {
                text += (text.empty() ? "" : "+") + std::string(platform::methodName(method));
            }
        }
        return text.empty() ? "copy" : text;
    }

    const std::string rootSource_;
    const std::string rootDestination_;
    const std::string destinationFolder_;
    const bool allowClone_;
    const CancelFlag& cancel_;
    const std::shared_ptr<TransferContext> transfer_;
    CopyFailureInjector* injector_;
    const LocalCopyListener& events_;
    const bool continueOnError_;
    std::optional<dev_t> destinationDevice_;

    std::int64_t completedBytes_ = 0;
    std::int64_t currentBytes_ = 0;
    std::int64_t reportedBytes_ = 0;
    int items_ = 0;
    bool createdRoot_ = false;
    bool rootFailed_ = false;
    bool aborted_ = false;
    std::optional<std::pair<int, std::string>> firstError_;
    std::vector<TransferIssue> issues_;
    std::vector<std::string> failedSources_;
    std::set<std::string> reportedSources_;
    std::deque<RetryItem> retryQueue_;
    std::map<std::string, int> retries_;
    std::set<platform::DataMethod> methods_;
    // Created folders in creation order, for their metadata at the end.
    std::vector<CopiedObject> folders_;
    std::vector<CopiedObject> arrived_;
    // The copy of each object with several names met so far, by device and inode.
    std::map<std::pair<dev_t, ino_t>, std::string> links_;
    // Files handed to the workers, not yet taken back.
    std::size_t handedOver_ = 0;
    int foldersLeftInFlight_ = 0;
    bool takingBack_ = false;
    // Last, so that it stops before anything its workers use goes.
    std::unique_ptr<FileCopyWorkers> workers_;
};

} // namespace

namespace {

// A copy never writes over anything: its destination must be free.
void requireFree(const std::string& destination)
{
    if (lstatOf(destination)) {
        throw SorvelError::alreadyExists(RemotePath::lastComponent(destination));
    }
}

} // namespace

LocalCopyOutcome LocalCopy::copySync(const std::string& source, const std::string& destination, bool allowClone,
                                     const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer,
                                     CopyFailureInjector* injector, const LocalCopyListener& events,
                                     const CopiedSoFar& before)
{
    if (!lstatOf(source)) {
        throw SorvelErrors::posix(errno, source);
    }
    if (!before.owns(destination)) {
        requireFree(destination);
    }
    if (cancel.isCancelled()) {
        throw SorvelError::cancelled();
    }
    // A test's failure injector keeps every copy on the local engine, which it drives.
    if (injector == nullptr && NetworkVolume::takesNetworkRoad(source, destination, platform::MountTable::current())) {
        if (auto mount = SMBMountInfo::detect(RemotePath::parent(destination))) {
            if (auto outcome = copyToShare(source, destination, *mount, SMBCredentialCache::shared().lookup(*mount),
                                           cancel, transfer, events, before)) {
                return *outcome;
            }
        }
        // The ordinary ways merge into nothing: what an earlier attempt left is a name taken to them.
        requireFree(destination);
        return NetworkParallelCopy::copyTree(source, destination, networkWorkers, cancel, transfer, nullptr, events);
    }
    requireFree(destination);
    CopyContext context(source, destination, allowClone, cancel, transfer, injector, events);
    return context.run();
}

std::optional<LocalCopyOutcome> LocalCopy::copyToShare(const std::string& source, const std::string& destination,
                                                       const SMBMountInfo& mount,
                                                       const std::optional<SMBCredential>& credential,
                                                       const CancelFlag& cancel,
                                                       const std::shared_ptr<TransferContext>& transfer,
                                                       const LocalCopyListener& events, const CopiedSoFar& before)
{
    if (!before.owns(destination)) {
        requireFree(destination);
    }
    try {
        return SMBFastCopy::copyEntries({{source, destination}}, mount, credential, cancel, transfer, events,
                                        SMBFastCopy::applyAttributesThroughMount,
                                        SMBFastCopy::removePartialThroughMount, {}, before);
    } catch (const SMB2Error& declined) {
        // Nothing was written: the item goes the ordinary network way.
        Log::info(LogCategory::fileOps, "direct SMB2 upload declined, using the parallel network copy",
                  LogParams{{"dst", destination}, {"host", mount.host}, {"reason", declined.what()}});
        return std::nullopt;
    }
}

std::string LocalCopy::displayName(const std::string& rootSource, const std::string& path)
{
    std::string folder = RemotePath::parent(rootSource);
    std::string base = folder == "/" ? "/" : folder + "/";
    return path.starts_with(base) ? path.substr(base.size()) : RemotePath::lastComponent(path);
}

int LocalCopy::listNames(const std::string& path, std::vector<std::string>& names)
{
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return errno;
    }
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    int code = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return code;
}

bool LocalCopy::waitWhilePaused(const std::shared_ptr<TransferContext>& transfer, const CancelFlag& cancel)
{
    if (transfer != nullptr) {
        return transfer->control()->blockIfPaused([&cancel] { return cancel.isCancelled(); });
    }
    return !cancel.isCancelled();
}

bool LocalCopy::stageNamesDestination(TransferIssue::Stage stage)
{
    return stage == Stage::writeDestination || stage == Stage::createFolder || stage == Stage::setAttributes ||
           stage == Stage::replaceExisting;
}

} // namespace sorvel::core
