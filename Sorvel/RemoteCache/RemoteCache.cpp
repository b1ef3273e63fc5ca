// The remote file cache: requests and their shared downloads on the main thread, the file work of each
// download on a task of its own, the trimming on the pool, and the watch on copies opened elsewhere.
#include "Sorvel/RemoteCache/RemoteCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <QCryptographicHash>
#include <QPointer>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Operations/OperationTask.h"
#include "Sorvel/Panes/FolderSetWatcher.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app {

namespace {

// What the download left at a copy: compared later to tell an edit made elsewhere from the copy as
// fetched.
struct CopyState {
    std::int64_t mtime = 0; // nanoseconds since the epoch
    std::int64_t size = 0;
    // An editor that saves by writing a new file and renaming it over the old one changes the
    // inode, so such a save shows even when size and time happen to match.
    std::uint64_t inode = 0;
    bool operator==(const CopyState&) const = default;
};

// Uses lstat, so a link is described by itself and not by what it points to. Empty for any
// failure, not only for a missing file; callers treat both as "no copy here".
std::optional<CopyState> copyState(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return CopyState{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino)};
}

// The unit of Sidecar::used. Wall-clock time, because the value is stored and compared across runs
// of the program.
std::int64_t nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Beside each entry folder "<hash>" lies "<hash>.json": the copy's state as fetched, its last use and
// whether it was edited. Only the program writes it; one that does not read counts as absent.
struct Sidecar {
    CopyState state;
    std::int64_t used = 0;
    bool edited = false;
};

std::string sidecarPath(const std::string& entry)
{
    return entry + ".json";
}

std::optional<Sidecar> readSidecar(const std::string& entry)
{
    FILE* file = std::fopen(sidecarPath(entry).c_str(), "rbe");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[512];
    // Reads in pieces of 512 bytes and stops once 4096 have been gathered. A longer file is cut
    // off there, no longer parses as JSON and so counts as absent.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 4096;) {
        text.append(buffer, n);
    }
    std::fclose(file);
    // With exceptions turned off, broken text gives a discarded value, which is not an object and
    // fails the next test, as an array or a plain number does.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // at() throws for a missing key and get() for a value of the wrong type. Either way the whole
    // sidecar is dropped, so a caller never gets one that is only half filled in.
    try {
        Sidecar sidecar;
        sidecar.state.mtime = json.at("mtime").get<std::int64_t>();
        sidecar.state.size = json.at("size").get<std::int64_t>();
        sidecar.state.inode = json.at("inode").get<std::uint64_t>();
        sidecar.used = json.at("used").get<std::int64_t>();
        sidecar.edited = json.at("edited").get<bool>();
        return sidecar;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void writeSidecar(const std::string& entry, const Sidecar& sidecar)
{
    nlohmann::json json{{"mtime", sidecar.state.mtime}, {"size", sidecar.state.size}, {"inode", sidecar.state.inode},
                        {"used", sidecar.used},         {"edited", sidecar.edited}};
    platform::writeDocument(sidecarPath(entry), json.dump(), 0600);
}

// The entry's last use moves to now; a sidecar that cannot be written only makes the copy look older.
void touchSidecar(const std::string& entry, const CopyState& state, bool edited)
{
    try {
        writeSidecar(entry, Sidecar{state, nowMilliseconds(), edited});
    } catch (const SorvelError&) {
    }
}

// The code is handed in as an argument, so errno is read at the call, before building the error
// could change it.
[[noreturn]] void throwErrno(const std::string& path, int code)
{
    throw SorvelError::system(ErrorIdentity::posix(code, path));
}

void makeFolder(const std::string& path)
{
    if (!AppPaths::makeDirectories(path)) {
        throwErrno(path, errno);
    }
}

// Only the user reads a cached copy: folders 0700, everything else 0600; links are left as they are.
void restrictModes(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status looks at the link itself. chmod follows links, so without this test the mode
    // of a file outside the cache could be changed.
    auto status = fs::symlink_status(path, error);
    if (error || fs::is_symlink(status)) {
        return;
    }
    if (!fs::is_directory(status)) {
        ::chmod(path.c_str(), 0600);
        return;
    }
    ::chmod(path.c_str(), 0700);
    // Each folder gets its mode before the iterator steps on into it, so a subfolder that arrived
    // without read permission for the user can still be entered. The iterator does not descend
    // into linked folders.
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_symlink(error)) {
            continue;
        }
        ::chmod(it->path().c_str(), it->is_directory(error) ? 0700 : 0600);
    }
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A copy is current when its size equals the listed one and the two modification times lie less
// than RemoteCache::timeTolerance apart, in either direction. A listing without a size or a date
// proves nothing, so the copy then counts as outdated and is fetched again.
bool isCurrent(const CopyState& copy, const FileItem& item)
{
    if (!item.modified || !item.size || copy.size != *item.size) {
        return false;
    }
    auto listed = std::chrono::duration_cast<std::chrono::nanoseconds>(item.modified->time_since_epoch()).count();
    // Subtracts the smaller from the larger, so the distance is positive whichever side is newer:
    // a copy at 5 s and a listing at 7 s are 2 s apart, as are 7 s and 5 s.
    auto off = copy.mtime > listed ? copy.mtime - listed : listed - copy.mtime;
    return off < std::chrono::duration_cast<std::chrono::nanoseconds>(RemoteCache::timeTolerance).count();
}

