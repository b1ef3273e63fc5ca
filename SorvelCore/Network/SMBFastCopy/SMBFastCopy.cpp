#include "SorvelCore/Network/SMBFastCopy/SMBFastCopy.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Network/NetworkVolume.h"
#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Copy/FileCopy.h"

namespace sorvel::core {

namespace {

using Stage = TransferIssue::Stage;

constexpr std::uint32_t openExisting = 1;
constexpr std::uint32_t createNew = 2;

struct DirEntry {
    std::string sourcePath;
    std::string dstLocalPath;
    std::string relSMBPath;
    double mtimeUnix = 0;
    bool hasAttributes = false;
    struct stat st {};
};

struct FileEntry {
    std::string sourcePath;
    std::string dstLocalPath;
    std::string relSMBPath;
    std::string displayName;
    std::int64_t size = 0;
    double mtimeUnix = 0;
    bool hasAttributes = false;
    struct stat st {};
};

struct SpecialEntry {
    std::string sourcePath;
    std::string dstLocalPath;
    std::string displayName;
    struct stat st {};
};

struct RootPlan {
    std::string src;
    std::string dstLocal;
    std::string relSMB;
    std::string sourceBase;
};

// A source name SMB2 would carry under another name or into another folder.
struct UncarriableName {};
// The attribute pass stopped at its checkpoint.
struct AttributesStopped {};

bool carriable(const std::string& name)
{
    return PathCoding::isValidUTF8(name) && name.find('\\') == std::string::npos;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

double mtimeOf(const struct stat& st)
{
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

int errnoOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

std::string displayNameOf(const std::string& sourcePath, const std::string& sourceBase)
{
    const std::string prefix = sourceBase == "/" ? "/" : sourceBase + "/";
    return sourcePath.starts_with(prefix) ? sourcePath.substr(prefix.size()) : RemotePath::lastComponent(sourcePath);
}

std::size_t depthOf(const std::string& relSMBPath)
{
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start <= relSMBPath.size()) {
        const std::size_t end = std::min(relSMBPath.find('\\', start), relSMBPath.size());
        depth += end > start ? 1 : 0;
        start = end + 1;
    }
    return depth;
}

std::vector<SMB2Request> folderRequests(const DirEntry& folder)
{
    return {{SMB2Command::create, SMB2Wire::encodeCreateBody(folder.relSMBPath, true, createNew)},
            {SMB2Command::close, SMB2Wire::encodeCloseBody(SMB2FileID::compoundRelated())}};
}

std::vector<SMB2Request> folderTimeRequests(const DirEntry& folder)
{
    const SMB2FileID& related = SMB2FileID::compoundRelated();
    return {{SMB2Command::create, SMB2Wire::encodeCreateBody(folder.relSMBPath, true, openExisting)},
            {SMB2Command::setInfo, SMB2Wire::encodeSetBasicInfoBody(related, folder.mtimeUnix, true)},
            {SMB2Command::close, SMB2Wire::encodeCloseBody(related)}};
}

// The share's server serves one connection with one process, which a stream of small files keeps
// busy: many of them go faster over two. The second connection uploads its share of the small files on
// a task of its own; what its callbacks report waits here until the copy's own thread takes it.
class SecondUpload {
public:
    struct Report {
        enum class Kind { start, bytes, complete, leftBehind } kind;
        std::size_t job = 0;
        std::int64_t total = 0;
        std::optional<SMB2UploadFailure> failure;
        bool created = false;
    };

    SecondUpload(std::unique_ptr<SMB2Client> client, std::vector<SMB2UploadJob> jobs, std::function<bool()> mayGoOn)
        : client_(std::move(client)), jobs_(std::move(jobs)), mayGoOn_(std::move(mayGoOn))
    {
        task_ = sorvel::spawn([this] { upload(); });
    }
    ~SecondUpload()
    {
        stop();
        task_.join();
        client_->disconnect();
    }
    SecondUpload(const SecondUpload&) = delete;
    SecondUpload& operator=(const SecondUpload&) = delete;

    const std::vector<SMB2UploadJob>& jobs() const { return jobs_; }
    void stop() { stopping_.store(true); }

    // What came since the last call; with `wait`, blocks until something came or the upload ended.
    std::deque<Report> take(bool wait)
    {
        std::unique_lock guard(lock_);
        if (wait) {
            arrived_.wait(guard, [this] { return !reports_.empty() || ended_; });
        }
        return std::exchange(reports_, {});
    }
    bool ended()
    {
        const std::lock_guard guard(lock_);
        return ended_ && reports_.empty();
    }
    // After the upload ended: what its connection threw, if anything.
    std::exception_ptr error() const { return error_; }

private:
    void post(Report report)
    {
        const std::lock_guard guard(lock_);
        reports_.push_back(std::move(report));
        arrived_.notify_all();
    }
    std::size_t indexOf(const SMB2UploadJob& job) const { return static_cast<std::size_t>(&job - jobs_.data()); }

    void upload()
    {
        SMB2UploadCallbacks callbacks;
        callbacks.shouldContinue = [this] { return !stopping_.load() && mayGoOn_(); };
        callbacks.onStart = [this](const SMB2UploadJob& job) { post({Report::Kind::start, indexOf(job), 0, std::nullopt, false}); };
        callbacks.onBytes = [this](std::int64_t total) { post({Report::Kind::bytes, 0, total, std::nullopt, false}); };
        callbacks.onComplete = [this](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure) {
            post({Report::Kind::complete, indexOf(job), 0, failure, false});
        };
        callbacks.onLeftBehind = [this](const SMB2UploadJob& job, bool created) {
            post({Report::Kind::leftBehind, indexOf(job), 0, std::nullopt, created});
        };
        try {
            client_->putFiles(jobs_, callbacks);
        } catch (...) {
            error_ = std::current_exception();
        }
        const std::lock_guard guard(lock_);
        ended_ = true;
        arrived_.notify_all();
    }

    std::unique_ptr<SMB2Client> client_;
    const std::vector<SMB2UploadJob> jobs_;
    const std::function<bool()> mayGoOn_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Report> reports_;
    bool ended_ = false;
    std::exception_ptr error_;
    Task<void> task_;
};

// One call of copyEntries after its connection is open: the plan, the run state and the phases.
class FastCopyRun {
public:
    FastCopyRun(std::vector<RootPlan> plans, SMB2Client& client, std::function<std::unique_ptr<SMB2Client>()> connect,
                const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer,
                const LocalCopyListener& events, const SMBFastCopy::ApplyAttributes& applyAttributes,
                const SMBFastCopy::RemovePartial& removePartial)
        : plans_(std::move(plans)), client_(client), connect_(std::move(connect)), cancel_(cancel),
          transfer_(transfer), events_(events),
          applyAttributes_(applyAttributes), removePartial_(removePartial),
          continueOnError_(transfer != nullptr && transfer->continueOnError()),
          mounts_(platform::MountTable::current())
    {
        for (const auto& plan : plans_) {
            roots_.insert(plan.src);
        }
    }

    LocalCopyOutcome run()
    {
        for (const auto& plan : plans_) {
            walk(plan.src, plan.dstLocal, plan.relSMB, plan.sourceBase);
        }
        folderPass();
        createFoldersBySMB2();
        uploadFiles();
        removeRecordedPartials();
        if (cancel_.isCancelled() || aborted_) {
            throw SorvelError::cancelled();
        }
        send(LocalCopyEvent::totalBytes(bytes_));
        copySpecialItems();
        refreshListings();
        applyAttributes();
        setFolderTimes();
        for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
            arrived_.push_back({(*folder)->sourcePath, (*folder)->dstLocalPath, (*folder)->st});
        }
        return {"smb2", bytes_, items_, failedSources_, issues_, rootFailed_, std::move(arrived_)};
    }

    // What an ending call leaves: the incomplete files of its own and, on cancellation, every root it
    // created in full or in part. Runs after the connection is closed, through the mount.
    void removeLeftovers(bool cancelled)
    {
        removeRecordedPartials();
        if (cancelled) {
            for (const auto& path : createdRoots_) {
                removePartial_(path);
            }
        }
    }

private:
    void send(const LocalCopyEvent& event) const
    {
        if (events_) {
            events_(event);
        }
    }

    bool waitWhilePaused() const { return LocalCopy::waitWhilePaused(transfer_, cancel_); }

    // The path is a blocked folder or lies below one.
    bool isBlocked(const std::string& path) const { return blocked_.contains(path) || isBelowBlocked(path); }

    bool isBelowBlocked(const std::string& path) const
    {
        if (blocked_.empty()) {
            return false;
        }
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            if (blocked_.contains(path.substr(0, slash))) {
                return true;
            }
        }
        return false;
    }

