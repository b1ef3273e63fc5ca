// Linux has no container layout to fold in: every mounted file system is its own entry and "/" is the
// boot one. Sizes come from statvfs in fragment units, names and UUIDs from udev's links.
#include "SorvelDiskUsage/Volumes/VolumeDiscovery.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <chrono>

#include <QCollator>
#include <QLocale>
#include <QString>

#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsage/Support/SaturatingMath.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::diskusage {

std::string DiskVolume::primaryMountPoint() const
{
    for (const auto& member : members) {
        if (member.mountPoint == "/") {
            return member.mountPoint;
        }
    }
    return members.empty() ? std::string("/") : members.front().mountPoint;
}

std::string_view rawValue(DiskVolume::Kind kind)
{
    return kind == DiskVolume::Kind::bootContainer ? "bootContainer" : "plain";
}

std::optional<DiskVolume::Kind> diskVolumeKindFromRaw(std::string_view raw)
{
    if (raw == "bootContainer") {
        return DiskVolume::Kind::bootContainer;
    }
    if (raw == "plain") {
        return DiskVolume::Kind::plain;
    }
    return std::nullopt;
}

namespace VolumeDiscovery {

namespace {

std::int64_t elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

std::int64_t blocksToBytes(std::uint64_t blocks, std::uint64_t unit)
{
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(blocks, unit, &bytes) || bytes > static_cast<std::uint64_t>(INT64_MAX)) {
        return INT64_MAX;
    }
    return static_cast<std::int64_t>(bytes);
}

// A mount that shows again what an earlier one shows: the same file system, and a mounted folder at or
// below the earlier one's. A btrfs subvolume mounted beside another has a root of its own and stays.
bool isBindOfEarlier(const std::vector<platform::MountEntry>& table, std::size_t index)
{
    const auto& mount = table[index];
    for (std::size_t i = 0; i < index; ++i) {
        const auto& earlier = table[i];
        if (earlier.device() == mount.device() && PathText::isOrIsBelow(mount.root, earlier.root)) {
            return true;
        }
    }
    return false;
}

// The kernel stacks a later mount on the same point over the earlier one, which then cannot be reached.
bool isCoveredLater(const std::vector<platform::MountEntry>& table, std::size_t index)
{
    for (std::size_t i = index + 1; i < table.size(); ++i) {
        if (table[i].mountPoint == table[index].mountPoint) {
            return true;
        }
    }
    return false;
}

MountedVolume describe(const platform::MountEntry& mount, const platform::VolumeInformation& information)
{
    MountedVolume volume;
    volume.mountPoint = mount.mountPoint;
    volume.device = mount.source;
    volume.fsType = mount.fsType;
    volume.deviceID = mount.device();
    volume.isRoot = mount.mountPoint == "/";
    volume.isNetwork = mount.isNetwork();
    volume.isReadOnly = mount.readOnly;
    volume.isBrowsable = !isHiddenLocation(mount.mountPoint);

    std::optional<std::string> label;
    std::optional<platform::BlockDeviceFacts> facts;
    if (auto device = information.deviceOf(mount)) {
        label = information.label(*device);
        volume.volumeUUID = information.uuid(*device);
        facts = information.blockDevice(*device);
    }
    if (label && !label->empty()) {
        volume.name = DisplayText::cleaned(*label);
    } else if (volume.isRoot) {
        volume.name = L("File System");
    } else {
        volume.name = DisplayText::cleaned(PathText::lastComponent(mount.mountPoint));
    }
    volume.isRemovable = facts && (facts->removable || facts->onUSB);
    volume.isInternal = facts ? !volume.isRemovable : !volume.isNetwork;

    struct statvfs st{};
    if (::statvfs(mount.mountPoint.c_str(), &st) == 0) {
        volume.capacity = blocksToBytes(st.f_blocks, st.f_frsize);
        volume.available = blocksToBytes(st.f_bavail, st.f_frsize);
        volume.used = blocksToBytes(st.f_blocks >= st.f_bfree ? st.f_blocks - st.f_bfree : 0, st.f_frsize);
    }
    return volume;
}

QCollator nameCollator()
{
    QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

bool isPseudoFileSystem(std::string_view fsType)
{
    static constexpr std::array<std::string_view, 23> types{
        "proc",     "sysfs",    "devtmpfs",   "devpts",     "cgroup",      "cgroup2", "securityfs", "debugfs",
        "tracefs",  "configfs", "fusectl",    "mqueue",     "hugetlbfs",   "pstore",  "bpf",        "binfmt_misc",
        "autofs",   "efivarfs", "rpc_pipefs", "nsfs",       "selinuxfs",   "nfsd",    "fuse.portal",
    };
    return std::find(types.begin(), types.end(), fsType) != types.end();
}

bool isHiddenLocation(std::string_view mountPoint)
{
    if (PathText::isOrIsBelow(mountPoint, "/run/media")) {
        return false;
    }
    for (std::string_view system : {"/proc", "/sys", "/dev", "/run"}) {
        if (PathText::isOrIsBelow(mountPoint, system)) {
            return true;
        }
    }
    return false;
}

std::vector<MountedVolume> mountedVolumes(const std::vector<platform::MountEntry>& table,
                                          const platform::VolumeInformation& information)
{
    std::vector<MountedVolume> volumes;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& mount = table[i];
        bool isRoot = mount.mountPoint == "/";
        if (isCoveredLater(table, i)) {
            continue;
        }
        if (!isRoot && (isPseudoFileSystem(mount.fsType) || isBindOfEarlier(table, i))) {
            continue;
        }
        volumes.push_back(describe(mount, information));
    }
    return volumes;
}

std::vector<MountedVolume> mountedVolumes(const std::string& tablePath,
                                          const platform::VolumeInformation& information)
{
    int error = 0;
    auto table = platform::MountTable::read(tablePath, error);
    if (!table) {
        Log::error(LogCategory::diskUsage, "Mount table unreadable",
                   LogParams{{"path", tablePath}, {"errno", std::to_string(error)}});
        return {};
    }
    return mountedVolumes(*table, information);
}

std::vector<DiskVolume> group(const std::vector<MountedVolume>& mounted)
{
    std::vector<DiskVolume> entries;
    for (const auto& member : mounted) {
        if (!member.isBrowsable && !member.isRoot) {
            continue;
        }
        DiskVolume entry;
        entry.id = "mnt:" + member.mountPoint;
        entry.displayName = member.name;
        entry.kind = member.isRoot ? DiskVolume::Kind::bootContainer : DiskVolume::Kind::plain;
        entry.members = {member};
        entry.capacity = member.capacity;
        entry.free = member.available;
        entry.used = std::max<std::int64_t>(0, saturatingSubtract(member.capacity, member.available));
        entry.isInternal = member.isInternal;
        entry.isRemovable = member.isRemovable;
        entry.isNetwork = member.isNetwork;
        entry.snapshotKey = member.volumeUUID.value_or(member.mountPoint);
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), comesBefore);
    return entries;
}