// A name the download may write: what the listing calls the item, and the last component of its path.
void checkName(const FileItem& item)
{
    FileNameValidator::validate(item.name);
    // The name becomes the last part of a local path while the download asks for the remote path.
    // If the two disagreed, the file would be looked for in the staging folder under a name it
    // does not have.
    if (RemotePath::lastComponent(item.location.path()) != item.name) {
        throw SorvelError::invalidName(item.name);
    }
}

struct EntrySize {
    std::string entry;
    std::int64_t bytes = 0;
    std::int64_t used = 0;
};

// The sum of the file lengths below the path, without the folders' own sizes; a link counts with
// its own length. What cannot be read adds nothing, so the result may be too low but the walk does
// not fail for it.
std::int64_t treeBytes(const std::string& path)
{
    namespace fs = std::filesystem;
    std::int64_t bytes = 0;
    std::error_code error;
    if (!isFolder(path)) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_size : 0;
    }
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            bytes += info.st_size;
        }
    }
    return bytes;
}

// Every entry folder below the root with its size and last use, and what is left of staging folders.
std::vector<EntrySize> listEntries(const std::string& root, std::vector<std::string>& leftovers)
{
    namespace fs = std::filesystem;
    std::vector<EntrySize> entries;
    std::error_code error;
    // The layout has two levels: one folder for each server, and in it one entry folder for each
    // remote path. Linked folders are passed over on both levels, so nothing outside the root gets
    // listed.
    for (const auto& server : fs::directory_iterator(root, error)) {
        if (!server.is_directory(error) || server.is_symlink(error)) {
            continue;
        }
        std::error_code inner;
        for (const auto& child : fs::directory_iterator(server.path(), inner)) {
            auto name = child.path().filename().string();
            auto path = child.path().string();
            // These prefixes are given by JobWork::download (.part-) and by trim (.gone-). The
            // names must stay in step with those two places, or leftovers would be taken for
            // entries.
            if (name.starts_with(".part-") || name.starts_with(".gone-")) {
                leftovers.push_back(path);
                continue;
            }
            // This also passes over the "<hash>.json" sidecars, which lie beside the entry
            // folders.
            if (!child.is_directory(inner) || child.is_symlink(inner)) {
                continue;
            }
            EntrySize entry{path, treeBytes(path), 0};
            if (auto sidecar = readSidecar(path)) {
                entry.used = sidecar->used;
            } else {
                // Without a readable sidecar the folder's own modification time stands in for the
                // last use, turned from seconds into the milliseconds that Sidecar::used holds. If
                // that fails too, the use stays 0 and the entry is the first to go.
                struct stat info {};
                if (::lstat(path.c_str(), &info) == 0) {
                    entry.used = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000;
                }
            }
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

} // namespace

// ---- Types

struct RemoteCache::Request {
    Purpose purpose = Purpose::open;
    Completion done;
    std::vector<FileItem> items;
    // Index of the item being worked on. It moves on together with each path added to paths, so
    // paths holds one entry for each finished item, in the order of items.
    std::size_t next = 0;
    std::vector<std::string> paths;
    // The entry folder of the download it waits for.
    std::optional<std::string> waitingOn;
};

struct RemoteCache::JobResult {
    std::string path;
    CopyState state;
    // False when the copy already there was reused. Only a real download adds bytes to the cache,
    // so only then does jobFinished trim.
    bool downloaded = false;
    // The copy was changed since it was fetched (also in an earlier run): it is served as it is.
    bool edited = false;
};

struct RemoteCache::Job {
    // Tells this job from a later one for the same entry; see the check in startNext's completion
    // handler.
    std::uint64_t serial = 0;
    FileItem item;
    std::shared_ptr<OperationTask> task;
    // The requests that share this download. It is never left empty while the job is in jobs_:
    // when the last one leaves, leaveJob cancels the task and removes the job.
    std::vector<RequestID> waiters;
};

struct RemoteCache::Watched {
    FileItem item;
    std::string entry;
    // The copy as last fetched, or as last uploaded or dismissed. All zeros until jobFinished
    // fills it in, and checkWatchedCopies does not compare it until then.
    CopyState state;
    bool edited = false;
    // Position in the order in which the edits were noticed, taken from editOrder_; editedCopies
    // sorts by it.
    std::uint64_t editOrder = 0;
    // The last notice raised for this copy. It may no longer be on screen, so offer looks it up
    // among the banners shown before relying on it.
    std::optional<QUuid> banner;
    bool uploading = false;
};

namespace {

// Starts at 1, so the default 0 of a Job matches no started one. The counter has no lock: it is
// used by startNext, on the main thread.
std::uint64_t nextJobSerial()
{
    static std::uint64_t serial = 0;
    return ++serial;
}

// The file work of one item, off the main thread: reuse a current copy, else download into a staging
// folder beside the entry and put the result in place in one rename, so no reader ever sees half a file
// and a stopped download leaves nothing behind.
struct JobWork {
    std::string root;
    std::string entry;
    FileItem item;
    std::shared_ptr<RemoteTransferring> service;
    // The copy is an edit the program already knows of.
    bool knownEdited = false;

    // The result type is a parameter so that this helper need not name the nested JobResult;
    // startNext, a member of the class, supplies it.
    template <typename Result> Result run() const
    {
        makeFolder(root);
        ::chmod(root.c_str(), 0700);
        makeFolder(entry);
        const auto target = entry + "/" + item.name;
        auto existing = copyState(target);
        auto sidecar = readSidecar(entry);
        // Only a file can be reused. A folder goes to download each time, as its own size and time
        // do not tell of changes deeper inside it.
        if (existing && !isFolder(target)) {
            // A copy changed since it was fetched is the user's work: never replaced by a download.
            const bool edited = knownEdited || (sidecar && (sidecar->edited || sidecar->state != *existing));
            if (edited || isCurrent(*existing, item)) {
                // An edited copy keeps the state it was fetched with, so it still differs from its
                // sidecar next time. If 10 bytes were fetched and the file now has 12, the sidecar
                // goes on saying 10, with edited set; only its last use moves.
                touchSidecar(entry, sidecar && edited ? sidecar->state : *existing, edited);
                return Result{target, *existing, false, edited};
            }
        }
        return download<Result>(target);
    }

    template <typename Result> Result download(const std::string& target) const
    {
        // Splits "<root>/<server>/<hash>" into the server's folder and the hash. Staging lies in
        // that server folder, on the same file system as the entry, which rename needs.
        auto folder = entry.substr(0, entry.rfind('/'));
        auto hash = entry.substr(entry.rfind('/') + 1);
        // mkdtemp replaces the six X by characters that make the name unique and creates the
        // folder for the user alone. A cancelled download that is still winding down and a new one
        // for the same entry therefore never share a staging folder.
        std::string pattern = folder + "/.part-" + hash + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throwErrno(folder, errno);
        }
        const auto staging = pattern;
        try {
            withLoggedActionSync("remoteCacheFetch", LogCategory::transfer, LogParams{{"path", item.location.path()}},
                                 [&](ActionToken&) {
                                     service->download({TransferItem(item.location.path(), item.name,
                                                                     ConflictResolution::replace)},
                                                       staging, [](const TransferProgress&) {});
                                     // A cancellation that came in while the service was finishing
                                     // is noticed here, before the copy in place is touched.
                                     checkCancellation();
                                 });
            const auto staged = staging + "/" + item.name;
            // The service may return without an error and yet leave no file under the expected
            // name; that counts as not found on the server.
            if (!copyState(staged)) {
                throw SorvelError::notFound(item.location.path());
            }
            restrictModes(staged);
            // rename replaces a file by a file in one step, but it refuses to put a folder over a
            // file or over a folder with contents. In those cases the old copy has to go first.
            if (isFolder(target) || (copyState(target) && isFolder(staged))) {
                core::RemovalWalk::removeQuietly(target);
            }
            if (::rename(staged.c_str(), target.c_str()) != 0) {
                throwErrno(target, errno);
            }
            ::rmdir(staging.c_str());
        } catch (...) {
            // A cancelled task arrives here too. The clean-up runs shielded from that
            // cancellation, as it would otherwise be liable to stop before the staging folder is
            // gone.
            withoutCancellation([&] { core::RemovalWalk::removeQuietly(staging); });
            throw;
        }
        // Read after the rename, at the final place, since this is the state later checks compare
        // with.
        auto state = copyState(target);
        if (!state) {
            throw SorvelError::notFound(target);
        }
        touchSidecar(entry, *state, false);
        return Result{target, *state, true, false};
    }
};

} // namespace

// ---- Construction

std::string RemoteCache::defaultRoot()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Only an absolute path counts, as the XDG rules ask. With XDG_CACHE_HOME=/data/cache the root
    // is /data/cache/Sorvel/remote; with "cache", or unset, it is .cache/Sorvel/remote in the home
    // folder.
    std::string base = cache != nullptr && cache[0] == '/' ? std::string(cache) : RealHome::path() + "/.cache";
    return base + "/Sorvel/remote";
}

