/*
 * Turns file locations into local paths and runs file operations on them inside logged actions,
 * leaving the work itself to LocalCopy, LocalMove and SMBFastCopy. Copying, moving, removing and
 * trashing are offloaded, while folder creation and the space query call LocalMove directly. The
 * two copies look up the transfer context before their logged action begins and hand it to the
 * engine as an argument. The batch copy may answer nullopt, and its items then have to be copied
 * one at a time.
 */
#include "SorvelCore/Local/Copy/LocalProviderActions.h"

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/LocalPath.h"
#include "SorvelCore/Local/Move/LocalMove.h"
#include "SorvelCore/Network/NetworkVolume.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMBFastCopy/SMBFastCopy.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"

namespace sorvel::core {

namespace {

// Both tests must hold. In copySMBBatch a single location that fails here, be it the folder, a
// source or a destination, turns the whole batch down.
bool isPlainLocal(const FileLocation& location)
{
    return !location.isRemote() && !location.isApplications();
}

} // namespace

LocalCopyOutcome LocalProviderActions::copy(const FileLocation& source, const FileLocation& destination,
                                            bool allowClone, CopyFailureInjector* injector,
                                            const LocalCopyListener& events, const CopiedSoFar& before)
{
    std::string src = localPath(source);
    std::string dst = localPath(destination);
    // Looked up before the work is offloaded and passed on as an argument, because copySync stops
    // at the first error when it is given no context.
    auto transfer = TransferContext::current();
    return withLoggedAction("local.copy", LogCategory::fileOps, {{"src", src}, {"dst", dst}}, [&](ActionToken& token) {
        LocalCopyOutcome outcome = offloadCancellable([&](const CancelFlag& cancel) {
            return LocalCopy::copySync(src, dst, allowClone, cancel, transfer, injector, events, before);
        });
        LogParams params{{"method", outcome.method}, {"bytes", std::to_string(outcome.bytes)}};
        // A copy that went on after errors still returns normally and is logged as succeeded, so
        // these counts are what tells it apart in the log. With two issues "issues" is "2";
        // without any, the three keys are absent.
        if (!outcome.issues.empty()) {
            params["issues"] = std::to_string(outcome.issues.size());
            params["failed"] = std::to_string(outcome.failedSources.size());
            params["rootFailed"] = outcome.rootFailed ? "true" : "false";
        }
        token.succeed(params);
        return outcome;
    });
}

std::optional<LocalCopyOutcome>
LocalProviderActions::copySMBBatch(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                   const FileLocation& folder, CopyFailureInjector* injector,
                                   const LocalCopyListener& events, const CopiedSoFar& before)
{
    // A batch needs two pairs, unless an earlier attempt left something: one pair with an empty
    // `before` is refused, the same pair with a filled one goes on. An injector also rules the
    // batch out, since copyEntries is not given one.
    if (injector != nullptr || pairs.empty() || (pairs.size() < 2 && before.empty()) || !isPlainLocal(folder)) {
        return std::nullopt;
    }
    // The mount is detected from `folder` alone and then used for every entry, so the destinations
    // in `pairs` must lie on that same mount.
    auto mount = SMBMountInfo::detect(folder.path());
    if (!mount) {
        return std::nullopt;
    }
    // Read once before the loop, so that all sources are judged against the same mount table.
    auto mounts = platform::MountTable::current();
    std::vector<SMBFastCopy::Entry> entries;
    for (const auto& [source, destination] : pairs) {
        if (!isPlainLocal(source) || !isPlainLocal(destination)) {
            return std::nullopt;
        }
        // One source on a network volume sends the whole batch back, before anything has been
        // written. A source for which no volume is found is let through.
        if (auto volume = NetworkVolume::mountOf(source.path(), mounts); volume && volume->isNetwork()) {
            return std::nullopt;
        }
        entries.push_back({localPath(source), localPath(destination)});
    }
    const auto credential = SMBCredentialCache::shared().lookup(*mount);
    auto transfer = TransferContext::current();
    return withLoggedAction("local.copySMBBatch", LogCategory::fileOps,
                            {{"dst", folder.path()}, {"count", std::to_string(pairs.size())}},
                            [&](ActionToken& token) -> std::optional<LocalCopyOutcome> {
                                // Only an SMB2Error becomes the nullopt fallback. An exception of
                                // another type leaves through the logged action to the caller,
                                // which must not take it for a declined batch.
                                try {
                                    LocalCopyOutcome outcome = offloadCancellable([&](const CancelFlag& cancel) {
                                        return SMBFastCopy::copyEntries(
                                            entries, *mount, credential, cancel, transfer, events,
                                            SMBFastCopy::applyAttributesThroughMount,
                                            SMBFastCopy::removePartialThroughMount, {}, before);
                                    });
                                    token.succeed({{"method", outcome.method},
                                                   {"bytes", std::to_string(outcome.bytes)},
                                                   {"items", std::to_string(outcome.items)}});
                                    return outcome;
                                } catch (const SMB2Error& declined) {
                                    // Nothing of the batch was written: its items go one by one.
                                    token.note("direct SMB2 upload declined", LogLevel::info,
                                               {{"host", mount->host}, {"reason", declined.what()}});
                                    // Declining counts as a success of this action, marked by
                                    // "fallback", because the items can still be copied the
                                    // ordinary way.
                                    token.succeed({{"fallback", "true"}});
                                    return std::nullopt;
                                }
                            });
}

void LocalProviderActions::createDirectory(const FileLocation& location)
{
    // The folder is made in the calling thread, which blocks until it is done; move and removeItem
    // go through offload instead.
    std::string path = localPath(location);
    withLoggedAction("local.mkdir", LogCategory::fileOps, {{"path", path}},
                     [&](ActionToken&) { LocalMove::createDirectory(path); });
}

void LocalProviderActions::move(const FileLocation& source, const FileLocation& destination)
{
    std::string src = localPath(source);
    std::string dst = localPath(destination);
    withLoggedAction("local.move", LogCategory::fileOps, {{"src", src}, {"dst", dst}}, [&](ActionToken& token) {
        // moveSync is given no cancel flag, unlike copySync, so a move that has begun is not told
        // of a cancellation. The method it returns goes into the log only.
        std::string method = offload([&] { return LocalMove::moveSync(src, dst); });
        token.succeed({{"method", method}});
    });
}

void LocalProviderActions::removeItem(const FileLocation& location)
{
    std::string path = localPath(location);
    withLoggedAction("local.remove", LogCategory::fileOps, {{"path", path}},
                     [&](ActionToken&) { offload([&] { LocalMove::removeItem(path); }); });
}

// Answers where the item now lies in the trash, which the caller needs to find it again.
// `recordedAs` hands LocalMove a second path as the item's original one; without it nullopt is
// passed on.
FileLocation LocalProviderActions::moveToTrash(const FileLocation& location,
                                               const std::optional<FileLocation>& recordedAs)
{
    std::string path = localPath(location);
    std::optional<std::string> original;
    LogParams params{{"path", path}};
    if (recordedAs) {
        original = localPath(*recordedAs);
        params["recordedAs"] = *original;
    }
    return withLoggedAction("local.trash", LogCategory::fileOps, params, [&](ActionToken& token) {
        platform::TrashedItem trashed = offload([&] { return LocalMove::moveToTrash(path, original); });
        token.succeed({{"inTrash", trashed.trashedPath}});
        return FileLocation::local(trashed.trashedPath);
    });
}

std::optional<SpaceInfo> LocalProviderActions::spaceInfo(const FileLocation& location)
{
    std::string path = localPath(location);
    return withLoggedAction("local.spaceInfo", LogCategory::volumes, {{"path", path}}, [&](ActionToken& token) {
        std::optional<SpaceInfo> space = LocalMove::capacity(path);
        // When no capacity is found, the empty answer is returned rather than thrown, and no
        // figures are logged.
        if (space) {
            token.succeed({{"total", std::to_string(space->total)}, {"available", std::to_string(space->available)}});
        }
        return space;
    });
}

} // namespace sorvel::core
