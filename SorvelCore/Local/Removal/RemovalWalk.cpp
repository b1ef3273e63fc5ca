#include "SorvelCore/Local/Removal/RemovalWalk.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Removal/FolderChain.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"

namespace sorvel::core {

namespace {

struct Entry {
    std::string name;
    bool isFolder;
};

std::string childPath(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The whole listing of an open folder, read before anything in it is removed so that removals do
// not disturb the reading; the chain's descriptor was just opened, so the listing is read straight from
// it. Entries of unknown type are looked up without following links.
bool readEntries(int folderFd, std::vector<Entry>& entries, int& error)
{
    thread_local std::vector<char> buffer(64 * 1024);
    error = platform::DirectoryReader::forEachEntry(folderFd, buffer, [&](const platform::LentDirectoryEntry& entry) {
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            const std::string name(entry.name);
            struct stat info {};
            isFolder = ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({std::string(entry.name), isFolder});
    });
    return error == 0;
}

class Walker {
public:
    Walker(RemovalWalk::Policy& policy, const RemovalWalk::FaultInjector& injector, dev_t device,
           FolderChain& chain)
        : policy_(policy), injector_(injector), device_(device), chain_(chain)
    {
    }

    bool stopped() const { return stopped_; }

    // Removes one entry of the chain's deepest folder; answers whether it is gone.
    bool remove(const std::string& name, const std::string& path, bool isFolder, bool isRoot)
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
            return removeFolder(name, path, isRoot);
        }
        return unlinkEntry(name, path, 0);
    }

private:
    bool removeFolder(const std::string& name, const std::string& path, bool isRoot)
    {
        if (!chain_.enter(name) && !(errno == EACCES && openOwnFolder(name) && chain_.enter(name))) {
            const int error = errno;
            if (error == ENOTDIR || error == ELOOP) {
                // Replaced by a file or a link since it was listed: remove that, never what it points to.
                return unlinkEntry(name, path, 0);
            }
            return fail(error, path);
        }
        const int fd = chain_.current();
        struct stat self {};
        if (policy_.opensOwnFolders() && ::fstat(fd, &self) == 0 && (self.st_mode & 0700) != 0700 &&
            self.st_uid == ::geteuid()) {
            ::fchmod(fd, (self.st_mode & 07777) | 0700);
        }
        if (!isRoot && crossesMount(fd)) {
            chain_.leave();
            return fail(EXDEV, path);
        }
        std::vector<Entry> entries;
        int readError = 0;
        if (!readEntries(fd, entries, readError)) {
            chain_.leave();
            return fail(readError, path);
        }
        bool allGone = true;
        for (const auto& entry : entries) {
            if (stopped_) {
                break;
            }
            if (!remove(entry.name, childPath(path, entry.name), entry.isFolder, false)) {
                allGone = false;
            }
        }
        chain_.leave();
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
        return unlinkEntry(name, path, AT_REMOVEDIR);
    }

    // A folder of ours that its mode closes to us, opened to its owner where the policy allows it.
    bool openOwnFolder(const std::string& name)
    {
        const int parent = chain_.current();
        struct stat st {};
        if (!policy_.opensOwnFolders() || parent < 0 ||
            ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() ||
            ::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | 0700, AT_SYMLINK_NOFOLLOW) != 0) {
            errno = EACCES;
            return false;
        }
        return true;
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

    bool unlinkEntry(const std::string& name, const std::string& path, int flags)
    {
        int error = injector_ ? injector_(path) : 0;
        if (error == 0) {
            const int parent = chain_.current();
            if (parent < 0 || ::unlinkat(parent, name.c_str(), flags) != 0) {
                error = errno;
            }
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
    FolderChain& chain_;
    bool stopped_ = false;
};

class QuietPolicy : public RemovalWalk::Policy {
public:
    explicit QuietPolicy(bool opensOwn = false) : opensOwn_(opensOwn) {}
    bool proceed() override { return true; }
    bool opensOwnFolders() const override { return opensOwn_; }
    void removed(const std::string&) override {}
    RemovalWalk::Verdict failed(int code, const std::string& path) override
    {
        if (!first) {
            first = {code, path};
        }
        return RemovalWalk::Verdict::keep;
    }
    std::optional<std::pair<int, std::string>> first;

private:
    bool opensOwn_;
};

} // namespace

bool RemovalWalk::removeFolder(const std::string& root, Policy& policy, const FaultInjector& injector)
{
    const std::string parent = RemotePath::parent(root);
    const std::string name = RemotePath::lastComponent(root);
    platform::UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!parentFd || ::fstatat(parentFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            policy.removed(root);
            return true;
        }
        return policy.failed(error, root) == Verdict::keep;
    }
    FolderChain chain(std::move(parentFd));
    Walker walker(policy, injector, info.st_dev, chain);
    walker.remove(name, root, S_ISDIR(info.st_mode), true);
    return !walker.stopped();
}

std::optional<std::pair<int, std::string>> RemovalWalk::removeKeeping(const std::string& path)
{
    QuietPolicy policy;
    removeFolder(path, policy);
    return policy.first;
}

void RemovalWalk::removeQuietly(const std::string& path)
{
    removeKeeping(path);
}

void RemovalWalk::removeOwnTree(const std::string& path)
{
    QuietPolicy policy(true);
    removeFolder(path, policy);
}

} // namespace sorvel::core
