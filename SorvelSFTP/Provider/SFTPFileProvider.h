// The file provider of one connected server: every location of the server's identifier is a server
// path, listed, examined and changed through the server's SFTP client. Its fields never change after
// construction, so any number of operations may run at once on one provider; only its refusal probe
// keeps (bounded) caches.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include <QUuid>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/ProblemProbing.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Probe/RemoteProbe.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class RemoteCopier;

class SFTPFileProvider final : public TreeRemoving, public ProblemProbing {
public:
    // The opener is kept for the operations that open further channels on the same connection.
    SFTPFileProvider(QUuid serverID, std::shared_ptr<SFTPClient> client,
                     std::shared_ptr<SSHChannelOpening> opener = nullptr);

    const QUuid& serverID() const { return serverID_; }
    const std::shared_ptr<SFTPClient>& client() const { return client_; }
    const std::shared_ptr<SSHChannelOpening>& opener() const { return opener_; }
    const std::shared_ptr<RemoteProbe>& probe() const { return probe_; }

    // Lower-case extensions of the folders reported as packages.
    static const std::unordered_set<std::string>& packageExtensions();
    // Owner and group from the third and fourth field of an `ls -l` line of at least eight fields whose
    // first is at least ten characters long; otherwise the decimal ids, when the server sent them.
    static std::pair<std::optional<std::string>, std::optional<std::string>>
    ownerGroup(const std::string& longname, const SFTPAttributes& attrs);

    // The item for a server path and its attributes; never fails.
    FileItem makeItem(const std::string& path, const SFTPAttributes& attrs, const std::string& longname,
                      const std::optional<std::string>& symlinkTarget, bool symlinkPointsToDirectory) const;

    std::string providerID() const override;
    ProviderCapabilities capabilities() const override;
    std::vector<FileItem> list(const FileLocation& folder, bool includeHidden) override;
    FileItem stat(const FileLocation& location) override;
    bool exists(const FileLocation& location) noexcept override;
    void createDirectory(const FileLocation& location) override;
    void move(const FileLocation& source, const FileLocation& destination) override;
    void copy(const FileLocation& source, const FileLocation& destination, const CopyProgress& progress) override;
    void removeItem(const FileLocation& location) override;
    std::optional<FileLocation> moveToTrash(const FileLocation& location) override;
    std::optional<SpaceInfo> spaceInfo(const FileLocation& location) override;
    // Within the session's clean-up bound (SFTPConnection::tidyingUp).
    void cleaningUp(const std::function<void()>& body) override;

    // The plan carries the listed tree, so that `remove` need not list it again; a plan without it (or
    // with another path's) is listed anew. Both run under the task's transfer context, when it has one.
    RemovalPlan prepareRemoval(const FileLocation& location, const FoundHandler& found) override;
    RemovalOutcome remove(const RemovalPlan& plan, const DeletedHandler& deleted) override;

    std::map<std::string, std::string> probeFacts(const TransferIssue& issue) noexcept override;