    void finished(std::int64_t size)
    {
        bytes_ += size;
        ++items_;
        send(LocalCopyEvent::finishedItem());
    }

    void noteCreatedRoot(const std::string& source, const std::string& destination)
    {
        if (roots_.contains(source)) {
            createdRoots_.push_back(destination);
        }
    }

    // `facts` and `message`, when given, say more than the errno can (what a server confirmed).
    void record(int code, Stage stage, const std::string& source, const std::string& destination,
                const std::string& errorPath, bool blocking, std::map<std::string, std::string> facts = {},
                const std::string& message = {})
    {
        if (!continueOnError_) {
            throw SorvelErrors::posix(code, errorPath);
        }
        TransferIssue issue = TransferIssue::posix(code, stage, source, destination);
        issue.facts = std::move(facts);
        if (!message.empty()) {
            issue.message = message;
        }
        issue.isFatal = TransferIssue::isFatalPOSIX(code);
        if (issue.isFatal) {
            if (transfer_->resolveFatalBlocking(issue, [this] { return cancel_.isCancelled(); }) ==
                FatalDecision::abort) {
                aborted_ = true;
                throw SorvelError::cancelled();
            }
            issue.isFatal = false;
        }
        issues_.push_back(issue);
        transfer_->report(issue);
        failedSources_.push_back(source);
        rootFailed_ = rootFailed_ || roots_.contains(source);
        if (blocking) {
            blocked_.insert(source);
        }
    }

