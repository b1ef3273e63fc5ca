#include "SorvelCore/Local/Removal/LocalTreeRemoval.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalPath.h"
#include "SorvelCore/Local/Removal/FolderChain.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

namespace {

constexpr std::int64_t countBatch = 1000;

// Counting walk: each folder read whole and closed before descending, through a chain that holds a
// bounded number of descriptors however deep the tree.
class Counter {
public:
    Counter(const CancelFlag& cancel, const TreeRemoving::FoundHandler& found)
        : cancel_(cancel), found_(found)
    {
    }

    std::int64_t count() const { return count_; }

    void add()
    {
        ++count_;
        if (count_ % countBatch == 0 && !cancel_.isCancelled() && found_) {
            found_(count_);
        }
    }

    // Counts what the chain's deepest folder holds.
    void walk(FolderChain& chain, dev_t device)
    {
        std::vector<std::string> folders;
        // The chain's descriptor of the folder was just opened: its listing is read straight from it.
        const int folderFd = chain.current();
        if (folderFd < 0) {
            return;
        }
        thread_local std::vector<char> buffer(64 * 1024);
        platform::DirectoryReader::forEachEntry(folderFd, buffer, [&](const platform::LentDirectoryEntry& entry) {
            add();
            if (entry.type == DT_DIR || entry.type == DT_UNKNOWN) {
                folders.emplace_back(entry.name);
            }
        });
        for (const auto& folder : folders) {
            if (cancel_.isCancelled()) {
                return;
            }
            if (!chain.enter(folder)) {
                continue;
            }
            if (chain.device() == device) {
                walk(chain, device);
            }
            chain.leave();
        }
    }

private:
    const CancelFlag& cancel_;
    const TreeRemoving::FoundHandler& found_;
    std::int64_t count_ = 0;
};

// The state of one removal, and the answers to the walk's questions.
class RemovalContext : public RemovalWalk::Policy {
public:
    RemovalContext(std::string root, std::int64_t entryCount, const CancelFlag& cancel,
                   std::shared_ptr<TransferContext> transfer, const TreeRemoving::DeletedHandler& deleted)
        : root(std::move(root)), entryCount(entryCount), parentFolder(RemotePath::parent(this->root)),
          shownPrefix(parentFolder.ends_with('/') ? parentFolder : parentFolder + "/"), cancel(cancel),
          transfer(std::move(transfer)),
          continueOnError(this->transfer && this->transfer->continueOnError()), deleted(deleted)
    {
    }

    const std::string root;
    const std::int64_t entryCount;
    const std::string parentFolder;
    // What is cut off a removed entry's path before it is handed on.
    const std::string shownPrefix;
    const CancelFlag& cancel;
    const std::shared_ptr<TransferContext> transfer;
    const bool continueOnError;
    const TreeRemoving::DeletedHandler& deleted;

    std::int64_t deletedCount = 0;
    std::set<std::string> keptPaths;
    std::int64_t givenUpCount = 0;
    std::set<std::string> keptFolders;
    bool aborted = false;
    bool retryRequested = false;
    bool givenUp = false;
    std::optional<std::pair<int, std::string>> firstError;

    bool isStopped() const
    {
        return aborted || retryRequested || givenUp || firstError || cancel.isCancelled();
    }

    bool waitWhilePaused() const
    {
        if (transfer) {
            return transfer->control()->blockIfPaused([this] { return cancel.isCancelled(); });
        }
        return !cancel.isCancelled();
    }

    bool proceed() override { return !isStopped() && waitWhilePaused(); }
    bool isKept(const std::string& path) const override { return keptPaths.contains(path); }
    bool isKeptFolder(const std::string& path) const override { return keptFolders.contains(path); }
    void keptFolder(const std::string& path) override { keptPaths.insert(path); }

    void removed(const std::string& path) override
    {
        ++deletedCount;
        if (deleted) {
            // One buffer serves every entry: the name is made in place, without a string of its own.
            if (path.starts_with(shownPrefix)) {
                shown_.assign(path, shownPrefix.size());
            } else {
                shown_ = RemotePath::lastComponent(path);
            }
            deleted(shown_);
        }
    }

