#include "SorvelCore/Network/SMBFastCopy/SMBFastCopy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Network/LateWrites.h"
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
    // What the upload of it sent, kept as the server confirmed it; a new one for each attempt.
    mutable std::shared_ptr<SentBytes> sent;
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

// The target of a link, read where it is copied from; nothing for another item.
Bytes linkTarget(const SpecialEntry& item)
{
    if (!S_ISLNK(item.st.st_mode)) {
        return {};
    }
    Bytes target(PATH_MAX);
    const ssize_t length =
        ::readlink(item.sourcePath.c_str(), reinterpret_cast<char*>(target.data()), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return target;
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

using Clock = SMB2NWTransport::Clock;

// A failure of the connection after its set-up, for the user: the errno it stands for at the first
// entry's destination; a server that answered nothing says for how long the copy waited for it, its
// wait-out included (`silence`, to a tenth of a second).
SorvelError connectionError(const SMB2Error& error, const std::string& path, Clock::duration silence)
{
    if (error.kind() == SMB2Error::Kind::connectionFailed && error.text() == "receive timeout") {
        const auto tenths = std::chrono::round<std::chrono::duration<long long, std::deci>>(silence).count();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(tenths) / 10.0);
        ErrorIdentity identity = ErrorIdentity::posix(ETIMEDOUT, path);
        identity.message = std::string("The server sent no final reply for ") + seconds + " s";
        return SorvelError::system(std::move(identity));
    }
    return SorvelErrors::posix(SMBFastCopy::connectionErrno(error), path);
}

// The share's server serves one connection with one process, which a stream of small files keeps
// busy: many of them go faster over two. The second connection is set up on a task of its own while
// the first one uploads, and then takes small files that the first has not claimed yet; what its
// callbacks report waits here until the copy's own thread takes it. A set-up that fails or is given
// up leaves every file to the first connection; so does an upload that fails (the copy gives its
// unfinished files to the first connection).
class SecondUpload {
public:
    struct Report {
        enum class Kind { start, bytes, complete, leftBehind } kind;
        std::size_t job = 0;
        std::int64_t total = 0;
        std::optional<SMB2UploadFailure> failure;
        bool created = false;
        bool owed = false;
        Clock::time_point lastAnswer{};
    };
    using Connect = std::function<std::unique_ptr<SMB2Client>(const SMB2NWTransport::StopCheck&)>;

    // `jobs` outlive the upload; `claim` decides, on the upload's task, whether it takes one.
    SecondUpload(Connect connect, const std::vector<SMB2UploadJob>& jobs,
                 std::function<bool(const SMB2UploadJob&)> claim, std::function<bool()> mayGoOn,
                 const CancelFlag& cancel)
        : connect_(std::move(connect)), jobs_(jobs), claim_(std::move(claim)), mayGoOn_(std::move(mayGoOn)),
          cancel_(cancel)
    {
        task_ = sorvel::spawn([this] { upload(); });
    }
    ~SecondUpload() { finish(false); }
    SecondUpload(const SecondUpload&) = delete;
    SecondUpload& operator=(const SecondUpload&) = delete;

    std::size_t indexOf(const SMB2UploadJob& job) const { return static_cast<std::size_t>(&job - jobs_.data()); }
    // Ends the upload after what is in flight, and a set-up still under way at once.
    void stop() { stopping_.store(true); }
    // Every wait of its connection ends by `end` at the latest: for replies, the wait-out after them
    // and the server's end of the connection.
    void endWaitsBy(Clock::time_point end)
    {
        const std::lock_guard guard(lock_);
        endBy_ = end;
        if (client_) {
            client_->transport().endWaitsBy(end);
        }
    }
    // No file is left to take: a set-up still under way is given up; an upload goes on with what it has.
    void noMoreFiles() { unwanted_.store(true); }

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
    // After the upload ended: what its connection threw while uploading, if anything.
    std::exception_ptr error() const { return error_; }
    // After the upload ended: the failure of its connection, for the user, at `path`; none when the
    // connection did not fail (a stop, a Cancel or the copy's own error ended it).
    std::optional<SorvelError> connectionFailure(const std::string& path) const
    {
        try {
            if (error_) {
                std::rethrow_exception(error_);
            }
        } catch (const SMB2Error& error) {
            return connectionError(error, path, client_->silence());
        } catch (...) {
        }
        return std::nullopt;
    }
    // Ends the upload and its connection; with `confirmEnd`, waits (within the connection's wait-out)
    // for the server to end it too. True when nothing the connection sent can still run there.
    bool finish(bool confirmEnd)
    {
        stop();
        task_.join();
        return !client_ || client_->disconnect(confirmEnd);
    }

private:
    void post(Report report)
    {
        const std::lock_guard guard(lock_);
        reports_.push_back(std::move(report));
        arrived_.notify_all();
    }

    void upload()
    {
        std::unique_ptr<SMB2Client> client;
        try {
            client = connect_([this] { return stopping_.load() || unwanted_.load() || cancel_.isCancelled(); });
        } catch (const std::exception&) {
            // Refused, silent or given up: the first connection carries everything.
        }
        {
            const std::lock_guard guard(lock_);
            client_ = std::move(client);
            if (client_ && endBy_) {
                client_->transport().endWaitsBy(*endBy_);
            }
        }
        if (client_ && !stopping_.load() && !unwanted_.load()) {
            // From here only the copy's Cancel ends a wait at once: a stop lets the requests in
            // flight be answered.
            client_->transport().setStopCheck([this] { return cancel_.isCancelled(); });
            SMB2UploadCallbacks callbacks;
            callbacks.claim = claim_;
            callbacks.shouldContinue = [this] { return !stopping_.load() && mayGoOn_(); };
            callbacks.onStart = [this](const SMB2UploadJob& job) {
                post({Report::Kind::start, indexOf(job), 0, std::nullopt, false});
            };
            callbacks.onBytes = [this](std::int64_t total) { post({Report::Kind::bytes, 0, total, std::nullopt, false}); };
            callbacks.onComplete = [this](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure) {
                post({Report::Kind::complete, indexOf(job), 0, failure, false});
            };
            callbacks.onLeftBehind = [this](const SMB2UploadJob& job, bool created, bool owed) {
                post({Report::Kind::leftBehind, indexOf(job), 0, std::nullopt, created, owed,
                      client_->lastAnswer()});
            };
            try {
                client_->putFiles(jobs_, callbacks);
            } catch (...) {
                error_ = std::current_exception();
            }
        }
        const std::lock_guard guard(lock_);
        ended_ = true;
        arrived_.notify_all();
    }

    const Connect connect_;
    const std::vector<SMB2UploadJob>& jobs_;
    const std::function<bool(const SMB2UploadJob&)> claim_;
    const std::function<bool()> mayGoOn_;
    const CancelFlag& cancel_;
    std::unique_ptr<SMB2Client> client_;
    std::optional<Clock::time_point> endBy_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> unwanted_{false};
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
    FastCopyRun(std::vector<RootPlan> plans, SMB2Client& client, SecondUpload::Connect connect,
                const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer,
                const LocalCopyListener& events, const SMBFastCopy::ApplyAttributes& applyAttributes,
                const SMBFastCopy::RemovePartial& removePartial, const CopiedSoFar& before)
        : plans_(std::move(plans)), client_(client), connect_(std::move(connect)), cancel_(cancel),
          transfer_(transfer), events_(events), applyAttributes_(applyAttributes),
          removePartial_(removePartial), continueOnError_(transfer != nullptr && transfer->continueOnError()),
          mounts_(platform::MountTable::current()), before_(before)
    {
        for (const auto& plan : plans_) {
            roots_.insert(plan.src);
        }
        ownFolders_.insert(before.madeFolders.begin(), before.madeFolders.end());
        for (const auto& object : before.arrived) {
            arrivedBefore_[object.destination] = object;
        }
    }

    // What the copy has left as its own so far, its earlier runs included: the files confirmed whole
    // and the folders it made. What an earlier run left and this one found to be no longer that is
    // left out, and so are its bytes.
    CopiedSoFar copiedSoFar() const
    {
        CopiedSoFar copied = before_;
        std::erase_if(copied.arrived, [&](const CopiedObject& object) {
            if (!lost_.contains(object.destination)) {
                return false;
            }
            copied.bytes -= S_ISREG(object.st.st_mode) ? object.st.st_size : 0;
            --copied.items;
            return true;
        });
        copied.arrived.insert(copied.arrived.end(), arrived_.begin(), arrived_.end());
        copied.bytes += bytes_;
        copied.items += items_;
        for (const auto* folder : createdFolders_) {
            if (!ownFolders_.contains(folder->dstLocalPath)) {
                copied.madeFolders.push_back(folder->dstLocalPath);
            }
        }
        return copied;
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
        // What a failed second connection may still write and this one did not make whole since.
        nameOwed();
        for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
            arrived_.push_back({(*folder)->sourcePath, (*folder)->dstLocalPath, (*folder)->st, {}});
        }
        // What earlier runs left and this one did not meet (its source gone, or below a folder that
        // failed): counted only while it still stands as it was left.
        lookBack();
        const CopiedSoFar copied = copiedSoFar();
        return {"smb2", copied.bytes, copied.items, failedSources_, issues_, rootFailed_, copied.arrived};
    }

    // What an ending call leaves, through the mount, once the replies still owed have been waited
    // out: the incomplete items of its own and, on cancellation, what it made of every root it
    // created. A root folder goes only as far as it is the call's: the items it confirmed below it
    // (each while it still stands as confirmed), then the folders it made there, deepest first, each
    // while empty; what another program put there stays with the folders that hold it. Then the
    // connection is closed; once the server's end of it came, a second look can see what a request it
    // ran late made again, and nothing more is to come. An item whose requests were still unanswered
    // when the server's end did not come is named as one that may still appear.
    void removeLeftovers(bool cancelled)
    {
        std::vector<std::string> removed = std::exchange(partials_, {});
        std::vector<std::string> folders;
        if (cancelled) {
            const std::size_t ownBefore = removed.size();
            for (const auto& root : createdRoots_) {
                const bool folder = std::any_of(createdFolders_.begin(), createdFolders_.end(),
                                                [&](const DirEntry* made) { return made->dstLocalPath == root; });
                if (!folder) {
                    removed.push_back(root);
                    continue;
                }
                for (const auto& object : arrived_) {
                    if (!S_ISDIR(object.st.st_mode) && isAtOrBelow(object.destination, root)) {
                        removed.push_back(object.destination);
                    }
                }
                for (const auto* made : createdFolders_) {
                    if (isAtOrBelow(made->dstLocalPath, root)) {
                        folders.push_back(made->dstLocalPath);
                    }
                }
            }
            std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
                return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
            });
            // Once gone, an item is no longer kept from a request still owed for it (fileCompleted).
            for (auto path = removed.begin() + static_cast<std::ptrdiff_t>(ownBefore); path != removed.end(); ++path) {
                if (auto owed = overtaken_.extract(*path)) {
                    owed_.insert(std::move(owed));
                }
            }
        }
        removeOwn(removed);
        removeEmptyFolders(folders);
        const bool ended = client_.disconnect(true);
        std::erase_if(owed_, [&](const auto& item) { return item.second.second ? secondEnded_ : ended; });
        if (ended || secondEnded_) {
            removeOwn(removed);
            removeEmptyFolders(folders);
        }
        nameOwed();
    }

    // A failure of the connection: each item it left uncopied is named with it, not only the first
    // entry's destination the error names; a file the second connection had under way when its own
    // connection failed too is named with that connection's failure. One whose wait there a Cancel
    // ended is no file this failure left: it was cancelled, and named as one that may still appear
    // while its requests went unanswered.
    void nameNotCopied(const SorvelError& failure)
    {
        if (!transfer_) {
            return;
        }
        const auto error = std::make_exception_ptr(failure);
        const auto secondError = secondFailure_ ? std::make_exception_ptr(*secondFailure_) : nullptr;
        const bool secondCancelled = !secondError && cancel_.isCancelled();
        const std::set<std::string> failed(failedSources_.begin(), failedSources_.end());
        const auto name = [&](const std::string& source, const std::string& destination) {
            if (copied_.contains(source) || failed.contains(source) || isBelowBlocked(source) ||
                (secondCancelled && onSecond_.contains(source))) {
                return;
            }
            const bool second = secondError && onSecond_.contains(source);
            TransferIssue issue =
                TransferIssue::from(second ? secondError : error, Stage::writeDestination, source, destination);
            issue.isFatal = false;
            transfer_->report(issue);
        };
        for (const auto& file : files_) {
            name(file.sourcePath, file.dstLocalPath);
        }
        for (const auto& item : specials_) {
            name(item.sourcePath, item.dstLocalPath);
        }
    }