    // The hidden items an upload or a replacement left in `folder` when it was cut short (names of
    // platform::serverWorkingName, known by their prefix and UUID), in name order: a parked old item is a
    // replaced item, a temporary tree or an item written beside another a partial copy. Lists the folder
    // (not below it) and removes nothing; the caller offers them: the move of one to a visible name
    // puts it back, `removeItem` removes it.
    // Files that uploads left short under their own names (UnfinishedUploads) are among them, with
    // their planned size, while each is still what its upload left: a regular file short of that size
    // that holds what the upload sent (canBeLeftBy); the others leave the store.
    std::vector<core::StaleSetAsides::Entry> leftovers(const FileLocation& folder);
    // What stands at an offered entry's place now, described as `leftovers` describes it, for the check
    // before anything is done with it; none when nothing does.
    std::optional<core::StaleSetAsides::Entry> currentLeftover(const core::StaleSetAsides::Entry& offered);
    // Whether the regular file of `size` bytes at `location` can be what an upload cut as `cut` left
    // there, rather than a file put in its place since: shorter than the upload's size and at least as
    // long as what the server acknowledged, it holds at every sampled range the bytes the upload sent
    // there. Whatever became of the source since. A cut without samples (nothing acknowledged, a note
    // of an older store) has no such file, nor does one that cannot be read. Blocking; throws only when
    // the session fails.
    bool canBeLeftBy(const UnfinishedUploads::Cut& cut, const FileLocation& location, std::int64_t size);
    // Deletes an offered file left short under its own name, acting only on what it checked: the file is
    // first moved to a hidden name of its own (a rename that never replaces), what that name holds is
    // checked to be what was offered (core::StaleSetAsides::stillAsOffered) and what the upload cut as
    // `cut` left (canBeLeftBy; without `cut`, the store's note of the file), and only then removed, so
    // that a file put at the name meanwhile (a retry's whole file, the user's own) is never the one
    // removed (`removing` is called right before the removal is sent). A file that is not goes back to
    // its name. Either way it is offered no more. Returns whether it was removed; throws when the server
    // fails, leaving the file at its name or under the hidden one, which the folder's left-over scan
    // offers as a set-aside item.
    bool removeLeftover(const core::StaleSetAsides::Entry& offered,
                        std::optional<UnfinishedUploads::Cut> cut = std::nullopt,
                        const std::function<void()>& removing = {});
    // The file at `location`, described as `leftovers` offers it, while it is what an upload cut as
    // `cut` left there (canBeLeftBy); none otherwise. Blocking.
    std::optional<core::StaleSetAsides::Entry> leftShortAt(const FileLocation& location,
                                                           const UnfinishedUploads::Cut& cut);
    // The user keeps a file left short under its own name as it is: it is offered no more.
    void keepLeftover(const core::StaleSetAsides::Entry& entry);
    // Shared with the server's transfer service; set before first use.
    void keepUnfinishedIn(std::shared_ptr<UnfinishedUploads> store) { unfinished_ = std::move(store); }

    // The account's login folder.
    std::string homeDirectory();

    // Bytes per streamed read of a copy: the server's announced read limit up to 261,120, else 32,768.
    static std::int64_t copyChunk(const SFTPLimits& limits);

private:
    struct LinkFacts {
        std::optional<std::string> target;
        bool pointsToDirectory = false;
    };

    // The path of a location on this server; `unsupported("location not on server <UUID>")` otherwise.
    std::string remotePath(const FileLocation& location) const;
    // READLINK and STAT sent together; either failing leaves its fact absent.
    LinkFacts resolveSymlink(const std::string& path) const;
    // Twice the client's in-flight limit, at least 1: the width of recursive work and link resolution.
    std::int64_t recursiveConcurrency() const;
    std::optional<core::StaleSetAsides::Entry> currentAt(const std::string& path, SFTPConnection& connection) const;
    // Whether `now`, what stands at the item's place, is still what its upload left (canBeLeftBy).
    bool leftBy(const UnfinishedUploads::Item& item, const core::StaleSetAsides::Entry& now);
    // What stands at the item's place, as offered, while it is what its upload left; none otherwise.
    std::optional<core::StaleSetAsides::Entry> leftShort(const UnfinishedUploads::Item& item,
                                                         SFTPConnection& connection);
    // The store's note of the file at `path`; none when it has none.
    std::optional<UnfinishedUploads::Item> unfinishedAt(const std::string& path) const;
    // Names the partial files a failed copy could not be sure to have removed, as problems of the
    // running operation (its transfer context) and in the log.
    // Each is kept in the store of unfinished uploads with what the copy knew of it when it was cut.
    void reportLeftBehind(const RemoteCopier& copier, ActionToken& token) const noexcept;

    QUuid serverID_;
    std::shared_ptr<SFTPClient> client_;
    std::shared_ptr<SSHChannelOpening> opener_;
    std::shared_ptr<RemoteProbe> probe_;
    std::shared_ptr<UnfinishedUploads> unfinished_;
};

} // namespace sorvel::sftp
