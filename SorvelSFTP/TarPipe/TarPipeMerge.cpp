// Merging an unpacked folder into the folder already on the server: each entry is renamed in where
// nothing stands, replaces a file or link by a file or link, meets a folder by recursion, and is left
// in the temporary tree, reported, where the server holds an item of the other kind. Remote entries the
// upload does not hold stay where they are.
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/TarPipe/TarPipeUploader.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/UploadPlan.h"
#include "SorvelSFTP/Tree/RemoteTree.h"

namespace sorvel::sftp {

bool TarPipeUploader::merge(const std::string& source, const std::string& target, const PlannedItem& item,
                            const std::string& subPath)
{
    std::vector<SFTPDirectoryEntry> entries;
    for (auto& entry : conn->listDirectory(source)) {
        if (entry.filename != "." && entry.filename != "..") {
            entries.push_back(std::move(entry));
        }
    }
    Flag incomplete;

    const auto step = [&](const SFTPDirectoryEntry& entry) {
        const auto childSource = RemoteTree::childPath(source, entry.filename);
        const auto childTarget = RemoteTree::childPath(target, entry.filename);
        const auto childSub = subPath.empty() ? entry.filename : subPath + "/" + entry.filename;
        bool complete = true;
        TransferRecovery::Attempt how;
        how.stage = TransferIssue::Stage::writeDestination;
        how.source = item.localPathFor(childSub);
        how.destination = childTarget;
        how.affected = [&] { return item.subtree(childSub, recovery.subtrees()).count; };
        how.plannedBytes = [&] { return item.subtree(childSub, recovery.subtrees()).bytes; };
        how.counted = true;
        const bool placed = recovery.attempt(how, [&] {
            complete = true;
            const auto existing = conn->lstatIfExists(childTarget);
            if (!existing) {
                guardedRename(childSource, childTarget);
                return;
            }
            const bool listedFolder = entry.attrs.isDirectory();
            const bool existingFolder = existing->isDirectory();
            if (listedFolder && existingFolder) {
                complete = merge(childSource, childTarget, item, childSub);
                return;
            }
            if (listedFolder != existingFolder) {
                throwOtherKind(childTarget);
            }
            // The safe overwrite: one posix-rename, or the old file parked until the rename succeeded.
            conn->rename(childSource, childTarget, true, posixRename, &token);
        });
        if (!placed || !complete) {
            incomplete.set();
        }
    };

    if (settings.maxInFlight >= 1 && entries.size() > 1) {
        forEachConcurrently(entries, 2 * static_cast<std::int64_t>(settings.maxInFlight), step);
    } else {
        for (const auto& entry : entries) {
            checkCancellation();
            step(entry);
        }
    }
    if (incomplete.isSet()) {
        return false;
    }
    if (recovery.continuesOnError()) {
        return conn->start(SFTPRequest::rmdir(source))->value().statusCode() == SFTPStatusCode::ok;
    }
    conn->ok(SFTPRequest::rmdir(source));
    return true;
}

} // namespace sorvel::sftp