private:
    // The running total never goes down: bytes the server confirmed stay counted when their file
    // fails later, and the sizes of the finished files that follow are no lower total.
    void send(LocalCopyEvent event)
    {
        if (event.kind == LocalCopyEvent::Kind::bytes) {
            reportedBytes_ = std::max(reportedBytes_, event.bytes);
            event.bytes = reportedBytes_;
        }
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
                              SMBFastCopy::hasExtendedAttributes(src), st, nullptr});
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

    // A folder an earlier run of this copy made, still a folder under its name.
    bool standsAsOwnFolder(const DirEntry& folder) const
    {
        struct stat st {};
        return ownFolders_.contains(folder.dstLocalPath) && ::lstat(folder.dstLocalPath.c_str(), &st) == 0 &&
               S_ISDIR(st.st_mode);
    }

    // Which of the items still stand as the copy left them. A mount that left a look unanswered is not
    // asked again in this run: nothing more is taken for the copy's own.
    std::vector<bool> standAsCopied(const std::vector<SMBFastCopy::LookedAt>& items)
    {
        std::vector<bool> standing(items.size(), false);
        if (mountSilent_ || items.empty()) {
            return standing;
        }
        const auto answers =
            SMBFastCopy::standAsCopied(items, SMBFastCopy::readBackLookers, SMBFastCopy::readBackBound);
        for (std::size_t index = 0; index < items.size(); ++index) {
            mountSilent_ = mountSilent_ || !answers[index];
            standing[index] = answers[index].value_or(false);
        }
        return standing;
    }

    // Looks at what earlier runs left that `meets` accepts (all of it when none is given), once each:
    // what no longer stands as it was left is the copy's no more.
    void lookBack(const std::function<bool(const CopiedObject&)>& meets = {})
    {
        std::vector<SMBFastCopy::LookedAt> items;
        for (const auto& [destination, object] : arrivedBefore_) {
            if (!looked_.contains(destination) && (!meets || meets(object))) {
                items.emplace_back(destination, object);
                looked_.insert(destination);
            }
        }
        const auto standing = standAsCopied(items);
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (!standing[index]) {
                lost_.insert(items[index].first);
            }
        }
    }

    // An item an earlier run of this copy left whole, from this source, still as it left it (once
    // looked at). Else the name is taken: the item is copied and meets it as any other does.
    bool standsAsArrived(const std::string& source, const std::string& destination) const
    {
        const auto found = arrivedBefore_.find(destination);
        return found != arrivedBefore_.end() && found->second.source == source &&
               looked_.contains(destination) && !lost_.contains(destination);
    }

    // Removes what the call left at `paths`: an item it confirmed whole only while it still stands as
    // it was confirmed, for another program may have put its own at the name since.
    void removeOwn(const std::vector<std::string>& paths)
    {
        std::vector<SMBFastCopy::LookedAt> confirmed;
        for (const auto& path : paths) {
            const auto found =
                std::find_if(arrived_.begin(), arrived_.end(),
                             [&](const CopiedObject& object) { return object.destination == path; });
            if (found != arrived_.end()) {
                confirmed.emplace_back(path, *found);
            }
        }
        const auto standing = standAsCopied(confirmed);
        for (const auto& path : paths) {
            const auto found =
                std::find_if(confirmed.begin(), confirmed.end(),
                             [&](const SMBFastCopy::LookedAt& item) { return item.first == path; });
            if (found == confirmed.end() || standing[static_cast<std::size_t>(found - confirmed.begin())]) {
                removePartial_(path);
            }
        }
    }

    static void removeEmptyFolders(const std::vector<std::string>& folders)
    {
        for (const auto& folder : folders) {
            SMBFastCopy::removeFolderIfEmpty(folder);
        }
    }

    static bool isAtOrBelow(const std::string& path, const std::string& folder)
    {
        return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                  path[folder.size()] == '/');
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
            if (standsAsOwnFolder(folder)) {
                // Made by an earlier run of this copy: merged into, not made again.
                createdFolders_.push_back(&folder);
                continue;
            }
            if (!roots_.contains(folder.sourcePath) || !madeByMount(folder.dstLocalPath)) {
                struct stat st {};
                if (roots_.contains(folder.sourcePath) && ::lstat(folder.dstLocalPath.c_str(), &st) == 0) {
                    takenBefore_.insert(folder.dstLocalPath);
                }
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
                },
                [this](const DirEntry* folder, bool owed) { folderUnanswered(*folder, owed); });
        }
    }

    void uploadFiles();
    std::unique_ptr<SecondUpload> startSecondUpload(const std::vector<SMB2UploadJob>& jobs,
                                                    const std::function<bool(const SMB2UploadJob&)>& claim);
    void uploadAgain(const std::vector<SMB2UploadJob>& jobs, const std::vector<const FileEntry*>& entryOfJob,
                     const std::vector<bool>& ended);
    void fileCompleted(const FileEntry& file, const std::optional<SMB2UploadFailure>& failure);
    void fileLeftBehind(const FileEntry& file, bool created, bool owed, Clock::time_point lastAnswer,
                        bool second);
    void folderUnanswered(const DirEntry& folder, bool owed);
    void nameOwed();
    void removeRecordedPartials();
    void copySpecialItems();
    void refreshListings();
    void applyAttributes();
    void setFolderTimes();

    const std::vector<RootPlan> plans_;
    SMB2Client& client_;
    const SecondUpload::Connect connect_;
    const CancelFlag& cancel_;
    const std::shared_ptr<TransferContext> transfer_;
    const LocalCopyListener& events_;
    const SMBFastCopy::ApplyAttributes& applyAttributes_;
    const SMBFastCopy::RemovePartial& removePartial_;
    const bool continueOnError_;
    const std::vector<platform::MountEntry> mounts_;

    std::set<std::string> roots_;
    // What earlier runs of this copy left as their own: folders by destination, whole files by
    // destination with their sources.
    std::set<std::string> ownFolders_;
    std::map<std::string, CopiedObject> arrivedBefore_;
    const CopiedSoFar before_;
    // What earlier runs left that this one looked at, and what no longer stands as they left it.
    std::set<std::string> looked_;
    std::set<std::string> lost_;
    // A look through the mount got no answer in time.
    bool mountSilent_ = false;
    std::vector<DirEntry> dirs_;
    std::vector<FileEntry> files_;
    std::vector<SpecialEntry> specials_;
    std::set<std::string> blocked_;
    bool aborted_ = false;
    std::vector<TransferIssue> issues_;
    std::vector<std::string> failedSources_;
    bool rootFailed_ = false;
    std::int64_t bytes_ = 0;
    std::int64_t reportedBytes_ = 0;
    int items_ = 0;
    std::set<std::string> madeThroughMount_;
    std::vector<std::string> createdRoots_;
    std::vector<const DirEntry*> queued_;
    std::vector<const DirEntry*> createdFolders_;
    std::vector<const FileEntry*> attributeFiles_;
    std::vector<CopiedObject> arrived_;
    // Roots made over SMB2 whose names were taken on the share before their requests were sent.
    std::set<std::string> takenBefore_;
    // Incomplete items of this call's own, removed once the upload has drained or the call ends.
    std::vector<std::string> partials_;
    // Items whose requests a connection had still not answered at the end of its wait-out, with when
    // it last answered and whether it was the second connection: they may change on the share later.
    struct Owed {
        Clock::time_point lastAnswer;
        bool second = false;
    };
    std::map<std::string, Owed> owed_;
    // Those of them that the other connection has since made whole: a late request of theirs is refused
    // while the whole file stands under the name, and may make it again once it is removed.
    std::map<std::string, Owed> overtaken_;
    // The second connection's end came, or there is nothing of it to wait for.
    bool secondEnded_ = true;
    // The sources that arrived whole.
    std::set<std::string> copied_;
    // The files the second connection has started and not ended, and the failure of that connection
    // once it failed after this one had.
    std::set<std::string> onSecond_;
    std::optional<SorvelError> secondFailure_;
};

