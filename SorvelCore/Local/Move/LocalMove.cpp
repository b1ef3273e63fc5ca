#include "SorvelCore/Local/Move/LocalMove.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/statvfs.h>
#include <system_error>

#include <QString>
#include <QUuid>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {

// Temporary names drawn before a case-only rename gives up on finding a free one.
constexpr int temporaryNameAttempts = 16;

std::optional<struct stat> lstatLookup(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

std::mutex& trashLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::string LocalMove::temporaryName(const std::string& source)
{
    std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return source + " (renaming " + uuid.substr(0, 4) + ")";
}

void LocalMove::renameThroughTemporaryName(const std::string& source, const std::string& destination,
                                           int firstError, const RenameFunction& exclusiveRename)
{
    std::string temporary;
    int code = EEXIST;
    for (int attempt = 0; attempt < temporaryNameAttempts && code == EEXIST; ++attempt) {
        temporary = temporaryName(source);
        code = exclusiveRename(source, temporary);
    }
    if (code != 0) {
        throw SorvelErrors::posix(firstError, destination);
    }
    code = exclusiveRename(temporary, destination);
    if (code == 0) {
        return;
    }
    if (exclusiveRename(temporary, source) == 0) {
        throw SorvelErrors::posix(code, destination);
    }
    Log::error(LogCategory::fileOps, "rename left the item under a temporary name",
               LogParams{{"action", "local.move.caseRename"}, {"temporary", temporary}});
    throw SorvelErrors::posix(code, temporary);
}

std::string LocalMove::moveSync(const std::string& source, const std::string& destination, const MoveCalls& given)
{
    RenameFunction exclusiveRename = given.exclusiveRename
                                         ? given.exclusiveRename
                                         : RenameFunction([](const std::string& a, const std::string& b) {
                                               return platform::renameNoReplace(a, b);
                                           });
    LookupFunction lookup = given.lookup ? given.lookup : LookupFunction(lstatLookup);
    CrossVolumeFunction crossVolume = given.crossVolumeMove
                                          ? given.crossVolumeMove
                                          : CrossVolumeFunction([](const std::string& a, const std::string& b) {
                                                copyThenRemove(a, b);
                                            });

    errno = 0;
    auto sourceStat = lookup(source);
    if (!sourceStat) {
        throw SorvelErrors::posix(errno != 0 ? errno : ENOENT, source);
    }
    bool caseOnly = source != destination && NameUtil::equalIgnoringCase(source, destination);
    if (auto destinationStat = lookup(destination)) {
        // On a case-insensitive volume the new spelling finds the item itself; anything else is a
        // different item, which a move never replaces. A FUSE driver may number the two spellings apart,
        // so a volume that ignores case (where no case twin can stand) answers for it too.
        const bool itself = destinationStat->st_dev == sourceStat->st_dev &&
                            (destinationStat->st_ino == sourceStat->st_ino ||
                             VolumeCaseSensitivity::isCaseInsensitive(RemotePath::parent(source)));
        if (!caseOnly || !itself) {
            throw SorvelError::alreadyExists(RemotePath::lastComponent(destination));
        }
        renameThroughTemporaryName(source, destination, EEXIST, exclusiveRename);
        return "caseRename";
    }
    int code = exclusiveRename(source, destination);
    if (code == 0) {
        return "rename";
    }
    if (code == ENOENT && caseOnly && lookup(source)) {
        renameThroughTemporaryName(source, destination, ENOENT, exclusiveRename);
        return "caseRename";
    }
    if (code == EEXIST) {
        throw SorvelError::alreadyExists(RemotePath::lastComponent(destination));
    }
    if (code == EXDEV) {
        try {
            crossVolume(source, destination);
        } catch (...) {
            throw SorvelErrors::wrap(std::current_exception(), source);
        }
        return "copyDelete";
    }
    throw SorvelErrors::posix(code, source);
}

void LocalMove::copyThenRemove(const std::string& source, const std::string& destination)
{
    copyThenRemove(source, destination, {});
}

void LocalMove::copyThenRemove(const std::string& source, const std::string& destination,
                               const LocalCopyListener& events)
{
    CancelFlag cancel;
    auto outcome = LocalCopy::copySync(source, destination, true, cancel, nullptr, nullptr, events);
    auto removal = ArrivedOriginals::remove(outcome.arrived);
    if (!lstatLookup(source)) {
        return;
    }
    if (!removal.kept.empty()) {
        throw SorvelErrors::originalChanged(removal.kept.front());
    }
    if (!removal.failures.empty()) {
        throw SorvelErrors::posix(removal.failures.front().code, removal.failures.front().path);
    }
    // Only what arrived went; anything added to the original meanwhile keeps it.
    throw SorvelErrors::posix(ENOTEMPTY, source);
}

void LocalMove::createDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) != 0) {
        throw SorvelErrors::posix(errno, path);
    }
}

void LocalMove::removeItem(const std::string& path)
{
    if (!lstatLookup(path)) {
        throw SorvelErrors::posix(errno, path);
    }
    // What cannot be removed stays, with the folders that hold it; nothing is opened up for the removal.
    auto failure = RemovalWalk::removeKeeping(path);
    if (failure) {
        throw SorvelErrors::posix(failure->first, failure->second);
    }
}

platform::TrashedItem LocalMove::moveToTrash(const std::string& path,
                                             const std::optional<std::string>& recordedAs)
{
    std::lock_guard lock(trashLock());
    try {
        return platform::Trash::moveToTrash(path, recordedAs);
    } catch (...) {
        throw SorvelErrors::wrap(std::current_exception(), path);
    }
}

std::optional<SpaceInfo> LocalMove::capacity(const std::string& path)
{
    struct statvfs vfs{};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        throw SorvelErrors::posix(errno, path);
    }
    if (vfs.f_blocks == 0) {
        return std::nullopt;
    }
    auto unit = static_cast<std::int64_t>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
    return SpaceInfo{static_cast<std::int64_t>(vfs.f_blocks) * unit, static_cast<std::int64_t>(vfs.f_bavail) * unit};
}

} // namespace sorvel::core