    void walk(const std::string& src, const std::string& dst, const std::string& rel, const std::string& base)
    {
        if (!waitWhilePaused()) {
            throw SorvelError::cancelled();
        }
        struct stat st {};
        errno = 0;
        if (::lstat(src.c_str(), &st) != 0) {
            record(errnoOr(ENOENT), Stage::scanSource, src, dst, src, false);
            return;
        }
        if (S_ISREG(st.st_mode)) {
            files_.push_back({src, dst, rel, displayNameOf(src, base), st.st_size, mtimeOf(st),
                              SMBFastCopy::hasExtendedAttributes(src), st});
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            specials_.push_back({src, dst, displayNameOf(src, base), st});
            return;
        }
        dirs_.push_back({src, dst, rel, mtimeOf(st), SMBFastCopy::hasExtendedAttributes(src), st});
        // Byte order, and each name sent as it is: composing it would rename a decomposed name and
        // merge two names that the local disk keeps apart.
        std::vector<std::string> names;
        if (const int code = LocalCopy::listNames(src, names); code != 0) {
            record(code, Stage::scanSource, src, dst, src, true);
            return;
        }
        for (const auto& name : names) {
            if (!carriable(name)) {
                throw UncarriableName{};
            }
            walk(joined(src, name), joined(dst, name), rel + "\\" + name, base);
        }
    }

    // A root folder is made through the mount where its parent is a folder of a network volume.
    bool madeByMount(const std::string& dstLocal) const
    {
        const std::string parent = RemotePath::parent(dstLocal);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        const auto volume = NetworkVolume::mountOf(parent, mounts_);
        return volume && volume->isNetwork();
    }

    void folderPass()
    {
        for (const auto& folder : dirs_) {
            if (isBlocked(folder.sourcePath)) {
                continue;
            }
            if (!waitWhilePaused()) {
                throw SorvelError::cancelled();
            }
            if (!roots_.contains(folder.sourcePath) || !madeByMount(folder.dstLocalPath)) {
                queued_.push_back(&folder);
                continue;
            }
            errno = 0;
            if (::mkdir(folder.dstLocalPath.c_str(), 0755) == 0) {
                madeThroughMount_.insert(folder.dstLocalPath);
                createdRoots_.push_back(folder.dstLocalPath);
                createdFolders_.push_back(&folder);
                finished(0);
            } else {
                record(errnoOr(EIO), Stage::createFolder, folder.sourcePath, folder.dstLocalPath,
                       folder.dstLocalPath, true);
            }
        }
    }