void FastCopyRun::uploadFiles()
{
    // What earlier runs left of the files and items to copy, looked at together.
    std::set<std::string> met;
    for (const auto& file : files_) {
        met.insert(file.dstLocalPath);
    }
    for (const auto& item : specials_) {
        met.insert(item.dstLocalPath);
    }
    lookBack([&](const CopiedObject& object) { return met.contains(object.destination); });
    std::vector<SMB2UploadJob> jobs;
    std::vector<const FileEntry*> entryOfJob;
    for (const auto& file : files_) {
        if (isBelowBlocked(file.sourcePath)) {
            continue;
        }
        if (standsAsArrived(file.sourcePath, file.dstLocalPath)) {
            copied_.insert(file.sourcePath);
            continue;
        }
        file.sent = std::make_shared<SentBytes>();
        jobs.push_back({file.sourcePath, file.relSMBPath, file.size, file.mtimeUnix, file.sent});
        entryOfJob.push_back(&file);
        // A root file lands in a folder that was there before: whether its name was taken tells,
        // after a lost connection, whether a file by that name can be the call's own.
        struct stat st {};
        if (roots_.contains(file.sourcePath) && ::lstat(file.dstLocalPath.c_str(), &st) == 0) {
            takenBefore_.insert(file.dstLocalPath);
        }
    }
    const auto indexOf = [&](const SMB2UploadJob& job) { return static_cast<std::size_t>(&job - jobs.data()); };
    // Each job goes to the connection that asks for it first; both upload from this one list.
    std::vector<std::atomic<bool>> claimed(jobs.size());
    const std::function<bool(const SMB2UploadJob&)> claim = [&](const SMB2UploadJob& job) {
        return !claimed[indexOf(job)].exchange(true);
    };
    // The jobs that got their end on either connection.
    std::vector<bool> ended(jobs.size(), false);
    const std::unique_ptr<SecondUpload> second = startSecondUpload(jobs, claim);
    const auto entryOf = [&](const SMB2UploadJob& job) -> const FileEntry& { return *entryOfJob[indexOf(job)]; };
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
            const FileEntry& entry = *entryOfJob[report.job];
            switch (report.kind) {
            case SecondUpload::Report::Kind::start:
                onSecond_.insert(entry.sourcePath);
                send(LocalCopyEvent::startingFile(entry.displayName));
                break;
            case SecondUpload::Report::Kind::bytes:
                secondTotal = report.total;
                send(LocalCopyEvent::totalBytes(ownTotal + secondTotal));
                break;
            case SecondUpload::Report::Kind::complete:
                ended[report.job] = true;
                onSecond_.erase(entry.sourcePath);
                if (secondFailure) {
                    // The copy no longer records failures, but a file the server confirmed whole
                    // counts as any other: a Cancel removes it as a root, a failure leaves it copied.
                    if (!report.failure) {
                        fileCompleted(entry, std::nullopt);
                    } else if (report.failure->created()) {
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
                fileLeftBehind(entry, report.created, report.owed, report.lastAnswer, true);
                break;
            }
        }
    };
    const auto drainSecond = [&] {
        while (second && !second->ended()) {
            takeSecond(true);
        }
        takeSecond(false);
    };
    SMB2UploadCallbacks callbacks;
    callbacks.claim = claim;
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
        ended[indexOf(job)] = true;
        fileCompleted(entryOf(job), failure);
    };
    callbacks.onLeftBehind = [&](const SMB2UploadJob& job, bool created, bool owed) {
        fileLeftBehind(entryOf(job), created, owed, client_.lastAnswer(), false);
    };
    try {
        client_.putFiles(jobs, callbacks);
    } catch (...) {
        if (second) {
            // The copy ends here: what the second connection still owes is waited for once, within
            // the wait-out's bound from now, not for a final reply first and then a wait-out after it.
            second->stop();
            second->endWaitsBy(Clock::now() + client_.limits().drain);
            secondFailure = secondFailure ? secondFailure : std::current_exception();
            drainSecond();
            secondEnded_ = second->finish(second->error() != nullptr);
            secondFailure_ = second->connectionFailure(plans_.front().dstLocal);
        }
        throw;
    }
    if (!second) {
        return;
    }
    // Every job has been claimed by now: a second connection still being set up has nothing to do.
    second->noMoreFiles();
    if (aborted_ || !waitWhilePaused()) {
        second->stop();
    }
    drainSecond();
    if (secondFailure) {
        secondEnded_ = second->finish(second->error() != nullptr);
        std::rethrow_exception(secondFailure);
    }
    if (!second->error()) {
        return;
    }
    // The second connection failed alone: once its end is known, what it may have left is removed and
    // every file it did not finish goes over this one, which alone decides how the copy ends.
    // Kept for the clean-up after a later failure or a Cancel, which names what it still owes.
    secondEnded_ = second->finish(true);
    std::vector<std::string> removed = std::exchange(partials_, {});
    for (int pass = 0; pass < (secondEnded_ ? 2 : 1); ++pass) {
        for (const auto& path : removed) {
            removePartial_(path);
        }
    }
    if (secondEnded_) {
        std::erase_if(owed_, [](const auto& item) { return item.second.second; });
    }
    if (aborted_ || cancel_.isCancelled()) {
        partials_ = std::move(removed);
        return;
    }
    uploadAgain(jobs, entryOfJob, ended);
}

