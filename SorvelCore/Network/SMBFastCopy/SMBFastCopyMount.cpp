#include "SorvelCore/Network/SMBFastCopy/SMBFastCopyMount.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include "SorvelBase/Concurrency/KeptTask.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Copy/FileCopy.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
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

// Where the bytes the samples cover end: the size of what was sent. None for samples no record of
// SentBytes holds.
std::optional<std::int64_t> sentEnd(const std::vector<SentBytes::Sample>& samples)
{
    if (samples.size() > SentBytes::maxSamples) {
        return std::nullopt;
    }
    std::int64_t end = 0;
    for (const auto& sample : samples) {
        if (sample.offset < 0 || sample.length < 1 || sample.length > SentBytes::sampleBytes) {
            return std::nullopt;
        }
        end = std::max(end, sample.offset + sample.length);
    }
    return end;
}

bool fileHolds(const std::string& path, const std::vector<SentBytes::Sample>& samples)
{
    const auto end = sentEnd(samples);
    // Non-blocking: something else put at the name (a pipe) must not hold the open.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!end || !fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != *end) {
        return false;
    }
    Bytes range;
    for (const auto& sample : samples) {
        range.resize(static_cast<std::size_t>(sample.length));
        if (platform::readFullyAt(fd.get(), range, sample.offset) != static_cast<ssize_t>(range.size()) ||
            !SentBytes::holds(sample, range)) {
            return false;
        }
    }
    return true;
}

bool linkHolds(const std::string& path, const std::vector<SentBytes::Sample>& samples)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    const auto end = sentEnd(samples);
    if (length <= 0 || !end || *end != length) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(target),
                                              static_cast<std::size_t>(length));
    return std::all_of(samples.begin(), samples.end(), [&](const SentBytes::Sample& sample) {
        return SentBytes::holds(sample, bytes.subspan(static_cast<std::size_t>(sample.offset),
                                                      static_cast<std::size_t>(sample.length)));
    });
}

bool holdsWhatWasCopied(const std::string& path, const CopiedObject& object)
{
    if (S_ISREG(object.st.st_mode)) {
        return fileHolds(path, object.sent);
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != (object.st.st_mode & S_IFMT)) {
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        return linkHolds(path, object.sent);
    }
    // A device is one of the same number; a pipe or a socket holds nothing to compare.
    return (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) || st.st_rdev == object.st.st_rdev;
}

} // namespace

std::vector<std::optional<bool>> SMBFastCopy::standAsCopied(const std::vector<LookedAt>& items,
                                                            std::size_t lookers,
                                                            std::chrono::milliseconds bound)
{
    // The looks run on threads of their own, so that a mount that stops answering holds them, not the
    // copy; what they share outlives the call, and each thread sees the mounts as the calling thread does.
    struct Looks {
        std::vector<LookedAt> items;
        std::vector<std::optional<bool>> answers;
        std::size_t next = 0;
        std::size_t answered = 0;
        bool givenUp = false;
        std::mutex lock;
        std::condition_variable changed;
    };
    const auto looks = std::make_shared<Looks>();
    looks->items = items;
    looks->answers.resize(items.size());
    const auto look = [looks] {
        for (;;) {
            std::size_t index = 0;
            {
                const std::lock_guard guard(looks->lock);
                if (looks->givenUp || looks->next == looks->items.size()) {
                    return;
                }
                index = looks->next++;
            }
            const auto& [path, object] = looks->items[index];
            const bool stands = holdsWhatWasCopied(path, object);
            const std::lock_guard guard(looks->lock);
            looks->answers[index] = stands;
            ++looks->answered;
            looks->changed.notify_all();
        }
    };
    std::vector<KeptTask<void>> threads;
    try {
        for (std::size_t started = 0; started < std::min(lookers, items.size()); ++started) {
            threads.push_back(spawnKept(ProcessThreads::Stage::workers, "SorvelCore.smb-read-back", look));
        }
    } catch (const std::exception&) {
        // Those started look at everything; with none, nothing is answered.
    }
    std::unique_lock guard(looks->lock);
    while (!threads.empty() && looks->answered < looks->items.size()) {
        const std::size_t before = looks->answered;
        if (!looks->changed.wait_for(guard, bound, [&] { return looks->answered != before; })) {
            break;
        }
    }
    looks->givenUp = true;
    return looks->answers;
}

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

void SMBFastCopy::removeFolderIfEmpty(const std::string& path)
{
    int code = 0;
    for (int attempt = 1; attempt <= removalAttempts; ++attempt) {
        if (::rmdir(path.c_str()) == 0) {
            return;
        }
        code = errno;
        if (code == ENOENT) {
            return;
        }
        if (code != ENOTEMPTY && code != EEXIST && code != EPERM) {
            break;
        }
        if (attempt < removalAttempts) {
            refreshListingQuietly(path);
        }
    }
    if (code == ENOTEMPTY || code == EEXIST) {
        return;
    }
    SorvelLogger::shared().log(LogLevel::warning, LogCategory::fileOps, "folder left after a cancelled upload",
                               "smb2.cancel.cleanup", std::nullopt, LogParams{{"path", path}}, std::nullopt,
                               std::nullopt, std::make_exception_ptr(SorvelErrors::posix(code, path)));
}

const SMBFastCopy::RemovePartial SMBFastCopy::removePartialThroughMount = [](const std::string& path) {
    removePartialWith(path, [](const std::string& item) { return RemovalWalk::removeKeeping(item); });
};

} // namespace sorvel::core
