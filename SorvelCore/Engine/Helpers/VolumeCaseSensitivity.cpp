#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QString>
#include <QUuid>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::core::VolumeCaseSensitivity {

namespace {
// ntfs3 keeps the NTFS boot-sector magic as its file-system type.
constexpr unsigned long ntfsMagic = 0x5346544e;

std::mutex probeMutex;
Probe installedProbe;

// The super-block options of the mount whose device is `device` and whose mount point holds the path,
// from /proc/self/mountinfo: "… major:minor root mountpoint … - fstype source superopts".
std::string superOptions(const std::string& path, dev_t device)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string best;
    std::size_t bestLength = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint;
        fields >> id >> parent >> majorMinor >> root >> mountPoint;
        auto colon = majorMinor.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        auto major = std::stoul(majorMinor.substr(0, colon));
        auto minor = std::stoul(majorMinor.substr(colon + 1));
        if (makedev(major, minor) != device) {
            continue;
        }
        bool holds = mountPoint == "/" || path == mountPoint || path.rfind(mountPoint + "/", 0) == 0;
        if (!holds || mountPoint.size() < bestLength) {
            continue;
        }
        auto dash = line.find(" - ");
        if (dash == std::string::npos) {
            continue;
        }
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        best = "," + options + ",";
        bestLength = mountPoint.size();
    }
    return best;
}

// A FUSE volume tells nothing of its driver through its type, so it is asked directly: a hidden name is
// made and its case twin looked up. Answered once per volume; a folder that cannot be written counts as
// ignoring case.
bool probeIgnoresCase(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return true;
    }
    static std::mutex cacheMutex;
    static std::map<dev_t, bool> answers;
    {
        std::lock_guard guard(cacheMutex);
        if (auto known = answers.find(st.st_dev); known != answers.end()) {
            return known->second;
        }
    }
    const std::string folder = S_ISDIR(st.st_mode) ? path : RemotePath::parent(path);
    const std::string name = ".sorvel-case-" + QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
    const std::string probe = RemotePath::join(folder, name);
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return true;
    }
    ::close(fd);
    struct stat twin {};
    const bool ignores =
        ::lstat(RemotePath::join(folder, QString::fromStdString(name).toUpper().toStdString()).c_str(), &twin) == 0;
    ::unlink(probe.c_str());
    std::lock_guard guard(cacheMutex);
    answers[st.st_dev] = ignores;
    return ignores;
}

bool hasCasefoldFlag(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    long flags = 0;
    bool casefold = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return casefold;
}
} // namespace

void setProbe(Probe probe)
{
    std::lock_guard guard(probeMutex);
    installedProbe = std::move(probe);
}

bool isCaseInsensitive(const std::string& path)
{
    Probe probe;
    {
        std::lock_guard guard(probeMutex);
        probe = installedProbe;
    }
    if (probe) {
        if (auto answer = probe(path)) {
            return *answer;
        }
    }
    struct statfs volume {};
    if (::statfs(path.c_str(), &volume) != 0) {
        return true;
    }
    switch (static_cast<unsigned long>(volume.f_type)) {
    case FUSE_SUPER_MAGIC:
        return probeIgnoresCase(path);
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
        return true;
    case ntfsMagic: {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            char* real = ::realpath(path.c_str(), nullptr);
            std::string canonical = real ? real : path;
            ::free(real);
            if (superOptions(canonical, info.st_dev).find(",nocase,") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    default:
        return hasCasefoldFlag(path);
    }
}

} // namespace sorvel::core::VolumeCaseSensitivity