RemoteCache& RemoteCache::shared()
{
    // Made on first use and never deleted, so no destructor runs while the program's other static
    // objects are being torn down. The lookup asks for the engine at each call, so an engine
    // installed later is found as well.
    static auto* cache = new RemoteCache(
        defaultRoot(),
        [](const QUuid& server) -> std::shared_ptr<RemoteTransferring> {
            auto engine = operationServices().engine;
            return engine ? engine->transferService(server) : nullptr;
        },
        &ErrorCenter::shared());
    return *cache;
}

RemoteCache::RemoteCache(std::string root, TransferLookup lookup, ErrorCenter* banners, QObject* parent)
    : QObject(parent), root_(std::move(root)), lookup_(std::move(lookup)), banners_(banners)
{
    QPointer<RemoteCache> guard(this);
    // The callback only posts to the main thread, because the maps are used there without a lock.
    // The guard is tested after the hop, when the cache may already be gone.
    watcher_ = std::make_unique<FolderSetWatcher>(0.2, [guard] {
        postToMain([guard] {
            if (guard) {
                guard->checkWatchedCopies();
            }
        });
    });
}

// Defined here, where the nested types the header only declares are complete; their owning
// pointers cannot be destroyed without that.
RemoteCache::~RemoteCache() = default;

std::string RemoteCache::entryFolder(const QUuid& serverID, const std::string& remotePath) const
{
    // The hash turns a path of any length and with any characters into 64 hex digits, one folder
    // name. Files with the same name in different server folders thus get entries of their own.
    auto hash = QCryptographicHash::hash(QByteArray(remotePath.data(), static_cast<qsizetype>(remotePath.size())),
                                         QCryptographicHash::Sha256)
                    .toHex();
    return root_ + "/" + uuidText(serverID) + "/" + hash.toStdString();
}