    RemovalWalk::Verdict failed(int code, const std::string& path) override
    {
        using Verdict = RemovalWalk::Verdict;
        if (isStopped()) {
            return Verdict::stop;
        }
        if (keptPaths.contains(path)) {
            return Verdict::keep;
        }
        if (code == 0) {
            code = EIO;
        }
        if (!continueOnError) {
            firstError = {code, path};
            return Verdict::stop;
        }
        const int original = code;
        bool fatal = false;
        struct stat info {};
        struct statfs volume {};
        if (::stat(parentFolder.c_str(), &info) != 0 || ::statfs(parentFolder.c_str(), &volume) != 0) {
            code = ENXIO;
            fatal = true;
        } else {
            fatal = TransferIssue::isFatalPOSIX(code);
        }
        auto issue = TransferIssue::posix(code, TransferIssue::Stage::delete_, path);
        issue.isFatal = fatal;
        if (code != original) {
            issue.facts[IssueFact::originalCode] = std::to_string(original);
        }
        if (fatal && transfer) {
            switch (transfer->resolveFatalBlocking(issue, [this] { return cancel.isCancelled(); })) {
            case FatalDecision::retry:
                retryRequested = true;
                return Verdict::stop;
            case FatalDecision::skip: {
                const auto left = entryCount - deletedCount - static_cast<std::int64_t>(keptPaths.size());
                issue.isFatal = false;
                issue.sourcePath = root;
                issue.affectedItemCount = left < 2 ? 1 : static_cast<int>(left);
                givenUpCount = issue.affectedItemCount;
                givenUp = true;
                transfer->report(issue);
                return Verdict::stop;
            }
            case FatalDecision::abort:
                aborted = true;
                return Verdict::stop;
            }
        }
        if (transfer) {
            transfer->report(issue);
        }
        keptPaths.insert(path);
        keepFoldersAbove(path);
        return Verdict::keep;
    }

private:
    // The removed entry's path as handed on: it begins with the removed item's own name.
    std::string shown_;

    void keepFoldersAbove(std::string path)
    {
        while (path.size() > root.size()) {
            path = RemotePath::parent(path);
            if (!keptFolders.insert(path).second) {
                return;
            }
        }
    }
};

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::int64_t LocalTreeRemoval::countEntries(const std::string& path, const CancelFlag& cancel,
                                            const TreeRemoving::FoundHandler& found)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        return 1;
    }
    Counter counter(cancel, found);
    counter.add();
    FolderChain chain(std::move(fd));
    counter.walk(chain, info.st_dev);
    if (cancel.isCancelled()) {
        return counter.count();
    }
    if (found) {
        found(counter.count());
    }
    return counter.count();
}

RemovalPlan LocalTreeRemoval::prepareRemoval(const FileLocation& location,
                                             const TreeRemoving::FoundHandler& found)
{
    const auto path = localPath(location);
    return withLoggedAction(
        "local.prepareRemoval", LogCategory::fileOps, {{"path", path}}, [&](ActionToken& action) {
            const auto entries = offloadCancellable([&](const CancelFlag& cancel) -> std::int64_t {
                struct stat info {};
                if (::lstat(path.c_str(), &info) != 0) {
                    throw SorvelErrors::posix(errno, path);
                }
                if (!S_ISDIR(info.st_mode)) {
                    return 1;
                }
                const auto n = countEntries(path, cancel, found);
                if (cancel.isCancelled()) {
                    throw SorvelError::cancelled();
                }
                return n;
            });
            action.succeed({{"entries", std::to_string(entries)}});
            return RemovalPlan{FileLocation::local(path), entries, {}};
        });
}

RemovalOutcome LocalTreeRemoval::remove(const RemovalPlan& plan, const TreeRemoving::DeletedHandler& deleted)
{
    const auto transfer = TransferContext::current();
    const auto path = localPath(plan.location);
    const LogParams params{{"path", path}, {"entries", std::to_string(plan.entryCount)}};
    return withLoggedAction("local.removeTree", LogCategory::fileOps, params, [&](ActionToken& action) {
        const auto outcome = offloadCancellable([&](const CancelFlag& cancel) {
            return removeSync(path, plan.entryCount, cancel, transfer, deleted);
        });
        action.succeed({{"deleted", std::to_string(outcome.deleted)},
                        {"kept", std::to_string(outcome.kept)},
                        {"removed", outcome.itemRemoved ? "true" : "false"}});
        return outcome;
    });
}

RemovalOutcome LocalTreeRemoval::removeSync(const std::string& path, std::int64_t entryCount,
                                            const CancelFlag& cancel,
                                            const std::shared_ptr<TransferContext>& transfer,
                                            const TreeRemoving::DeletedHandler& deleted,
                                            const RemovalWalk::FaultInjector& injector)
{
    if (cancel.isCancelled()) {
        throw SorvelError::cancelled();
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT && transfer && transfer->continueOnError()) {
            return RemovalOutcome{0, 0, true};
        }
        throw SorvelErrors::posix(error, path);
    }
    RemovalContext context(path, entryCount, cancel, transfer, deleted);
    while (true) {
        RemovalWalk::removeFolder(path, context, injector);
        if (cancel.isCancelled() || context.aborted) {
            throw SorvelError::cancelled();
        }
        if (context.firstError) {
            throw SorvelErrors::posix(context.firstError->first, context.firstError->second);
        }
        if (!context.retryRequested) {
            break;
        }
        // A retry walks what is left from the top; entries kept so far stay kept and are not reported again.
        context.retryRequested = false;
        if (!exists(path)) {
            break;
        }
    }
    return RemovalOutcome{context.deletedCount,
                          static_cast<std::int64_t>(context.keptPaths.size()) + context.givenUpCount,
                          !exists(path)};
}

} // namespace sorvel::core