// The files a failed second connection did not finish, over the first connection.
void FastCopyRun::uploadAgain(const std::vector<SMB2UploadJob>& jobs,
                              const std::vector<const FileEntry*>& entryOfJob, const std::vector<bool>& ended)
{
    std::vector<SMB2UploadJob> again;
    std::vector<const FileEntry*> entryOfAgain;
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        if (!ended[index]) {
            // What the other connection sent of it is no part of this attempt.
            entryOfJob[index]->sent = std::make_shared<SentBytes>();
            again.push_back(jobs[index]);
            again.back().sent = entryOfJob[index]->sent;
            entryOfAgain.push_back(entryOfJob[index]);
        }
    }
    if (again.empty()) {
        return;
    }
    const auto entryOf = [&](const SMB2UploadJob& job) -> const FileEntry& {
        return *entryOfAgain[static_cast<std::size_t>(&job - again.data())];
    };
    std::int64_t before = reportedBytes_;
    SMB2UploadCallbacks callbacks;
    callbacks.shouldContinue = [&] { return waitWhilePaused() && !aborted_; };
    callbacks.onStart = [&](const SMB2UploadJob& job) {
        send(LocalCopyEvent::startingFile(entryOf(job).displayName));
    };
    callbacks.onBytes = [&](std::int64_t total) { send(LocalCopyEvent::totalBytes(before + total)); };
    callbacks.onComplete = [&](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure) {
        fileCompleted(entryOf(job), failure);
    };
    callbacks.onLeftBehind = [&](const SMB2UploadJob& job, bool created, bool owed) {
        fileLeftBehind(entryOf(job), created, owed, client_.lastAnswer(), false);
    };
    client_.putFiles(again, callbacks);
}

