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
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Copy/FileCopy.h"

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

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the original is still the object that was copied. A folder's own size and times change as
// entries come and go, so only its identity counts; whatever arrived in it meanwhile keeps it.
bool unchangedSinceCopied(const struct stat& now, const struct stat& copied)
{
    if (now.st_dev != copied.st_dev || now.st_ino != copied.st_ino ||
        (now.st_mode & S_IFMT) != (copied.st_mode & S_IFMT)) {
        return false;
    }
    return S_ISDIR(now.st_mode) || (now.st_size == copied.st_size && sameTime(now.st_mtim, copied.st_mtim));
}

// Removes of each copied original exactly what arrived at the destination: an item written, replaced or
// added to during the copy stays where it is, and so does the folder holding it. Folders closed to
// their owner are opened for the removal (and closed again when something stays in them). Answers the
// first errno of what could not be removed, 0 when everything went.
int removeOriginals(const std::vector<CopiedObject>& copied)
{
    int first = 0;
    auto note = [&](int code) {
        if (first == 0) {
            first = code;
        }
    };
    std::vector<const CopiedObject*> folders;
    for (const auto& object : copied) {
        if (S_ISDIR(object.st.st_mode)) {
            folders.push_back(&object);
        }
    }
    std::vector<const CopiedObject*> opened;
    for (const auto* folder : folders) {
        auto now = lstatLookup(folder->source);
        if (now && unchangedSinceCopied(*now, folder->st) && (now->st_mode & 0700) != 0700 &&
            now->st_uid == ::geteuid() && ::chmod(folder->source.c_str(), (now->st_mode & 07777) | 0700) == 0) {
            opened.push_back(folder);
        }
    }
    for (const auto& object : copied) {
        if (S_ISDIR(object.st.st_mode)) {
            continue;
        }
        auto now = lstatLookup(object.source);
        if (!now) {
            continue;
        }
        if (!unchangedSinceCopied(*now, object.st)) {
            note(EBUSY);
            continue;
        }
        if (::unlink(object.source.c_str()) != 0) {
            note(errno);
        }
    }
    // Deeper folders first: a folder's path is longer than its parent's.
    std::stable_sort(folders.begin(), folders.end(), [](const CopiedObject* a, const CopiedObject* b) {
        return a->source.size() > b->source.size();
    });
    for (const auto* folder : folders) {
        auto now = lstatLookup(folder->source);
        if (!now) {
            continue;
        }
        if (!unchangedSinceCopied(*now, folder->st)) {
            note(EBUSY);
            continue;
        }
        if (::rmdir(folder->source.c_str()) != 0) {
            note(errno);
            if (std::find(opened.begin(), opened.end(), folder) != opened.end()) {
                ::chmod(folder->source.c_str(), folder->st.st_mode & 07777);
            }
        }
    }
    return first;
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
    bool caseOnly = source != destination && equalIgnoringCase(source, destination);
    if (auto destinationStat = lookup(destination)) {
        // On a case-insensitive volume the new spelling finds the item itself; anything else is a
        // different item, which a move never replaces.
        if (!caseOnly || destinationStat->st_dev != sourceStat->st_dev || destinationStat->st_ino != sourceStat->st_ino) {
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
    std::vector<CopiedObject> copied;
    LocalCopy::copySync(source, destination, true, cancel, nullptr, nullptr, events, &copied);
    int code = removeOriginals(copied);
    if (lstatLookup(source)) {
        throw SorvelErrors::posix(code != 0 ? code : EACCES, source);
    }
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
    LocalCopy::removeTree(path);
    if (lstatLookup(path)) {
        int code = ::rmdir(path.c_str()) == 0 ? 0 : errno;
        throw SorvelErrors::posix(code, path);
    }
}

platform::TrashedItem LocalMove::moveToTrash(const std::string& path)
{
    std::lock_guard lock(trashLock());
    try {
        return platform::Trash::moveToTrash(path);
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