// ---- Requests

RemoteCache::RequestID RemoteCache::fetch(const std::vector<FileItem>& items, Purpose purpose, Completion done)
{
    const RequestID id = nextRequest_++;
    // There is at most one preview request at a time: a new one ends the one before, whose
    // completion gets a cancellation error. Requests to open files are left alone.
    if (purpose == Purpose::preview && previewRequest_) {
        cancel(*previewRequest_);
    }
    auto request = std::make_unique<Request>();
    request->purpose = purpose;
    request->done = std::move(done);
    // Local items are dropped, so the paths handed to done match the remote items only. If none
    // are left, the request still completes, with an empty list.
    for (const auto& item : items) {
        if (item.location.isRemote()) {
            request->items.push_back(item);
        }
    }
    // Everything that can refuse the request does so before anything is written.
    std::exception_ptr refused;
    for (const auto& item : request->items) {
        try {
            auto server = *item.location.serverID();
            if (!lookup_ || !lookup_(server)) {
                throw core::OperationError::noTransfer(uuidText(server));
            }
            checkName(item);
        } catch (...) {
            refused = std::current_exception();
            break;
        }
    }
    // A refused request is registered too, so that it ends through finishRequest like the others:
    // done is called later, and previewRequest_ is cleared.
    requests_.emplace(id, std::move(request));
    if (purpose == Purpose::preview) {
        previewRequest_ = id;
    }
    if (refused) {
        finishRequest(id, {}, refused);
        return id;
    }
    QPointer<RemoteCache> guard(this);
    // Posted rather than called, so the caller has the id in hand before work begins and can
    // cancel by it. A request cancelled in between is no longer found by startNext.
    postToMain([guard, id] {
        if (guard) {
            guard->startNext(id);
        }
    });
    return id;
}