// Many small files share a second connection, set up beside this one's upload when the server takes
// one more login; it claims small files as long as this one has not.
std::unique_ptr<SecondUpload> FastCopyRun::startSecondUpload(const std::vector<SMB2UploadJob>& jobs,
                                                             const std::function<bool(const SMB2UploadJob&)>& claim)
{
    const auto chunk = static_cast<std::int64_t>(std::min(client_.maxWriteSize(), SMB2Client::maxChunk));
    const auto small = std::count_if(jobs.begin(), jobs.end(), [&](const SMB2UploadJob& job) { return job.size <= chunk; });
    if (!connect_ || small < static_cast<std::ptrdiff_t>(SMBFastCopy::smallFilesForSecondConnection)) {
        return nullptr;
    }
    return std::make_unique<SecondUpload>(
        connect_, jobs, [claim, chunk](const SMB2UploadJob& job) { return job.size <= chunk && claim(job); },
        [this] { return waitWhilePaused(); }, cancel_);
}

void FastCopyRun::fileCompleted(const FileEntry& file, const std::optional<SMB2UploadFailure>& failure)
{
    if (!failure) {
        // A whole file confirmed by the server stands under the name: a late request of another
        // connection cannot make it there again while it does.
        if (auto owed = owed_.extract(file.dstLocalPath)) {
            overtaken_.insert(std::move(owed));
        }
        copied_.insert(file.sourcePath);
        noteCreatedRoot(file.sourcePath, file.dstLocalPath);
        if (file.hasAttributes) {
            attributeFiles_.push_back(&file);
        }
        arrived_.push_back({file.sourcePath, file.dstLocalPath, file.st, file.sent->samples()});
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
        // The file's size, not what had been sent of it when the short count came.
        record(failure->posixErrno(), Stage::writeDestination, file.sourcePath, file.dstLocalPath, file.dstLocalPath,
               false,
               {{"fileSize", std::to_string(std::max(file.size, failure->sent()))},
                {"bytesConfirmed", std::to_string(failure->confirmed())}},
               "The server confirmed only " + std::to_string(failure->confirmed()) + " of " +
                   std::to_string(failure->sent()) + " bytes written");
        break;
    }
}

