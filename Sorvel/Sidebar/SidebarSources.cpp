#include "Sorvel/Sidebar/SidebarSources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <QCollator>
#include <QSocketNotifier>

#include "SorvelCore/Local/TagService.h"
#include "SorvelDiskUsage/Volumes/VolumeDiscovery.h"

namespace sorvel::app {

bool VolumeInfo::canEject() const
{
    if (isBootVolume) {
        return false;
    }
    if (isEjectable || isRemovable) {
        return true;
    }
    return kind == VolumeKind::network || kind == VolumeKind::external || kind == VolumeKind::diskImage;
}

SidebarServices SidebarServices::defaults()
{
    SidebarServices services;
    services.volumes = mountTableVolumes;
    services.observeVolumes = observeMountTable;
    services.tags = [] { return core::TagService::standardTags(); };
    return services;
}

SidebarServices& sidebarServices()
{
    static SidebarServices services = SidebarServices::defaults();
    return services;
}

namespace {

bool underUserMountFolder(const std::string& path)
{
    for (const char* folder : {"/media/", "/run/media/", "/mnt/"}) {
        if (path.starts_with(folder)) {
            return true;
        }
    }
    return false;
}

VolumeInfo volumeOf(const diskusage::MountedVolume& mounted)
{
    VolumeInfo volume;
    volume.name = mounted.name;
    volume.mountPath = mounted.mountPoint;
    volume.fileSystem = mounted.fsType;
    volume.isRemovable = mounted.isRemovable;
    volume.isInternal = mounted.isInternal;
    volume.isReadOnly = mounted.isReadOnly;
    volume.isBootVolume = mounted.isRoot;
    volume.totalCapacity = mounted.capacity;
    volume.availableCapacity = mounted.available;
    if (mounted.isNetwork) {
        volume.kind = VolumeKind::network;
        volume.protocolName = mounted.fsType;
    } else if (mounted.device.starts_with("/dev/loop")) {
        volume.kind = VolumeKind::diskImage;
    } else if (mounted.isRemovable) {
        volume.kind = VolumeKind::external;
    } else if (mounted.isRoot || mounted.isInternal) {
        volume.kind = VolumeKind::internal;
    }
    volume.isEjectable = !mounted.isRoot && (mounted.isRemovable || volume.kind == VolumeKind::diskImage);
    return volume;
}

} // namespace

std::vector<VolumeInfo> mountTableVolumes()
{
    std::vector<VolumeInfo> volumes;
    for (const auto& mounted : diskusage::VolumeDiscovery::mountedVolumes()) {
        if (!mounted.isRoot && !mounted.isRemovable && !mounted.isNetwork &&
            !underUserMountFolder(mounted.mountPoint)) {
            continue;
        }
        bool known = std::any_of(volumes.begin(), volumes.end(), [&](const VolumeInfo& volume) {
            return volume.mountPath == mounted.mountPoint;
        });
        if (!known) {
            volumes.push_back(volumeOf(mounted));
        }
    }
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(volumes.begin(), volumes.end(), [&](const VolumeInfo& a, const VolumeInfo& b) {
        if (a.isBootVolume != b.isBootVolume) {
            return a.isBootVolume;
        }
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return volumes;
}

namespace {

// The kernel marks the open mount table with POLLPRI after every change of the mount namespace.
struct MountTableWatch {
    explicit MountTableWatch(std::function<void()> changed)
        : fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0) {
            return;
        }
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                         [changed = std::move(changed)] { changed(); });
    }
    ~MountTableWatch()
    {
        notifier.reset();
        if (fd >= 0) {
            ::close(fd);
        }
    }
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace

std::shared_ptr<void> observeMountTable(std::function<void()> changed)
{
    return std::make_shared<MountTableWatch>(std::move(changed));
}

} // namespace sorvel::app