// An id that is unknown or already finished is ignored. Leaving the job comes first, since
// finishRequest removes the request that says which job it waits for.
void RemoteCache::cancel(RequestID id)
{
    auto found = requests_.find(id);
    if (found == requests_.end()) {
        return;
    }
    leaveJob(id);
    finishRequest(id, {}, std::make_exception_ptr(CancellationError()));
}

// Takes the request off the download it waits for, which goes on as long as others wait for it
// too. The id must be in requests_, or at() throws.
void RemoteCache::leaveJob(RequestID id)
{
    auto& request = *requests_.at(id);
    if (!request.waitingOn) {
        return;
    }
    auto job = jobs_.find(*request.waitingOn);
    request.waitingOn.reset();
    if (job == jobs_.end()) {
        return;
    }
    std::erase(job->second->waiters, id);
    if (job->second->waiters.empty()) {
        // Nobody waits any more: the download stops and its staging folder goes with it.
        job->second->task->cancel();
        // Removing the job at once lets a new fetch of the same entry start afresh instead of
        // joining a download that is being cancelled. The late outcome of the old task is dropped
        // by its serial.
        jobs_.erase(job);
    }
}

// Works through the items one after another. An edited copy is served at once and the loop goes
// on; otherwise the request joins a running job or starts one and returns, and jobFinished calls
// back here for the next item. A file named twice in one request is thus fetched first and then
// usually found current.
void RemoteCache::startNext(RequestID id)
{
    auto found = requests_.find(id);
    if (found == requests_.end()) {
        return;
    }
    auto& request = *found->second;
    while (request.next < request.items.size()) {
        const auto& item = request.items[request.next];
        auto entry = entryFolder(*item.location.serverID(), item.location.path());
        auto path = entry + "/" + item.name;
        auto watched = watched_.find(path);
        if (watched != watched_.end() && watched->second.edited) {
            request.paths.push_back(path);
            ++request.next;
            offer(path);
            continue;
        }
        // Set before joining or starting a job, so that a cancel from here on finds the job to
        // leave.
        request.waitingOn = entry;
        // Two requests for the same remote path share one download, whatever their purposes.
        if (auto job = jobs_.find(entry); job != jobs_.end()) {
            job->second->waiters.push_back(id);
            return;
        }
        // Asked again although fetch has already checked: the server's service may have gone away
        // while earlier items were being downloaded.
        auto service = lookup_ ? lookup_(*item.location.serverID()) : nullptr;
        if (!service) {
            request.waitingOn.reset();
            finishRequest(id, {}, std::make_exception_ptr(core::OperationError::noTransfer(uuidText(*item.location.serverID()))));
            return;
        }
        auto job = std::make_unique<Job>();
        job->serial = nextJobSerial();
        job->item = item;
        job->waiters.push_back(id);
        JobWork work{root_, entry, item, service, watched != watched_.end() && watched->second.edited};
        const auto serial = job->serial;
        // The work is a copy of its own and touches no member of the cache, as it runs off the
        // main thread; the completion handler is what uses the maps.
        job->task = OperationTask::start<JobResult>(
            this, [work] { return work.run<JobResult>(); },
            [this, entry, serial](Outcome<JobResult> outcome) {
                // Example: job 4 is cancelled and job 5 starts for the same entry. When the
                // outcome of job 4 arrives, the entry is found but with serial 5, so the old
                // outcome is dropped instead of ending the new job.
                auto job = jobs_.find(entry);
                if (job == jobs_.end() || job->second->serial != serial) {
                    return;
                }
                auto result = outcome.succeeded() ? std::optional(std::move(outcome.value())) : std::nullopt;
                jobFinished(entry, std::move(result), outcome.error());
            });
        jobs_.emplace(entry, std::move(job));
        return;
    }
    request.waitingOn.reset();
    finishRequest(id, std::move(request.paths), nullptr);
}