void FastCopyRun::fileLeftBehind(const FileEntry& file, bool created, bool owed, Clock::time_point lastAnswer,
                                 bool second)
{
    // Below a root, every folder is one this call made new, so any file in it is the call's own;
    // a root file is only when its name was free before the upload.
    if (created || !roots_.contains(file.sourcePath) || !takenBefore_.contains(file.dstLocalPath)) {
        partials_.push_back(file.dstLocalPath);
        if (owed) {
            owed_[file.dstLocalPath] = {lastAnswer, second};
        }
    }
}

void FastCopyRun::folderUnanswered(const DirEntry& folder, bool owed)
{
    // A folder whose creation got no believed answer may stand, empty, on the share: a root one is
    // the call's own only when its name was free before.
    if (roots_.contains(folder.sourcePath) && takenBefore_.contains(folder.dstLocalPath)) {
        return;
    }
    partials_.push_back(folder.dstLocalPath);
    if (owed) {
        owed_[folder.dstLocalPath] = {client_.lastAnswer(), false};
    }
}

void FastCopyRun::nameOwed()
{
    const auto now = Clock::now();
    for (const auto& [path, owed] : std::exchange(owed_, {})) {
        TransferIssue issue = LateWrites::issue(path, now - owed.lastAnswer);
        issues_.push_back(issue);
        LateWrites::report(transfer_, issue);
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
        if (standsAsArrived(item.sourcePath, item.dstLocalPath)) {
            copied_.insert(item.sourcePath);
            continue;
        }
        send(LocalCopyEvent::startingFile(item.displayName));
        // A link's target, as it is made there: what tells the copy's link from another later.
        const SentBytes::Taken target = SentBytes::take(0, linkTarget(item));
        const auto made = platform::copySpecialNode(item.sourcePath, item.dstLocalPath, item.st);
        if (made.code != 0) {
            record(made.code, Stage::writeDestination, item.sourcePath, item.dstLocalPath, item.dstLocalPath, false);
            continue;
        }
        // Its mode, owner, times and attributes, as far as the mount keeps them.
        platform::copyMetadataAt(item.sourcePath, item.dstLocalPath, item.st);
        noteCreatedRoot(item.sourcePath, item.dstLocalPath);
        SentBytes sent;
        sent.acknowledged(target);
        arrived_.push_back({item.sourcePath, item.dstLocalPath, item.st, sent.samples()});
        copied_.insert(item.sourcePath);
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
        // A server that went silent reset nothing.
        return error.text() == "receive timeout" || error.text() == "send timeout" ? ETIMEDOUT : ECONNRESET;
    case SMB2Error::Kind::ntStatus:
        return SMB2NTStatus::toPOSIXErrno(error.status());
    case SMB2Error::Kind::protocolError:
    case SMB2Error::Kind::unsupported:
        break;
    }
    return EIO;
}