    void createFoldersBySMB2()
    {
        std::map<std::size_t, std::vector<const DirEntry*>> byDepth;
        for (const auto* folder : queued_) {
            byDepth[depthOf(folder->relSMBPath)].push_back(folder);
        }
        for (const auto& [depth, folders] : byDepth) {
            if (!waitWhilePaused() || aborted_) {
                throw SorvelError::cancelled();
            }
            std::vector<const DirEntry*> batch;
            for (const auto* folder : folders) {
                if (!isBlocked(folder->sourcePath)) {
                    batch.push_back(folder);
                }
            }
            client_.pipeline<const DirEntry*>(
                batch, [](const DirEntry* folder) { return folderRequests(*folder); },
                [this](const DirEntry* folder, std::optional<std::uint32_t> status) {
                    if (status) {
                        record(SMB2NTStatus::toPOSIXErrno(*status), Stage::createFolder, folder->sourcePath,
                               folder->dstLocalPath, folder->dstLocalPath, true);
                        return;
                    }
                    noteCreatedRoot(folder->sourcePath, folder->dstLocalPath);
                    createdFolders_.push_back(folder);
                    finished(0);
                });
        }
    }

    void uploadFiles();
    std::unique_ptr<SecondUpload> startSecondUpload(std::vector<SMB2UploadJob>& jobs,
                                                    std::vector<const FileEntry*>& entryOfJob,
                                                    std::vector<const FileEntry*>& entryOfSecond);
    void fileCompleted(const FileEntry& file, const std::optional<SMB2UploadFailure>& failure);
    void fileLeftBehind(const FileEntry& file, bool created);
    void removeRecordedPartials();
    void copySpecialItems();
    void refreshListings();
    void applyAttributes();
    void setFolderTimes();

    const std::vector<RootPlan> plans_;
    SMB2Client& client_;
    const std::function<std::unique_ptr<SMB2Client>()> connect_;
    const CancelFlag& cancel_;
    const std::shared_ptr<TransferContext> transfer_;
    const LocalCopyListener& events_;
    const SMBFastCopy::ApplyAttributes& applyAttributes_;
    const SMBFastCopy::RemovePartial& removePartial_;
    const bool continueOnError_;
    const std::vector<platform::MountEntry> mounts_;