// Hands the outcome to each waiting request and lets it go on with its next item. The entry must
// be in jobs_, which the completion handler in startNext has just checked.
void RemoteCache::jobFinished(const std::string& entry, std::optional<JobResult> result, std::exception_ptr error)
{
    auto found = jobs_.find(entry);
    // The job leaves the map before its waiters go on. startNext could otherwise join this
    // finished job for a repeated item and wait for ever.
    auto job = std::move(found->second);
    jobs_.erase(found);
    for (auto id : job->waiters) {
        auto request = requests_.find(id);
        if (request == requests_.end()) {
            continue;
        }
        request->second->waitingOn.reset();
        if (error || !result) {
            finishRequest(id, {}, error);
            continue;
        }
        request->second->paths.push_back(result->path);
        ++request->second->next;
        // A preview alone does not start a watch. If the copy is already watched for an earlier
        // opening, though, its record must follow the new download as well.
        if (request->second->purpose == Purpose::open || watched_.count(result->path) != 0) {
            watch(job->item, result->path);
            auto& watched = watched_.at(result->path);
            // A fresh download changes time and inode. Without taking over the new state,
            // checkWatchedCopies would take the program's own download for an edit. An edited copy
            // keeps its old state.
            if (!watched.edited && !result->edited) {
                watched.state = result->state;
            }
            // The edit was made while nothing was watching, such as in an earlier run, and was
            // found through the sidecar. It is listed and offered from now on like one noticed
            // live.
            if (result->edited && !watched.edited) {
                watched.edited = true;
                watched.editOrder = ++editOrder_;
                emit editedCopiesChanged();
            }
            if (watched.edited) {
                offer(result->path);
            }
        }
        startNext(id);
    }
    if (result && result->downloaded) {
        trim();
    }
}

// Ends a request, whatever the reason. It is out of requests_ before its completion is posted, so
// a later cancel finds nothing and done is called once.
void RemoteCache::finishRequest(RequestID id, std::vector<std::string> paths, std::exception_ptr error)
{
    auto found = requests_.find(id);
    if (found == requests_.end()) {
        return;
    }
    auto done = std::move(found->second->done);
    requests_.erase(found);
    if (previewRequest_ == id) {
        previewRequest_.reset();
    }
    if (done) {
        // Never inside fetch or cancel: the caller's own state is settled first.
        postToMain([done = std::move(done), paths = std::move(paths), error]() mutable { done(std::move(paths), error); });
    }
}

// ---- Trimming

void RemoteCache::trim()
{
    // One trimming runs at a time. However many are asked for meanwhile, they come to a single
    // further run, started when this one ends.
    if (trimming_) {
        trimAgain_ = true;
        return;
    }
    trimming_ = true;
    struct Found {
        std::vector<std::string> victims;
        std::vector<std::string> leftovers;
    };
    // Root and limit are copied into the work, which runs off the main thread and must not read
    // the members.
    auto work = [root = root_, limit = sizeLimit_] {
        std::vector<std::string> leftovers;
        auto entries = listEntries(root, leftovers);
        // Newest use first: what stays under the limit is kept, the rest is offered for removal.
        std::sort(entries.begin(), entries.end(), [](const EntrySize& a, const EntrySize& b) {
            return a.used != b.used ? a.used > b.used : a.entry < b.entry;
        });
        std::int64_t total = 0;
        for (const auto& entry : entries) {
            total += entry.bytes;
        }
        std::vector<std::string> victims;
        // Goes from the longest unused entry towards newer ones until the total fits. With a limit
        // of 100 and sizes 60, 50 and 30, newest first, the total is 140: dropping 30 leaves 110,
        // dropping 50 leaves 60, and the loop stops.
        for (auto it = entries.rbegin(); it != entries.rend() && total > limit; ++it) {
            victims.push_back(it->entry);
            total -= it->bytes;
        }
        return Found{std::move(victims), std::move(leftovers)};
    };
    runOffMainThread(this, std::stop_token{}, std::move(work), [this](Outcome<Found> found) {
        // A cache folder that cannot be read offers nothing for removal.
        const auto listed = found.succeeded() ? std::move(found.value()) : Found{};
        const auto& victims = listed.victims;
        const auto& leftovers = listed.leftovers;
        // Downloads that started meanwhile and edited copies stay; the newest entry too, as it was
        // just handed out. The others leave their place at once and are removed on the pool.
        std::set<std::string> kept;
        // The list was made on another thread and may be out of date. jobs_ and watched_ are asked
        // only now, on the main thread, where they cannot change during this step.
        for (const auto& [entry, job] : jobs_) {
            kept.insert(entry);
        }
        for (const auto& [path, watched] : watched_) {
            if (watched.edited || watched.uploading) {
                kept.insert(watched.entry);
            }
        }
        std::vector<std::string> removing;
        for (const auto& entry : victims) {
            if (kept.count(entry) != 0) {
                continue;
            }
            auto folder = entry.substr(0, entry.rfind('/'));
            // The rename is quick enough for the main thread, and a fetch that follows finds the
            // place free and makes a new entry while the old tree is still being deleted. If it
            // fails, for instance because a .gone- folder with contents is still there, the entry
            // stays until a later trimming.
            std::string gone = folder + "/.gone-" + entry.substr(entry.rfind('/') + 1);
            if (::rename(entry.c_str(), gone.c_str()) == 0) {
                ::unlink(sidecarPath(entry).c_str());
                removing.push_back(gone);
            }
        }
        for (const auto& leftover : leftovers) {
            // A staging folder of a download still running is its own; the others are left over
            // from a run that ended mid-download.
            bool running = false;
            // Matches by hash alone, without the server. A download of the same path from another
            // server therefore also holds a leftover back, which only puts off its removal.
            for (const auto& [entry, job] : jobs_) {
                auto hash = entry.substr(entry.rfind('/') + 1);
                running = running || leftover.find("/.part-" + hash + "-") != std::string::npos;
            }
            if (!running) {
                removing.push_back(leftover);
            }
        }
        submitToPool([removing] {
            for (const auto& path : removing) {
                core::RemovalWalk::removeQuietly(path);
            }
        });
        trimming_ = false;
        if (trimAgain_) {
            trimAgain_ = false;
            trim();
        }
    });
}

