// Placing the unpacked tree: every planned item is renamed out of the temporary folder to its remote
// path, the free ones all at once on the wire, the occupied ones one at a time by a plain rename, a
// merge, a swap through a parked name inside the folder, or an overwriting rename; then the folder goes.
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
#include "SorvelSFTP/Upload/UploadPlan.h"

namespace sorvel::sftp {

namespace {

using Stage = TransferIssue::Stage;

// A fresh hidden name inside a folder: the prefix and a lower-case UUID.
std::string hiddenNameIn(const std::string& folder, const std::string& prefix)
{
    return SFTPConnection::hiddenSibling(RemotePath::join(folder, prefix), prefix);
}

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
    auto reply = conn->start(SFTPRequest::rename(from, to))->value();
    const auto code = reply.statusCode();
    if (code == SFTPStatusCode::ok) {
        return;
    }
    if (code == SFTPStatusCode::failure) {
        std::optional<SFTPAttributes> there;
        try {
            there = conn->lstatIfExists(to);
        } catch (...) {
        }
        if (there) {
            // Something took the free name meanwhile: say so, naming the target.
            throw SFTPError(SFTPStatusCode::failure, reply.as<SFTPResponse::Status>()->message, to, true,
                            SFTPError::Origin::server);
        }
    }
    throw SFTPConnection::error(reply, from);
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
        bool parked = false;
        const bool placed = recovery.attempt(placing(*item), [&] { parked = finalizeExisting(*item, tmp); });
        if (parked) {
            token.note("tar: previous item parked for deletion", LogLevel::debug, {{"path", item->remotePath}});
        }
        if (placed && !item->mergesIntoExistingDirectory()) {
            outcome.insert(item->remotePath);
        }
    }

    if (cleanup && cleanup->value().statusCode() == SFTPStatusCode::ok) {
        return;
    }
    const auto stranded = run.stranded.snapshot();
    if (!stranded.empty()) {
        // The folder holds an old item that could not be put back: it stays, and so does the item.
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

bool TarPipeUploader::finalizeExisting(const PlannedItem& item, const std::string& tmp)
{
    const auto current = conn->lstatIfExists(item.remotePath);
    const auto staged = stagedPath(tmp, item);
    if (!current) {
        token.note("tar: rename into place", LogLevel::info, {{"from", staged}, {"to", item.remotePath}});
        guardedRename(staged, item.remotePath);
        return false;
    }
    const bool currentFolder = current->isDirectory();
    const bool localFolder = rootIsFolder(item);
    if (item.resolution == ConflictResolution::merge) {
        if (currentFolder && localFolder) {
            token.note("tar: merging into existing folder", LogLevel::info, {{"path", item.remotePath}});
            merge(staged, item.remotePath, item, "");
            return false;
        }
        if (currentFolder != localFolder) {
            // A merge never removes what is there for an item of the other kind.
            throwOtherKind(item.remotePath);
        }
    }
    if (!currentFolder && !localFolder) {
        token.note("tar: atomic replace", LogLevel::info, {{"from", staged}, {"to", item.remotePath}});
        conn->rename(staged, item.remotePath, true, posixRename, &token);
        return false;
    }

    const auto parked = hiddenNameIn(tmp, ".sorvel-old-");
    token.note("tar: replacing existing item", LogLevel::info, {{"path", item.remotePath}, {"parkedAt", parked}});
    try {
        guardedRename(item.remotePath, parked);
    } catch (...) {
        auto error = std::current_exception();
        if (recovery.continuesOnError() && !isCancellation(error)) {
            try {
                std::rethrow_exception(error);
            } catch (const StagedError&) {
                throw;
            } catch (...) {
                throw StagedError(Stage::replaceExisting, error);
            }
        }
        throw;
    }
    try {
        guardedRename(staged, item.remotePath);
        return true;
    } catch (...) {
        auto moveIn = std::current_exception();
        // The old item goes back whatever became of the task: it is the user's data.
        withoutCancellation([&] {
            try {
                guardedRename(parked, item.remotePath);
            } catch (...) {
                token.note("tar: previous item could not be put back", LogLevel::error,
                           {{"path", item.remotePath}, {"parkedAt", parked}});
                state().stranded.append({parked, item.remotePath, std::current_exception()});
            }
        });
        std::rethrow_exception(moveIn);
    }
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