    std::set<std::string> roots_;
    std::vector<DirEntry> dirs_;
    std::vector<FileEntry> files_;
    std::vector<SpecialEntry> specials_;
    std::set<std::string> blocked_;
    bool aborted_ = false;
    std::vector<TransferIssue> issues_;
    std::vector<std::string> failedSources_;
    bool rootFailed_ = false;
    std::int64_t bytes_ = 0;
    int items_ = 0;
    std::set<std::string> madeThroughMount_;
    std::vector<std::string> createdRoots_;
    std::vector<const DirEntry*> queued_;
    std::vector<const DirEntry*> createdFolders_;
    std::vector<const FileEntry*> attributeFiles_;
    std::vector<CopiedObject> arrived_;
    // Root files whose names were taken on the share before the upload began.
    std::set<std::string> takenBefore_;
    // Incomplete files of this call's own, removed once the upload has drained or the call ends.
    std::vector<std::string> partials_;
};

void FastCopyRun::uploadFiles()
{
    std::vector<SMB2UploadJob> jobs;
    std::vector<const FileEntry*> entryOfJob;
    for (const auto& file : files_) {
        if (isBelowBlocked(file.sourcePath)) {
            continue;
        }
        jobs.push_back({file.sourcePath, file.relSMBPath, file.size, file.mtimeUnix});
        entryOfJob.push_back(&file);
        // A root file lands in a folder that was there before: whether its name was taken tells,
        // after a lost connection, whether a file by that name can be the call's own.
        struct stat st {};
        if (roots_.contains(file.sourcePath) && ::lstat(file.dstLocalPath.c_str(), &st) == 0) {
            takenBefore_.insert(file.dstLocalPath);
        }
    }
    std::vector<const FileEntry*> entryOfSecond;
    const std::unique_ptr<SecondUpload> second = startSecondUpload(jobs, entryOfJob, entryOfSecond);
    const auto entryOf = [&](const SMB2UploadJob& job) -> const FileEntry& {
        return *entryOfJob[static_cast<std::size_t>(&job - jobs.data())];
    };
    std::int64_t ownTotal = 0;
    std::int64_t secondTotal = 0;
    std::exception_ptr secondFailure;
    // The second connection's reports, on this thread; a failure they record stops both uploads, and
    // is thrown once both have drained, as one of this connection's own would be.
    const auto takeSecond = [&](bool wait) {
        if (!second) {
            return;
        }
        for (auto& report : second->take(wait)) {
            const FileEntry& entry = *entryOfSecond[report.job];
            switch (report.kind) {
            case SecondUpload::Report::Kind::start:
                send(LocalCopyEvent::startingFile(entry.displayName));
                break;
            case SecondUpload::Report::Kind::bytes:
                secondTotal = report.total;
                send(LocalCopyEvent::totalBytes(ownTotal + secondTotal));
                break;
            case SecondUpload::Report::Kind::complete:
                if (secondFailure) {
                    if (report.failure && report.failure->created()) {
                        partials_.push_back(entry.dstLocalPath);
                    }
                    break;
                }
                try {
                    fileCompleted(entry, report.failure);
                } catch (...) {
                    secondFailure = std::current_exception();
                    second->stop();
                }
                break;
            case SecondUpload::Report::Kind::leftBehind:
                fileLeftBehind(entry, report.created);
                break;
            }
        }
    };
    SMB2UploadCallbacks callbacks;
    callbacks.shouldContinue = [&] {
        takeSecond(false);
        const bool going = waitWhilePaused() && !aborted_ && !secondFailure;
        if (!going && second) {
            second->stop();
        }
        return going;
    };
    callbacks.onStart = [&](const SMB2UploadJob& job) { send(LocalCopyEvent::startingFile(entryOf(job).displayName)); };
    callbacks.onBytes = [&](std::int64_t total) {
        ownTotal = total;
        send(LocalCopyEvent::totalBytes(ownTotal + secondTotal));
    };
    callbacks.onComplete = [&](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure) {
        fileCompleted(entryOf(job), failure);
    };
    callbacks.onLeftBehind = [&](const SMB2UploadJob& job, bool created) { fileLeftBehind(entryOf(job), created); };
    try {
        client_.putFiles(jobs, callbacks);
    } catch (...) {
        if (second) {
            second->stop();
            secondFailure = secondFailure ? secondFailure : std::current_exception();
            while (!second->ended()) {
                takeSecond(true);
            }
            takeSecond(false);
        }
        throw;
    }
    if (!second) {
        return;
    }
    if (aborted_ || !waitWhilePaused()) {
        second->stop();
    }
    while (!second->ended()) {
        takeSecond(true);
    }
    takeSecond(false);
    if (secondFailure) {
        std::rethrow_exception(secondFailure);
    }
    if (const auto error = second->error()) {
        std::rethrow_exception(error);
    }
}

// Every second small file goes over a connection of its own when there are many of them and the
// server takes one more login; otherwise (or when that fails) everything stays on this one.
std::unique_ptr<SecondUpload> FastCopyRun::startSecondUpload(std::vector<SMB2UploadJob>& jobs,
                                                             std::vector<const FileEntry*>& entryOfJob,
                                                             std::vector<const FileEntry*>& entryOfSecond)
{
    const auto chunk = static_cast<std::int64_t>(std::min(client_.maxWriteSize(), SMB2Client::maxChunk));
    const auto small = std::count_if(jobs.begin(), jobs.end(), [&](const SMB2UploadJob& job) { return job.size <= chunk; });
    if (!connect_ || small < static_cast<std::ptrdiff_t>(SMBFastCopy::smallFilesForSecondConnection)) {
        return nullptr;
    }
    std::unique_ptr<SMB2Client> other;
    try {
        other = connect_();
    } catch (const std::exception&) {
        return nullptr;
    }
    std::vector<SMB2UploadJob> kept;
    std::vector<const FileEntry*> keptEntries;
    std::vector<SMB2UploadJob> given;
    bool give = false;
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const bool isSmall = jobs[index].size <= chunk;
        give = isSmall && !give;
        if (isSmall && give) {
            given.push_back(std::move(jobs[index]));
            entryOfSecond.push_back(entryOfJob[index]);
        } else {
            kept.push_back(std::move(jobs[index]));
            keptEntries.push_back(entryOfJob[index]);
        }
    }
    jobs = std::move(kept);
    entryOfJob = std::move(keptEntries);
    return std::make_unique<SecondUpload>(std::move(other), std::move(given), [this] { return waitWhilePaused(); });
}