// ---- Edited copies

void RemoteCache::watch(const FileItem& item, const std::string& path)
{
    // The entry folder is watched rather than the file: a save that replaces the file by a new one
    // is a change in the folder, while a watch on the old file would be left behind.
    auto entry = path.substr(0, path.rfind('/'));
    // An existing record keeps its state, edit mark and banner; only the item is brought up to the
    // newest listing. A new record has an empty state, which the caller fills in.
    auto [it, added] = watched_.try_emplace(path);
    it->second.item = item;
    it->second.entry = entry;
    if (!added) {
        return;
    }
    // The watcher is given the whole set of folders, the earlier ones included, each time a copy
    // is added.
    std::set<std::string> folders;
    for (const auto& [copy, watched] : watched_) {
        folders.insert(watched.entry);
    }
    watcher_->watch(folders);
}

void RemoteCache::checkWatchedCopies()
{
    bool changed = false;
    std::vector<std::string> gone;
    for (auto& [path, watched] : watched_) {
        // While a job runs for the entry, the file may change through the program's own download.
        // A copy already marked as edited needs no second mark, and during an upload the mark is
        // still set.
        if (jobs_.count(watched.entry) != 0 || watched.edited) {
            continue;
        }
        auto state = copyState(path);
        if (!state) {
            // Removed by the trimming, or half-way through an editor's save: looked at again next time.
            if (!isFolder(watched.entry)) {
                gone.push_back(path);
            }
            continue;
        }
        // An empty state means no fetched state has been recorded yet, so there is nothing to
        // compare with.
        if (*state == watched.state || watched.state == CopyState{}) {
            continue;
        }
        watched.edited = true;
        watched.editOrder = ++editOrder_;
        // Stores the state as fetched, not the new one, with the edit mark, so a later run of the
        // program still knows the copy as edited and does not download over it.
        touchSidecar(watched.entry, watched.state, true);
        changed = true;
        Log::info(LogCategory::transfer, "Cached copy edited", LogParams{{"path", watched.item.location.path()}});
        offer(path);
    }
    // Erased after the loop, as removing an element while the loop stands on it would break the
    // iteration.
    for (const auto& path : gone) {
        watched_.erase(path);
    }
    if (changed) {
        emit editedCopiesChanged();
    }
}

