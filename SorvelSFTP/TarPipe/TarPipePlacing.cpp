// Placing the unpacked tree: every planned item is renamed out of the temporary folder to its remote
// path, the free ones all at once on the wire, the occupied ones one at a time by a plain rename, a
// merge, a swap through a parked name beside the item (RemoteSwap), or an overwriting rename; then the
// folder goes, and so does what each swap parked.
#include <algorithm>
#include <cerrno>
#include <map>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/TarPipe/TarPipeRunState.h"
#include "SorvelSFTP/TarPipe/TarPipeUploader.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/SFTPUploader.h"
#include "SorvelSFTP/Upload/RemoteSwap.h"
#include "SorvelSFTP/Upload/UploadPlan.h"

namespace sorvel::sftp {

namespace {

using Stage = TransferIssue::Stage;

std::string stagedPath(const std::string& tmp, const PlannedItem& item)
{
    return RemotePath::join(tmp, RemotePath::lastComponent(item.remotePath));
}

bool rootIsFolder(const PlannedItem& item)
{
    return item.root().kind == LocalEntry::Kind::directory;
}

TransferRecovery::Attempt placing(const PlannedItem& item)
{
    TransferRecovery::Attempt how;
    how.stage = Stage::writeDestination;
    how.source = item.root().localPath;
    how.destination = item.remotePath;
    how.affected = [&item] { return static_cast<std::int64_t>(item.scanned.entries.size()); };
    how.plannedBytes = [&item] { return item.scanned.bytes(); };
    how.counted = true;
    return how;
}

} // namespace

void TarPipeUploader::guardedRename(const std::string& from, const std::string& to) const
{
    RemoteSwap::renameToFreeName(*conn, from, to);
}

void TarPipeUploader::finalize(const UploadPlan& plan, const std::string& tmp)
{
    auto& run = state();
    std::set<std::string> withdrawn = withdrawChanged(plan, tmp);

    std::vector<const PlannedItem*> replaceList;
    std::vector<std::pair<const PlannedItem*, std::shared_ptr<SFTPPending>>> renames;
    for (const auto& item : plan.items) {
        if (withdrawn.contains(item.remotePath)) {
            continue;
        }
        if (item.existing) {
            replaceList.push_back(&item);
            continue;
        }
        renames.emplace_back(&item, conn->start(SFTPRequest::rename(stagedPath(tmp, item), item.remotePath)));
    }
    std::shared_ptr<SFTPPending> cleanup;
    if (replaceList.empty()) {
        // Queued behind the renames: once they are done the folder is empty.
        cleanup = conn->start(SFTPRequest::rmdir(tmp));
    }

    for (const auto& rename : renames) {
        const PlannedItem* item = rename.first;
        auto reply = rename.second->value();
        if (reply.statusCode() == SFTPStatusCode::ok) {
            token.note("tar: renamed into place", LogLevel::info, {{"to", item->remotePath}});
            outcome.insert(item->remotePath);
            continue;
        }
        bool appeared = false;
        recovery.attempt(placing(*item), [&] {
            appeared = false;
            if (conn->lstatIfExists(item->remotePath)) {
                appeared = true;
                return;
            }
            throw SFTPConnection::error(reply, item->remotePath);
        });
        if (appeared) {
            replaceList.push_back(item);
        }
    }

    for (const auto* item : replaceList) {
        std::optional<std::string> parked;
        const bool placed = recovery.attempt(placing(*item), [&] { parked = finalizeExisting(*item, tmp); });
        if (parked) {
            token.note("tar: previous item parked for deletion", LogLevel::debug, {{"path", item->remotePath}});
            recovery.removeParked(*parked, item->remotePath, item->existing, std::max(2 * settings.maxInFlight, 1));
        }
        if (placed && !item->mergesIntoExistingDirectory()) {
            outcome.insert(item->remotePath);
        }
    }

    if (cleanup && cleanup->value().statusCode() == SFTPStatusCode::ok) {
        recovery.goneHidden(tmp);
        return;
    }
    const auto stranded = run.stranded.snapshot();
    if (!stranded.empty()) {
        // An old item could not be put back: it stays beside its place, and the new one stays in the
        // folder, so that neither is lost.
        for (const auto& kept : stranded) {
            recovery.reportLeftoverTemporaryFolder(kept.error, kept.parkedPath, kept.remotePath);
        }
        return;
    }
    try {
        removeTemporaryFolder(tmp);
    } catch (...) {
        recovery.reportLeftoverTemporaryFolder(std::current_exception(), tmp, plan.destination);
    }
}

std::optional<std::string> TarPipeUploader::finalizeExisting(const PlannedItem& item, const std::string& tmp)
{
    const auto current = conn->lstatIfExists(item.remotePath);
    const auto staged = stagedPath(tmp, item);
    if (!current) {
        token.note("tar: rename into place", LogLevel::info, {{"from", staged}, {"to", item.remotePath}});
        guardedRename(staged, item.remotePath);
        return std::nullopt;
    }
    const bool currentFolder = current->isDirectory();
    const bool localFolder = rootIsFolder(item);
    if (item.resolution == ConflictResolution::merge) {
        if (currentFolder && localFolder) {
            token.note("tar: merging into existing folder", LogLevel::info, {{"path", item.remotePath}});
            merge(staged, item.remotePath, item, "");
            return std::nullopt;
        }
        if (currentFolder != localFolder) {
            // A merge never removes what is there for an item of the other kind.
            throwOtherKind(item.remotePath);
        }
    }
    if (!currentFolder && !localFolder) {
        token.note("tar: atomic replace", LogLevel::info, {{"from", staged}, {"to", item.remotePath}});
        conn->rename(staged, item.remotePath, true, posixRename, &token);
        return std::nullopt;
    }

    // Parked beside its place, as every replacement on a server parks: never inside the temporary folder,
    // so that removing what is left of that folder never takes the old item with it.
    const auto parked = SFTPConnection::hiddenSibling(item.remotePath, platform::ServerWorkingKind::parked);
    RemoteSwap::swap(
        *conn, {staged, item.remotePath, parked}, token, recovery.continuesOnError(),
        [&](const std::string& path) { recovery.madeHidden(path, item.remotePath); },
        [&](const std::string& path) { recovery.goneHidden(path); },
        [&](RemoteSwap::Stranded kept) { state().stranded.append(std::move(kept)); });
    return parked;
}

std::set<std::string> TarPipeUploader::withdrawChanged(const UploadPlan& plan, const std::string& tmp)
{
    std::map<std::string, std::int64_t> changed;
    for (const auto& [entry, now] : state().changed.snapshot()) {
        changed[entry.localPath] = now;
    }
    std::set<std::string> withdrawn;
    if (changed.empty()) {
        return withdrawn;
    }
    for (const auto& item : plan.items) {
        const auto staged = stagedPath(tmp, item);
        for (const auto& entry : item.scanned.entries) {
            if (!changed.contains(entry.localPath)) {
                continue;
            }
            // The copy holds zeros or lacks what was added: it never takes the place of anything.
            const auto unpacked = entry.subPath.empty() ? staged : staged + "/" + entry.subPath;
            bool removed = false;
            try {
                conn->ok(SFTPRequest::remove(unpacked));
                removed = true;
            } catch (const SFTPError&) {
                if (conn->sessionFailure()) {
                    throw;
                }
            }
            if (!removed || entry.subPath.empty()) {
                withdrawn.insert(item.remotePath);
            }
            TransferRecovery::Attempt how;
            how.stage = Stage::readSource;
            how.source = entry.localPath;
            how.destination = item.remotePathFor(entry);
            how.plannedBytes = [&entry] { return entry.size; };
            how.counted = true;
            recovery.attempt(how, [&] { SFTPUploader::sizeChanged(entry, changed.at(entry.localPath)); });
        }
    }
    return withdrawn;
}

void TarPipeUploader::throwOtherKind(const std::string& target)
{
    throw StagedError(Stage::replaceExisting,
                      std::make_exception_ptr(SorvelError::alreadyExists(RemotePath::lastComponent(target))));
}

} // namespace sorvel::sftp