void FastCopyRun::fileCompleted(const FileEntry& file, const std::optional<SMB2UploadFailure>& failure)
{
    if (!failure) {
        noteCreatedRoot(file.sourcePath, file.dstLocalPath);
        if (file.hasAttributes) {
            attributeFiles_.push_back(&file);
        }
        arrived_.push_back({file.sourcePath, file.dstLocalPath, file.st});
        finished(file.size);
        return;
    }
    // Noted before the failure is recorded, which may end the call.
    if (failure->created()) {
        partials_.push_back(file.dstLocalPath);
    }
    switch (failure->kind()) {
    case SMB2UploadFailure::Kind::cancelled:
        // A cancellation removes the created roots: only a file this call created is one.
        if (failure->created()) {
            noteCreatedRoot(file.sourcePath, file.dstLocalPath);
        }
        break;
    case SMB2UploadFailure::Kind::source:
        record(failure->errnoValue(), Stage::readSource, file.sourcePath, file.dstLocalPath, file.sourcePath, false);
        break;
    case SMB2UploadFailure::Kind::remote:
        record(SMB2NTStatus::toPOSIXErrno(failure->status()), Stage::writeDestination, file.sourcePath,
               file.dstLocalPath, file.dstLocalPath, false);
        break;
    case SMB2UploadFailure::Kind::shortWrite:
        record(failure->posixErrno(), Stage::writeDestination, file.sourcePath, file.dstLocalPath, file.dstLocalPath,
               false,
               {{"fileSize", std::to_string(failure->sent())}, {"bytesConfirmed", std::to_string(failure->confirmed())}},
               "The server confirmed only " + std::to_string(failure->confirmed()) + " of " +
                   std::to_string(failure->sent()) + " bytes written");
        break;
    }
}

void FastCopyRun::fileLeftBehind(const FileEntry& file, bool created)
{
    // Below a root, every folder is one this call made new, so any file in it is the call's own;
    // a root file is only when its name was free before the upload.
    if (created || !roots_.contains(file.sourcePath) || !takenBefore_.contains(file.dstLocalPath)) {
        partials_.push_back(file.dstLocalPath);
    }
}

void FastCopyRun::removeRecordedPartials()
{
    for (const auto& path : partials_) {
        removePartial_(path);
    }
    partials_.clear();
}

void FastCopyRun::copySpecialItems()
{
    for (const auto& item : specials_) {
        if (isBelowBlocked(item.sourcePath)) {
            continue;
        }
        if (!waitWhilePaused()) {
            throw SorvelError::cancelled();
        }
        send(LocalCopyEvent::startingFile(item.displayName));
        const auto made = platform::copySpecialNode(item.sourcePath, item.dstLocalPath, item.st);
        if (made.code != 0) {
            record(made.code, Stage::writeDestination, item.sourcePath, item.dstLocalPath, item.dstLocalPath, false);
            continue;
        }
        // Its mode, owner, times and attributes, as far as the mount keeps them.
        platform::copyMetadataAt(item.sourcePath, item.dstLocalPath, item.st);
        noteCreatedRoot(item.sourcePath, item.dstLocalPath);
        arrived_.push_back({item.sourcePath, item.dstLocalPath, item.st});
        ++items_;
        send(LocalCopyEvent::totalBytes(bytes_));
        send(LocalCopyEvent::finishedItem());
    }
}

void FastCopyRun::refreshListings()
{
    std::set<std::string> parents;
    for (const auto& plan : plans_) {
        if (!madeThroughMount_.contains(plan.dstLocal)) {
            parents.insert(RemotePath::parent(plan.dstLocal));
        }
    }
    for (const auto& parent : parents) {
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        if (const auto volume = NetworkVolume::mountOf(parent, mounts_); volume && volume->isNetwork()) {
            SMBFastCopy::refreshListingQuietly(parent);
        }
    }
}

