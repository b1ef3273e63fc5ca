// The link folders are read once per snapshot; sysfs is asked per device, since a volume list asks
// for a handful of devices and the answers change as media come and go.
#include "SorvelPlatform/Volumes/VolumeInformation.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "SorvelBase/Model/Coding/PathCoding.h"

namespace sorvel::platform {

namespace {

// Every link of one udev folder, by the block device it points to.
std::map<std::uint64_t, std::string> readLinkFolder(const std::string& folder)
{
    std::map<std::uint64_t, std::string> byDevice;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return byDevice;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st{};
        // stat follows the link to the device node it names.
        if (::stat((folder + "/" + entry->d_name).c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        byDevice.emplace(st.st_rdev, VolumeInformation::decodeLinkName(name));
    }
    ::closedir(dir);
    return byDevice;
}

std::optional<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

std::string readSmallFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[64];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string lastComponent(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sysfsDeviceLink(const std::string& sysRoot, std::uint64_t device)
{
    return sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

} // namespace

VolumeInformation VolumeInformation::read(const Roots& roots)
{
    VolumeInformation info;
    info.roots_ = roots;
    info.labels_ = readLinkFolder(roots.devDisk + "/by-label");
    info.uuids_ = readLinkFolder(roots.devDisk + "/by-uuid");
    return info;
}

std::optional<std::string> VolumeInformation::label(std::uint64_t device) const
{
    auto it = labels_.find(device);
    return it == labels_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> VolumeInformation::uuid(std::uint64_t device) const
{
    auto it = uuids_.find(device);
    return it == uuids_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<BlockDeviceFacts> VolumeInformation::blockDevice(std::uint64_t device) const
{
    auto path = realPath(sysfsDeviceLink(roots_.sys, device));
    if (!path)
        return std::nullopt;
    BlockDeviceFacts facts;
    facts.name = lastComponent(*path);
    std::string disk = *path;
    struct stat st{};
    // A partition's folder sits inside its disk's, and only the disk carries the flag.
    if (::stat((disk + "/partition").c_str(), &st) == 0)
        disk = disk.substr(0, disk.rfind('/'));
    facts.removable = readSmallFile(disk + "/removable").starts_with("1");
    facts.onUSB = path->find("/usb") != std::string::npos;
    return facts;
}

std::optional<std::uint64_t> VolumeInformation::deviceOf(const MountEntry& mount) const
{
    if (mount.source.starts_with("/dev/")) {
        struct stat st{};
        if (::stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            return st.st_rdev;
    }
    if (mount.deviceMajor != 0) {
        struct stat st{};
        if (::stat(sysfsDeviceLink(roots_.sys, mount.device()).c_str(), &st) == 0)
            return mount.device();
    }
    return std::nullopt;
}

std::string VolumeInformation::decodeLinkName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            int high = PathCoding::hexValue(name[i + 2]);
            int low = PathCoding::hexValue(name[i + 3]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high << 4 | low));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

} // namespace sorvel::platform
