// Local copies of server files, for opening them in other applications and for the preview: one
// folder per server and remote path below $XDG_CACHE_HOME/Sorvel/remote, reused while the copy matches
// the listing, one download shared by every request that wants the same item at once, trimmed to
// 2 GiB by last use. Copies opened elsewhere are watched: an edit is offered for upload in a banner and
// the edited copy stays until it was uploaded or the offer dismissed. Main thread.
//
//     auto id = RemoteCache::shared().fetch(items, RemoteCache::Purpose::preview,
//                                           [](std::vector<std::string> paths, std::exception_ptr error) { … });
//     RemoteCache::shared().cancel(id); // the request ends cancelled; a download nobody else waits for stops
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel {
class RemoteTransferring;
}

namespace sorvel::app {

class ErrorCenter;
class FolderSetWatcher;
class OperationTask;
class UndoChain;

class RemoteCache : public QObject {
    Q_OBJECT

public:
    // The transfer service of a connected server, or null; any thread.
    using TransferLookup = std::function<std::shared_ptr<RemoteTransferring>(const QUuid&)>;
    // Where an upload of an edited copy asks its questions and registers its undo.
    using UploadWindow = std::function<std::pair<QObject*, UndoChain*>()>;
    // The local copies of the request's server items in their order, or the error that ended it (then
    // no paths). A superseded or cancelled request ends with CancellationError.
    using Completion = std::function<void(std::vector<std::string> paths, std::exception_ptr error)>;
    using RequestID = std::uint64_t;

    // A preview request supersedes the preview request before it; opening requests run side by side.
    enum class Purpose { open, preview };

    static constexpr std::int64_t defaultSizeLimit = std::int64_t{2} << 30;
    // A copy is current while its time is less than this off the listed one (the download keeps whole
    // seconds) and its size is the listed one.
    static constexpr std::chrono::milliseconds timeTolerance{1000};

    struct EditedCopy {
        FileItem item;
        std::string path;
        bool operator==(const EditedCopy&) const = default;
    };

    // $XDG_CACHE_HOME/Sorvel/remote, or ~/.cache/Sorvel/remote when that is unset, empty or relative.
    static std::string defaultRoot();
    // Made at first use over the default root, with the engine's transfer services and the shared
    // error centre.
    static RemoteCache& shared();

    RemoteCache(std::string root, TransferLookup lookup, ErrorCenter* banners, QObject* parent = nullptr);
    ~RemoteCache() override;

    const std::string& root() const { return root_; }
    void setSizeLimit(std::int64_t bytes) { sizeLimit_ = bytes; }
    void setUploadWindow(UploadWindow window) { uploadWindow_ = std::move(window); }

    // The folder of one remote path: root, the server's identifier (upper-case), the SHA-256 of the path
    // in lower-case hexadecimal.
    std::string entryFolder(const QUuid& serverID, const std::string& remotePath) const;

    // Starts a request for the items; those not on a server are left out. `done` runs on the main thread,
    // never before fetch returns. A server that is not connected, or a name no local file may take, fails
    // the request before anything is written.
    RequestID fetch(const std::vector<FileItem>& items, Purpose purpose, Completion done);
    // Ends the request cancelled; nothing happens for one that has ended.
    void cancel(RequestID request);
    // Downloads under way, one per item however many requests wait for it.
    std::size_t downloadsRunning() const { return jobs_.size(); }

    // Copies edited since they were fetched or last uploaded, oldest edit first.
    std::vector<EditedCopy> editedCopies() const;
    // Copies the edited copy at `path` onto its item on the server as an ordinary copy (conflict sheet,
    // data-loss manifest, undo); once it succeeded the copy counts as unedited again.
    void upload(const std::string& path);
    // Stops offering the copy's edits: it is an ordinary cached copy again.
    void dismissEdit(const std::string& path);
    // Looks at the watched copies now, as a change in their folders does.
    void checkWatchedCopies();

signals:
    void editedCopiesChanged();

private:
    struct Request;
    struct Job;
    struct Watched;
    struct JobResult;

    void startNext(RequestID request);
    void jobFinished(const std::string& key, std::optional<JobResult> result, std::exception_ptr error);
    void finishRequest(RequestID request, std::vector<std::string> paths, std::exception_ptr error);
    void leaveJob(RequestID request);
    void watch(const FileItem& item, const std::string& path);
    void offer(const std::string& path);
    void trim();

    std::string root_;
    TransferLookup lookup_;
    ErrorCenter* banners_;
    UploadWindow uploadWindow_;
    std::int64_t sizeLimit_ = defaultSizeLimit;
    RequestID nextRequest_ = 1;
    std::optional<RequestID> previewRequest_;
    std::map<RequestID, std::unique_ptr<Request>> requests_;
    // By entry folder.
    std::map<std::string, std::unique_ptr<Job>> jobs_;
    // By the cached copy's path.
    std::map<std::string, Watched> watched_;
    std::uint64_t editOrder_ = 0;
    std::unique_ptr<FolderSetWatcher> watcher_;
    bool trimming_ = false;
    bool trimAgain_ = false;
};

} // namespace sorvel::app
