// Listing and examining local items, each a logged action. Entries are built in chunks on a bounded
// set of workers; a result slot per entry keeps the folder's order without sorting.
#include "SorvelCore/Local/LocalFileProvider.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Local/Copy/LocalProviderActions.h"
#include "SorvelCore/Local/LocalPath.h"
#include "SorvelCore/Local/LocalTypes.h"
#include "SorvelCore/Local/NetworkMounts.h"
#include "SorvelCore/Local/Removal/LocalTreeRemoval.h"
#include "SorvelCore/Local/ResultSlots.h"
#include "SorvelCore/Local/UnifiedApplications.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"

namespace sorvel::core {

namespace {

constexpr std::size_t chunkSize = 256;

std::vector<std::string> readWithGetdents(const std::string& folder)
{
    int error = 0;
    auto fd = platform::DirectoryReader::open(folder, error);
    if (!fd)
        throw SorvelErrors::posix(error, folder);
    std::vector<platform::DirectoryEntry> entries;
    if (int readError = platform::DirectoryReader::readAll(fd.get(), entries))
        throw SorvelErrors::posix(readError, folder);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& e : entries)
        names.push_back(std::move(e.name));
    return names;
}

} // namespace

LocalFileProvider& LocalFileProvider::shared()
{
    static LocalFileProvider provider(true);
    return provider;
}

std::variant<std::vector<std::string>, POSIXErrorBox> LocalFileProvider::directoryNames(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return POSIXErrorBox{errno != 0 ? errno : EIO};
    std::vector<std::string> names;
    while (auto* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    closedir(dir);
    return names;
}

std::vector<FileItem> LocalFileProvider::listSync(const std::string& path, bool includeHidden, bool onNetwork,
                                                  const ContentsReader& contents)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw SorvelErrors::posix(errno, path);
    if (!S_ISDIR(st.st_mode))
        throw SorvelError::notADirectory(path);

    std::vector<std::string> names;
    try {
        names = contents ? contents(path) : readWithGetdents(path);
    } catch (...) {
        auto first = std::current_exception();
        auto fallback = directoryNames(path);
        if (auto* box = std::get_if<POSIXErrorBox>(&fallback)) {
            (void)box;
            throw SorvelErrors::wrap(first, path);
        }
        SorvelLogger::shared().log(LogLevel::warning, LogCategory::navigation, "listing fell back to readdir",
                                   "local.list.fallback", std::nullopt, LogParams{{"path", path}}, std::nullopt,
                                   std::nullopt, first);
        names = std::move(std::get<std::vector<std::string>>(fallback));
    }

    // Entries are examined relative to the folder; a path descriptor needs only search permission.
    platform::UniqueFd dirFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd)
        throw SorvelErrors::posix(errno, path);
    std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";

    Locked<std::size_t> leftOut(0);
    ResultSlots<FileItem> results(names.size());
    std::size_t chunks = (names.size() + chunkSize - 1) / chunkSize;
    std::size_t workers = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    auto buildChunk = [&](std::size_t chunk) {
        std::size_t end = std::min(names.size(), (chunk + 1) * chunkSize);
        for (std::size_t i = chunk * chunkSize; i < end; ++i) {
            platform::StatxRecord record;
            if (platform::DirectoryReader::statxAt(dirFd.get(), names[i].c_str(), false, record) != 0) {
                leftOut.withLock([](std::size_t& n) { ++n; });
                continue;
            }
            std::string entryPath = prefix + names[i];
            FileLocation location = FileLocation::local(entryPath);
            FileItem item = LocalMetadata::make(dirFd.get(), std::move(names[i]), entryPath, record,
                                                std::move(location), onNetwork);
            if (includeHidden || !item.isHidden)
                results.set(i, std::move(item));
        }
    };
    // A small folder is built on this thread: starting a worker would cost more than its entries.
    if (chunks == 1) {
        checkCancellation();
        buildChunk(0);
        checkCancellation();
    } else
        forEachIndexConcurrently(chunks, workers, buildChunk);

    std::size_t missing = leftOut.withLock([](std::size_t& n) { return n; });
    if (missing > 0)
        SorvelLogger::shared().log(LogLevel::warning, LogCategory::navigation,
                                   "entries left out of the listing (unreadable or removed meanwhile)",
                                   "local.list.unreadable", std::nullopt,
                                   LogParams{{"path", path}, {"count", std::to_string(missing)}});
    return std::move(results).values();
}

