#include "SorvelCore/Local/Removal/RemovalWalk.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::core {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

struct Entry {
    std::string name;
    bool isFolder;
};

std::string childPath(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The whole listing of an open folder, read before anything in it is removed so that removals do
// not disturb the reading. Entries of unknown type are looked up without following links.
bool readEntries(int folderFd, std::vector<Entry>& entries, int& error)
{
    const int readFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0) {
        error = errno;
        return false;
    }
    DIR* dir = ::fdopendir(readFd);
    if (dir == nullptr) {
        error = errno;
        ::close(readFd);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder =
                ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({name, isFolder});
        errno = 0;
    }
    error = errno;
    ::closedir(dir);
    return error == 0;
}

class Walker {
public:
    Walker(RemovalWalk::Policy& policy, const RemovalWalk::FaultInjector& injector, dev_t device)
        : policy_(policy), injector_(injector), device_(device)
    {
    }

    bool stopped() const { return stopped_; }

    // Removes one entry of the folder `parentFd`; answers whether it is gone.
    bool remove(int parentFd, const std::string& name, const std::string& path, bool isFolder, bool isRoot)
    {
        // A kept folder is still walked: what else it holds may go, and its kept entries say no again.
        if (stopped_ || (!isFolder && policy_.isKept(path))) {
            return false;
        }
        if (!policy_.proceed()) {
            stopped_ = true;
            return false;
        }
        if (isFolder) {
            return removeFolder(parentFd, name, path, isRoot);
        }
        return unlinkEntry(parentFd, name, path, 0);
    }

private:
    bool removeFolder(int parentFd, const std::string& name, const std::string& path, bool isRoot)
    {
        Descriptor fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            const int error = errno;
            if (error == ENOTDIR || error == ELOOP) {
                // Replaced by a file or a link since it was listed: remove that, never what it points to.
                return unlinkEntry(parentFd, name, path, 0);
            }
            return fail(error, path);
        }
        if (!isRoot && crossesMount(fd.get())) {
            return fail(EXDEV, path);
        }
        std::vector<Entry> entries;
        int readError = 0;
        if (!readEntries(fd.get(), entries, readError)) {
            return fail(readError, path);
        }
        bool allGone = true;
        for (const auto& entry : entries) {
            if (stopped_) {
                return false;
            }
            if (!remove(fd.get(), entry.name, childPath(path, entry.name), entry.isFolder, false)) {
                allGone = false;
            }
        }
        if (stopped_) {
            return false;
        }
        if (!allGone || policy_.isKeptFolder(path)) {
            policy_.keptFolder(path);
            return false;
        }
        if (!policy_.proceed()) {
            stopped_ = true;
            return false;
        }
        return unlinkEntry(parentFd, name, path, AT_REMOVEDIR);
    }

    bool crossesMount(int fd) const
    {
        struct statx info {};
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) != 0) {
            return false;
        }
        if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
            (info.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
            return true;
        }
        return makedev(info.stx_dev_major, info.stx_dev_minor) != device_;
    }

    bool unlinkEntry(int parentFd, const std::string& name, const std::string& path, int flags)
    {
        int error = injector_ ? injector_(path) : 0;
        if (error == 0 && ::unlinkat(parentFd, name.c_str(), flags) != 0) {
            error = errno;
        }
        if (error == 0 || error == ENOENT) {
            policy_.removed(path);
            return true;
        }
        return fail(error, path);
    }

    bool fail(int error, const std::string& path)
    {
        if (error == ENOENT) {
            policy_.removed(path);
            return true;
        }
        if (policy_.failed(error, path) == RemovalWalk::Verdict::stop) {
            stopped_ = true;
        }
        return false;
    }

    RemovalWalk::Policy& policy_;
    const RemovalWalk::FaultInjector& injector_;
    dev_t device_;
    bool stopped_ = false;
};

class QuietPolicy : public RemovalWalk::Policy {
public:
    bool proceed() override { return true; }
    void removed(const std::string&) override {}
    RemovalWalk::Verdict failed(int, const std::string&) override { return RemovalWalk::Verdict::keep; }
};

} // namespace

bool RemovalWalk::removeFolder(const std::string& root, Policy& policy, const FaultInjector& injector)
{
    const std::string parent = RemotePath::parent(root);
    const std::string name = RemotePath::lastComponent(root);
    Descriptor parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!parentFd || ::fstatat(parentFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            policy.removed(root);
            return true;
        }
        return policy.failed(error, root) == Verdict::keep;
    }
    Walker walker(policy, injector, info.st_dev);
    walker.remove(parentFd.get(), name, root, S_ISDIR(info.st_mode), true);
    return !walker.stopped();
}

void RemovalWalk::removeQuietly(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    QuietPolicy policy;
    removeFolder(path, policy);
}

} // namespace sorvel::core