std::vector<RemoteCache::EditedCopy> RemoteCache::editedCopies() const
{
    // watched_ is keyed by path, so the order number is carried along to sort the copies by when
    // their edits were noticed, the earliest first.
    std::vector<std::pair<std::uint64_t, EditedCopy>> edited;
    for (const auto& [path, watched] : watched_) {
        if (watched.edited) {
            edited.emplace_back(watched.editOrder, EditedCopy{watched.item, path});
        }
    }
    std::sort(edited.begin(), edited.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<EditedCopy> copies;
    for (auto& [order, copy] : edited) {
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Shows the notice for an edited copy unless one is still on screen or an upload is running. A
// notice that was closed without a choice is therefore raised again the next time the copy is
// requested.
void RemoteCache::offer(const std::string& path)
{
    auto found = watched_.find(path);
    if (found == watched_.end() || banners_ == nullptr || found->second.uploading) {
        return;
    }
    auto& watched = found->second;
    const auto& shown = banners_->banners();
    if (watched.banner && std::any_of(shown.begin(), shown.end(), [&](const auto& b) { return b.id == *watched.banner; })) {
        return;
    }
    const auto& name = watched.item.name;
    // An item without a parent, at the top of the server, is named by its own location instead.
    const auto folder = RemotePath::lastComponent(watched.item.location.parent().value_or(watched.item.location).path());
    // The buttons may be pressed much later. They hold the path and a guarded pointer, and upload
    // and dismissEdit look the record up again, as it may have gone by then.
    QPointer<RemoteCache> guard(this);
    watched.banner = banners_->notice(
        L("“%@” was changed", name),
        L("The copy of “%@” from the server folder “%@” was edited in another application. Upload it to keep the "
          "changes on the server.",
          name, folder),
        {ErrorCenter::BannerAction{QUuid::createUuid(), L("Upload"),
                                   [guard, path] {
                                       if (guard) {
                                           guard->upload(path);
                                       }
                                   }},
         ErrorCenter::BannerAction{QUuid::createUuid(), L("Dismiss"), [guard, path] {
                                       if (guard) {
                                           guard->dismissEdit(path);
                                       }
                                   }}});
}

void RemoteCache::upload(const std::string& path)
{
    auto found = watched_.find(path);
    if (found == watched_.end() || !found->second.edited || found->second.uploading) {
        return;
    }
    auto& watched = found->second;
    FileItem local;
    // The copy may have been deleted since the notice appeared. The failure is reported and the
    // edit mark stays.
    try {
        local = core::LocalFileProvider::shared().stat(FileLocation::local(path));
    } catch (...) {
        if (banners_ != nullptr) {
            banners_->report(std::current_exception(), L("Cannot upload “%@”", watched.item.name),
                             TransferIssue::Operation::copy, FileLocation::local(path), watched.item.location.parent(),
                             TransferIssue::Stage::readSource, std::nullopt);
        }
        return;
    }
    auto destination = watched.item.location.parent();
    if (!destination) {
        return;
    }
    // From here until the transfer reports back, offer stays quiet, a second upload is refused and
    // trim keeps the entry.
    watched.uploading = true;
    if (watched.banner && banners_ != nullptr) {
        banners_->dismiss(*watched.banner);
    }
    // Taken before the transfer starts, to tell afterwards whether the file was saved again in the
    // meantime.
    auto uploaded = copyState(path);
    auto [window, undo] = uploadWindow_ ? uploadWindow_() : std::pair<QObject*, UndoChain*>{nullptr, nullptr};
    // If the local name differs from the server's, the transfer is told to use the server's name,
    // so the upload goes to the original file.
    std::unordered_map<FileLocation, std::string> names;
    if (local.name != watched.item.name) {
        names.emplace(local.location, watched.item.name);
    }
    QPointer<RemoteCache> guard(this);
    OperationCenter::shared().transferWhole(
        core::FileOperationKind::copy, {local}, *destination, window, undo, OperationCenter::TransferOrigin::app,
        std::move(names), [guard, path, uploaded](bool succeeded) {
            if (!guard) {
                return;
            }
            // Looked up again by path: the reference from before the transfer may not be used
            // here, since the record can have been erased meanwhile.
            auto found = guard->watched_.find(path);
            if (found == guard->watched_.end()) {
                return;
            }
            auto& watched = found->second;
            watched.uploading = false;
            // What was uploaded is now the server's: the copy counts as fetched, unless it changed again
            // during the upload.
            if (succeeded && uploaded && copyState(path) == uploaded) {
                // Example: 12 bytes were there when the upload began and the user saves 15 during
                // it. The states then differ, this part is passed over, and the copy stays edited
                // and is offered again. A failed upload ends the same way.
                watched.edited = false;
                watched.state = *uploaded;
                touchSidecar(watched.entry, *uploaded, false);
                emit guard->editedCopiesChanged();
                return;
            }
            guard->offer(path);
        });
}

// Leaves the file as it is but takes its present state as the fetched one. The copy thereby loses
// the protection of an edit: a later fetch may replace it if it does not match the listing, and
// trimming may remove it.
void RemoteCache::dismissEdit(const std::string& path)
{
    auto found = watched_.find(path);
    if (found == watched_.end() || !found->second.edited) {
        return;
    }
    auto& watched = found->second;
    watched.edited = false;
    // If the copy is gone, there is no new state to record; only the mark and the notice are
    // cleared.
    if (auto state = copyState(path)) {
        watched.state = *state;
        touchSidecar(watched.entry, *state, false);
    }
    if (watched.banner && banners_ != nullptr) {
        banners_->dismiss(*watched.banner);
    }
    emit editedCopiesChanged();
}

} // namespace sorvel::app