std::vector<FileItem> LocalFileProvider::list(const FileLocation& folder, bool includeHidden)
{
    localPath(folder);
    if (folder.isApplications())
        return UnifiedApplications::list(includeHidden);
    const std::string& path = folder.path();
    LogParams params{{"path", path}, {"includeHidden", includeHidden ? "true" : "false"}};
    return withLoggedActionSync("local.list", LogCategory::navigation, params, [&](ActionToken& token) {
        bool onNetwork = NetworkMounts::contains(path, NetworkMounts::current());
        // On the calling thread: callers list from worker threads already (a pane lists off the UI
        // thread), and handing the work to the pool would cost a process's first listing the start of
        // a thread, about as long as listing a small folder, for nothing.
        auto items = listSync(path, includeHidden, onNetwork);
        token.succeed({{"count", std::to_string(items.size())}});
        return items;
    });
}

FileItem LocalFileProvider::applicationsItem()
{
    FileItem item;
    item.location = FileLocation::applications();
    item.name = L("Applications");
    item.kind = FileKind::directory;
    item.typeIdentifier = LocalTypes::folderType;
    item.isHidden = false;
    return item;
}

FileItem LocalFileProvider::stat(const FileLocation& location)
{
    localPath(location);
    if (location.isApplications())
        return applicationsItem();
    const std::string& path = location.path();
    try {
        FileItem item = LocalMetadata::item(path, location);
        Log::debug(LogCategory::navigation, "stat",
                   LogParams{{"path", path}, {"kind", std::string(rawValue(item.kind))}});
        return item;
    } catch (...) {
        SorvelLogger::shared().log(LogLevel::debug, LogCategory::navigation, "stat failed", "local.stat",
                                   std::nullopt, LogParams{{"path", path}}, std::nullopt, std::nullopt,
                                   std::current_exception());
        throw;
    }
}

bool LocalFileProvider::exists(const FileLocation& location) noexcept
{
    if (location.isApplications())
        return true;
    if (location.isRemote())
        return false;
    struct stat st;
    return lstat(location.path().c_str(), &st) == 0;
}

void LocalFileProvider::createDirectory(const FileLocation& location)
{
    LocalProviderActions::createDirectory(location);
}

void LocalFileProvider::move(const FileLocation& source, const FileLocation& destination)
{
    LocalProviderActions::move(source, destination);
}

void LocalFileProvider::copy(const FileLocation& source, const FileLocation& destination, const CopyProgress& progress)
{
    copy(source, destination, LocalCopyListener([&](const LocalCopyEvent& event) {
             if (progress && event.kind == LocalCopyEvent::Kind::bytes) {
                 progress(event.bytes);
             }
         }),
         {});
}

LocalCopyOutcome LocalFileProvider::copy(const FileLocation& source, const FileLocation& destination,
                                         const LocalCopyListener& events, const CopiedSoFar& before)
{
    return LocalProviderActions::copy(source, destination, allowClone_, failureInjector_, events, before);
}

std::optional<LocalCopyOutcome>
LocalFileProvider::copySMBBatch(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                const FileLocation& folder, const LocalCopyListener& events,
                                const CopiedSoFar& before)
{
    return LocalProviderActions::copySMBBatch(pairs, folder, failureInjector_, events, before);
}

void LocalFileProvider::removeItem(const FileLocation& location)
{
    LocalProviderActions::removeItem(location);
}

std::optional<FileLocation> LocalFileProvider::moveToTrash(const FileLocation& location)
{
    return LocalProviderActions::moveToTrash(location);
}

std::optional<FileLocation> LocalFileProvider::moveToTrashAs(const FileLocation& location,
                                                             const FileLocation& original)
{
    return LocalProviderActions::moveToTrash(location, original);
}

std::optional<SpaceInfo> LocalFileProvider::spaceInfo(const FileLocation& location)
{
    return LocalProviderActions::spaceInfo(location);
}

RemovalPlan LocalFileProvider::prepareRemoval(const FileLocation& location, const FoundHandler& found)
{
    return LocalTreeRemoval::prepareRemoval(location, found);
}

RemovalOutcome LocalFileProvider::remove(const RemovalPlan& plan, const DeletedHandler& deleted)
{
    return LocalTreeRemoval::remove(plan, deleted);
}

ArrivedOriginals::Result LocalFileProvider::removeCopiedOriginals(const LocalCopyOutcome& copy)
{
    return ArrivedOriginals::remove(copy.arrived);
}

} // namespace sorvel::core