bool comesBefore(const DiskVolume& a, const DiskVolume& b)
{
    if (a.isBoot() != b.isBoot()) {
        return a.isBoot();
    }
    if (a.isNetwork != b.isNetwork) {
        return !a.isNetwork;
    }
    // QCollator sets itself up lazily on first use, so each thread keeps its own.
    thread_local const QCollator collator = nameCollator();
    return collator.compare(QString::fromStdString(a.displayName), QString::fromStdString(b.displayName)) < 0;
}

std::optional<DiskVolume> volume(std::string_view containing, const std::vector<DiskVolume>& in)
{
    const DiskVolume* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& entry : in) {
        for (const auto& member : entry.members) {
            const std::string& point = member.mountPoint;
            if (!PathText::isOrIsBelow(containing, point)) {
                continue;
            }
            if (best == nullptr || point.size() > bestLength) {
                best = &entry;
                bestLength = point.size();
            }
        }
    }
    return best ? std::optional<DiskVolume>(*best) : std::nullopt;
}

std::vector<DiskVolume> discover()
{
    auto start = std::chrono::steady_clock::now();
    auto mounted = mountedVolumes();
    auto entries = group(mounted);
    std::string names;
    for (const auto& entry : entries) {
        names += (names.empty() ? "" : ", ") + entry.displayName;
    }
    Log::info(LogCategory::diskUsage, "Volumes discovered",
              LogParams{{"mounted", std::to_string(mounted.size())},
                        {"entries", std::to_string(entries.size())},
                        {"names", names},
                        {"ms", std::to_string(elapsedMs(start))}});
    return entries;
}

} // namespace VolumeDiscovery

} // namespace sorvel::diskusage
