#include "tests/SorvelCore/TestSupport/TestFileProvider.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "SorvelBase/Model/Coding/UuidText.h"

namespace sorvel::testing {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(int error)
{
    throw std::system_error(error, std::generic_category());
}

std::int64_t treeBytes(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return 0;
    }
    if (!S_ISDIR(info.st_mode)) {
        return S_ISREG(info.st_mode) ? info.st_size : 0;
    }
    std::int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            total += static_cast<std::int64_t>(entry.file_size());
        }
    }
    return total;
}
} // namespace

TestFileProvider::TestFileProvider(std::optional<QUuid> serverID, std::string root,
                                   std::optional<std::string> trashFolder)
    : serverID_(serverID), root_(std::move(root)), trashFolder_(std::move(trashFolder))
{
}

std::shared_ptr<TestFileProvider> TestFileProvider::local(std::optional<std::string> trashFolder)
{
    return std::make_shared<TestFileProvider>(std::nullopt, "", std::move(trashFolder));
}

std::shared_ptr<TestFileProvider> TestFileProvider::server(QUuid serverID, std::string root,
                                                           std::optional<std::string> trashFolder)
{
    return std::make_shared<TestFileProvider>(serverID, std::move(root), std::move(trashFolder));
}

void TestFileProvider::setHook(Hook hook)
{
    hooks_.set(std::move(hook));
}

std::vector<std::string> TestFileProvider::calls() const
{
    return hooks_.calls();
}

std::string TestFileProvider::diskPath(const FileLocation& location) const
{
    if (!serverID_) {
        return location.path();
    }
    return location.path() == "/" ? root_ : root_ + location.path();
}

FileLocation TestFileProvider::locationOf(const std::string& providerPath) const
{
    return serverID_ ? FileLocation::remote(*serverID_, providerPath) : FileLocation::local(providerPath);
}

void TestFileProvider::enter(const std::string& operation, const FileLocation& location)
{
    hooks_.enter(operation, location);
}

std::string TestFileProvider::providerID() const
{
    return serverID_ ? uuidText(*serverID_) : "local";
}

ProviderCapabilities TestFileProvider::capabilities() const
{
    auto capabilities = serverID_ ? ProviderCapabilities::sftp() : ProviderCapabilities::local();
    if (trashFolder_) {
        capabilities.insert(ProviderCapabilities::trash);
    } else {
        capabilities.remove(ProviderCapabilities::trash);
    }
    return capabilities;
}

FileItem TestFileProvider::itemAt(const FileLocation& location) const
{
    auto path = diskPath(location);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        fail(errno);
    }
    FileItem::Init init;
    init.location = location;
    init.size = static_cast<std::int64_t>(info.st_size);
    init.modified =
        Date(std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    init.mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
        init.kind = FileKind::directory;
    } else if (S_ISREG(info.st_mode)) {
        init.kind = FileKind::regular;
    } else if (S_ISLNK(info.st_mode)) {
        init.kind = FileKind::symlink;
        struct stat target {};
        init.symlinkPointsToDirectory = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    } else {
        init.kind = FileKind::other;
    }
    return FileItem(std::move(init));
}

std::vector<FileItem> TestFileProvider::list(const FileLocation& folder, bool includeHidden)
{
    enter("list", folder);
    DIR* dir = ::opendir(diskPath(folder).c_str());
    if (!dir) {
        fail(errno);
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && (includeHidden || name[0] != '.')) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::vector<FileItem> items;
    for (const auto& name : names) {
        items.push_back(itemAt(folder.appending(name)));
    }
    return items;
}

FileItem TestFileProvider::stat(const FileLocation& location)
{
    enter("stat", location);
    return itemAt(location);
}

bool TestFileProvider::exists(const FileLocation& location) noexcept
{
    struct stat info {};
    return ::lstat(diskPath(location).c_str(), &info) == 0;
}

void TestFileProvider::createDirectory(const FileLocation& location)
{
    enter("mkdir", location);
    if (::mkdir(diskPath(location).c_str(), 0755) != 0) {
        fail(errno);
    }
}

void TestFileProvider::move(const FileLocation& source, const FileLocation& destination)
{
    enter("move", source);
    if (::renameat2(AT_FDCWD, diskPath(source).c_str(), AT_FDCWD, diskPath(destination).c_str(),
                    RENAME_NOREPLACE) != 0) {
        fail(errno);
    }
}

void TestFileProvider::copy(const FileLocation& source, const FileLocation& destination,
                            const CopyProgress& progress)
{
    enter("copy", source);
    auto to = diskPath(destination);
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        fail(EEXIST);
    }
    std::error_code ec;
    fs::copy(diskPath(source), to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        fs::remove_all(to);
        throw std::system_error(ec);
    }
    if (progress) {
        progress(treeBytes(to));
    }
}

void TestFileProvider::removeItem(const FileLocation& location)
{
    enter("remove", location);
    std::error_code ec;
    fs::remove_all(diskPath(location), ec);
    if (ec) {
        throw std::system_error(ec);
    }
}

std::optional<FileLocation> TestFileProvider::moveToTrash(const FileLocation& location)
{
    enter("trash", location);
    if (!trashFolder_) {
        return std::nullopt;
    }
    auto inTrash = *trashFolder_ + "/" + uuidText(QUuid::createUuid()) + "-" + location.name();
    if (::rename(diskPath(location).c_str(), inTrash.c_str()) != 0) {
        fail(errno);
    }
    if (!serverID_) {
        return FileLocation::local(inTrash);
    }
    return locationOf(inTrash.substr(root_.size()));
}

std::optional<SpaceInfo> TestFileProvider::spaceInfo(const FileLocation&)
{
    return std::nullopt;
}

} // namespace sorvel::testing