void FastCopyRun::applyAttributes()
{
    struct Job {
        const std::string* src;
        const std::string* dst;
        double mtime;
    };
    std::vector<Job> jobs;
    for (const auto* file : attributeFiles_) {
        jobs.push_back({&file->sourcePath, &file->dstLocalPath, file->mtimeUnix});
    }
    for (const auto* folder : createdFolders_) {
        if (folder->hasAttributes) {
            jobs.push_back({&folder->sourcePath, &folder->dstLocalPath, folder->mtimeUnix});
        }
    }
    std::atomic<int> failures{0};
    try {
        forEachIndexConcurrently(jobs.size(), SMBFastCopy::attributeWorkers, [&](std::size_t index) {
            if (!waitWhilePaused()) {
                throw AttributesStopped{};
            }
            const Job& job = jobs[index];
            if (applyAttributes_(*job.src, *job.dst, job.mtime) != 0) {
                failures.fetch_add(1);
            }
        });
    } catch (const AttributesStopped&) {
        throw SorvelError::cancelled();
    }
    if (failures.load() > 0) {
        SorvelLogger::shared().log(LogLevel::warning, LogCategory::fileOps,
                                   "extended attributes not applied to some uploaded files", "smb2.attributes",
                                   std::nullopt, LogParams{{"count", std::to_string(failures.load())}});
    }
}

void FastCopyRun::setFolderTimes()
{
    const std::vector<const DirEntry*> latestFirst(createdFolders_.rbegin(), createdFolders_.rend());
    try {
        client_.pipeline<const DirEntry*>(
            latestFirst, [](const DirEntry* folder) { return folderTimeRequests(*folder); }, {});
    } catch (const std::exception&) {
        // The folders stand whole; a time the server did not take changes nothing else.
    }
}

std::vector<RootPlan> planRoots(const std::vector<SMBFastCopy::Entry>& entries, const SMBMountInfo& mount)
{
    std::vector<RootPlan> plans;
    for (const auto& entry : entries) {
        const auto rel = mount.relativeSMBPath(entry.dstLocal);
        if (!rel || rel->empty()) {
            throw SMB2Error::unsupported();
        }
        // The part below the mount point must arrive as it is: "\" would split a name in the share.
        const std::size_t prefix = mount.mountPoint == "/" ? 1 : mount.mountPoint.size() + 1;
        const std::string_view below = std::string_view(entry.dstLocal).substr(prefix);
        if (!PathCoding::isValidUTF8(below) || below.find('\\') != std::string_view::npos) {
            throw SMB2Error::unsupported();
        }
        plans.push_back({entry.src, entry.dstLocal, *rel, RemotePath::parent(entry.src)});
    }
    return plans;
}

} // namespace

int SMBFastCopy::connectionErrno(const SMB2Error& error)
{
    switch (error.kind()) {
    case SMB2Error::Kind::connectionFailed:
        return ECONNRESET;
    case SMB2Error::Kind::ntStatus:
        return SMB2NTStatus::toPOSIXErrno(error.status());
    case SMB2Error::Kind::protocolError:
    case SMB2Error::Kind::unsupported:
        break;
    }
    return EIO;
}

LocalCopyOutcome SMBFastCopy::copyEntries(const std::vector<Entry>& entries, const SMBMountInfo& mount,
                                          const std::optional<SMBCredential>& credential, const CancelFlag& cancel,
                                          const std::shared_ptr<TransferContext>& transfer,
                                          const LocalCopyListener& events, const ApplyAttributes& applyAttributes,
                                          const RemovePartial& removePartial)
{
    if (entries.empty()) {
        return {"smb2", 0, 0, {}, {}, false, {}};
    }
    if (cancel.isCancelled()) {
        throw SorvelError::cancelled();
    }
    auto plans = planRoots(entries, mount);
    const auto client = SMB2Client::connect(mount, credential, connectTimeout);
    FastCopyRun run(
        std::move(plans), *client, [&] { return SMB2Client::connect(mount, credential, connectTimeout); }, cancel,
        transfer, events, applyAttributes, removePartial);
    try {
        auto outcome = run.run();
        client->disconnect();
        return outcome;
    } catch (const UncarriableName&) {
        // Found by the walk, before anything was written: the caller copies the ordinary way.
        client->disconnect();
        throw SMB2Error::unsupported();
    } catch (const SMB2Error& error) {
        client->disconnect();
        run.removeLeftovers(false);
        throw SorvelErrors::posix(connectionErrno(error), entries.front().dstLocal);
    } catch (...) {
        client->disconnect();
        const bool cancelled = isCancellation(std::current_exception());
        run.removeLeftovers(cancelled);
        if (cancelled) {
            throw SorvelError::cancelled();
        }
        throw;
    }
}

} // namespace sorvel::core
