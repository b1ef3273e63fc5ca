#include "SorvelCore/Network/SMBFastCopy/SMBFastCopyMount.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Copy/FileCopy.h"
#include "SorvelPlatform/Xattr/ExtendedAttributes.h"

namespace sorvel::core {

namespace {

constexpr int removalAttempts = 3;

bool ignoredSystemXattr(const std::string& name)
{
    return name == "user.com.apple.provenance" || name == "user.com.apple.macl";
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string refreshFolderIn(const std::string& folder)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    return joined(folder, ".sorvel-sync-" + id.toStdString());
}

} // namespace

bool SMBFastCopy::hasExtendedAttributes(const std::string& path)
{
    for (const auto& name : platform::Xattr::list(path)) {
        if (name.rfind("user.", 0) == 0 && !ignoredSystemXattr(name)) {
            return true;
        }
    }
    return false;
}

void SMBFastCopy::refreshListing(const std::string& folder)
{
    const std::string path = refreshFolderIn(folder);
    if (::mkdir(path.c_str(), 0700) != 0) {
        return;
    }
    if (::rmdir(path.c_str()) != 0) {
        SorvelLogger::shared().log(LogLevel::warning, LogCategory::fileOps,
                                   "folder used to refresh a share listing left behind", "smb2.refresh",
                                   std::nullopt, LogParams{{"path", path}, {"errno", std::to_string(errno)}});
    }
}

void SMBFastCopy::refreshListingQuietly(const std::string& folder)
{
    const std::string path = refreshFolderIn(folder);
    if (::mkdir(path.c_str(), 0700) == 0) {
        ::rmdir(path.c_str());
    }
}

void SMBFastCopy::refreshTree(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    refreshListing(path);
    const auto names = LocalFileProvider::directoryNames(path);
    if (const auto* list = std::get_if<std::vector<std::string>>(&names)) {
        for (const auto& name : *list) {
            refreshTree(joined(path, name));
        }
    }
}

const SMBFastCopy::ApplyAttributes SMBFastCopy::applyAttributesThroughMount =
    [](const std::string& source, const std::string& destination, double mtime) -> int {
    int code = platform::copyAttributesAt(source, destination).firstErrno;
    if (code == ENOENT) {
        // The mount may not list the new item yet: a folder made and removed in its parent refreshes it.
        refreshListingQuietly(RemotePath::parent(destination));
        code = platform::copyAttributesAt(source, destination).firstErrno;
    }
    if (code != 0) {
        return code;
    }
    const double seconds = std::floor(mtime);
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>((mtime - seconds) * 1e9);
    ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
};

void SMBFastCopy::removePartialWith(const std::string& path, const TreeRemover& remover)
{
    refreshListing(RemotePath::parent(path));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    std::optional<std::pair<int, std::string>> failure;
    for (int attempt = 1; attempt <= removalAttempts; ++attempt) {
        failure = remover(path);
        if (!failure) {
            return;
        }
        const bool worthAnother = failure->first == EPERM || failure->first == ENOTEMPTY;
        if (!worthAnother || attempt == removalAttempts) {
            break;
        }
        refreshTree(path);
    }
    SorvelLogger::shared().log(LogLevel::warning, LogCategory::fileOps,
                               "partial copy left after a cancelled upload", "smb2.cancel.cleanup",
                               std::nullopt, LogParams{{"path", path}}, std::nullopt, std::nullopt,
                               std::make_exception_ptr(SorvelErrors::posix(failure->first, failure->second)));
}

const SMBFastCopy::RemovePartial SMBFastCopy::removePartialThroughMount = [](const std::string& path) {
    removePartialWith(path, [](const std::string& item) { return RemovalWalk::removeKeeping(item); });
};

} // namespace sorvel::core
