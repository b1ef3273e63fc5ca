// One remote item (a file, a link or a whole folder tree) deleted in two steps over one session: first
// listed and counted, with a running count for the caller, then removed entry by entry — every
// non-folder, then the folders from the deepest level up, then the item. Under a transfer context that
// goes on after errors, a failure becomes an issue and its entry stays, with every folder above it;
// a folder that could not be listed stays the same way. One instance serves one step.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Providers/RemovalPlan.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"

namespace sorvel {
class ActionToken;
class TransferContext;
struct TransferIssue;
} // namespace sorvel

namespace sorvel::sftp {

class RemoteProbe;

class RemoteRemoval {
public:
    struct UnlistedFolder {
        std::string path;
        // Empty for the item itself.
        std::string relPath;
        std::exception_ptr error;
        ErrorIdentity identity;
    };

    // What the first step found; it can be run by another instance, under another context, on any thread.
    struct Tree {
        // Exactly the path that was listed.
        std::string path;
        // The item's own, a link not followed.
        SFTPAttributes attrs;
        // In the walk's order; empty for anything but a folder; no folder whose listing failed.
        std::vector<RemoteEntry> entries;
        // By relPath, in the walk's order of strings.
        std::vector<UnlistedFolder> unlisted;

        // The item, every entry and every unlisted folder below the item.
        std::int64_t entryCount() const;
    };

    using FoundHandler = std::function<void(std::int64_t entriesSoFar)>;
    using DeletedHandler = std::function<void(const std::string& displayPath)>;

    RemoteRemoval(std::shared_ptr<SFTPConnection> connection, std::int64_t concurrency,
                  std::shared_ptr<TransferContext> context, ActionToken& token,
                  std::shared_ptr<RemoteProbe> probe = nullptr);

    // `found` gets 1 first, then the running count with the item included, one call at a time.
    Tree prepare(const std::string& path, const FoundHandler& found);
    // `deleted` gets the item's name, "/" and the entry's relPath (the name alone for the item), once
    // per entry counted as deleted, one call at a time from the calling thread.
    RemovalOutcome run(const Tree& tree, const DeletedHandler& deleted);
    RemovalOutcome listAndRun(const std::string& path, const DeletedHandler& deleted);

private:
    struct State {
        std::int64_t found = 1;
        std::int64_t entryCount = 0;
        std::int64_t deleted = 0;
        std::int64_t alreadyGone = 0;
        std::int64_t kept = 0;
        std::int64_t reported = 0;
        bool itemRemoved = false;
        std::set<std::string> keptFolders;
        bool connectionLossReported = false;
    };

    bool continuesOnError() const;
    // Removes the entries (all folders or all non-folders of one level), several requests in flight
    // from the calling thread; a folder kept for what stays below it is counted as kept.
    void removeAll(const std::vector<RemoteEntry>& entries, bool folders, const std::string& display,
                   const DeletedHandler& deleted);
    void removeEntry(const std::string& path, const std::string& relPath, bool folder, const std::string& display,
                     const DeletedHandler& deleted);
    // The entry's request, after the cancellation and pause checks; none when it could not be sent
    // (the failure absorbed).
    std::shared_ptr<SFTPPending> startRemoval(const std::string& path, const std::string& relPath, bool folder);
    // Counts the entry as deleted once `reply` gives status 0 or "no such file"; absorbs what else it
    // gives or throws.
    void finishRemoval(const std::string& path, const std::string& relPath, const std::string& display,
                       const DeletedHandler& deleted, const std::function<SFTPResponse()>& reply);
    void absorb(const std::exception_ptr& error, const std::string& path, const std::string& relPath);
    void giveUp(const UnlistedFolder& folder);
    void keep(const std::string& relPath);
    TransferIssue probed(TransferIssue issue);
    void reportConnectionLoss(const std::exception_ptr& error, const std::string& path);
    std::exception_ptr thrownError(const std::exception_ptr& error) const;
    RemovalOutcome outcome(const Tree& tree);
    TransferIssue issue(const std::string& path, const ErrorIdentity& identity, bool fatal, int affected) const;

    std::shared_ptr<SFTPConnection> connection_;
    std::int64_t concurrency_;
    std::shared_ptr<TransferContext> context_;
    ActionToken& token_;
    std::shared_ptr<RemoteProbe> probe_;
    std::mutex mutex_;
    State state_;
};

} // namespace sorvel::sftp