namespace {

// The connection of a copy, set up until it is ready or the copy is cancelled. A cancelled copy ends
// as cancelled, never as an SMB2Error, which would send its caller to copy the ordinary way.
std::unique_ptr<SMB2Client> connectFor(const SMBMountInfo& mount, const std::optional<SMBCredential>& credential,
                                       const SMB2ClientLimits& limits, const CancelFlag& cancel,
                                       const SMB2NWTransport::StopCheck& stop)
{
    try {
        return SMB2Client::connect(mount, credential, SMBFastCopy::connectTimeout, limits, stop);
    } catch (const SMB2Error&) {
        if (cancel.isCancelled()) {
            throw SorvelError::cancelled();
        }
        throw;
    } catch (const CancellationError&) {
        throw SorvelError::cancelled();
    }
}

} // namespace

LocalCopyOutcome SMBFastCopy::copyEntries(const std::vector<Entry>& entries, const SMBMountInfo& mount,
                                          const std::optional<SMBCredential>& credential, const CancelFlag& cancel,
                                          const std::shared_ptr<TransferContext>& transfer,
                                          const LocalCopyListener& events, const ApplyAttributes& applyAttributes,
                                          const RemovePartial& removePartial, const SMB2ClientLimits& limits,
                                          const CopiedSoFar& before)
{
    if (entries.empty()) {
        return {"smb2", 0, 0, {}, {}, false, {}};
    }
    if (cancel.isCancelled()) {
        throw SorvelError::cancelled();
    }
    auto plans = planRoots(entries, mount);
    const auto client = [&] {
        try {
            return connectFor(mount, credential, limits, cancel, [&] { return cancel.isCancelled(); });
        } catch (const SMB2Error& error) {
            if (before.empty()) {
                throw;
            }
            // Part of the entries stands there already: copied the ordinary way, one by one, the
            // copy's own items would meet it as names taken. The connection is lost still.
            throw SorvelErrors::posix(connectionErrno(error), entries.front().dstLocal);
        }
    }();
    FastCopyRun run(
        std::move(plans), *client,
        [&](const SMB2NWTransport::StopCheck& stop) { return connectFor(mount, credential, limits, cancel, stop); },
        cancel, transfer, events, applyAttributes, removePartial, before);
    try {
        auto outcome = run.run();
        client->disconnect();
        return outcome;
    } catch (const UncarriableName&) {
        // Found by the walk, before anything was written: the caller copies the ordinary way.
        client->disconnect();
        throw SMB2Error::unsupported();
    } catch (const SMB2Error& error) {
        const SorvelError failure = connectionError(error, entries.front().dstLocal, client->silence());
        run.removeLeftovers(false);
        run.nameNotCopied(failure);
        throw PartlyCopiedError(failure, run.copiedSoFar());
    } catch (...) {
        const bool cancelled = isCancellation(std::current_exception());
        run.removeLeftovers(cancelled);
        if (cancelled) {
            throw SorvelError::cancelled();
        }
        try {
            throw;
        } catch (const SorvelError& error) {
            // What arrived before the first failure stays there, the copy's own.
            throw PartlyCopiedError(error, run.copiedSoFar());
        }
    }
}

} // namespace sorvel::core
