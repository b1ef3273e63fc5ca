// Volume discovery: which mounts are offered, in which order, which entry holds a path; and, in a
// private mount namespace with loop-mounted volumes, the figures and names against findmnt, df, lsblk
// and blkid.
#include "SorvelDiskUsage/Volumes/VolumeDiscovery.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelLog/Logger/LogCategory.h"
#include "tests/SorvelDiskUsage/DiskUsageTestSupport.h"

namespace sorvel::diskusage {
namespace {

using sorvel::testing::runTool;
using sorvel::testing::ScratchDir;
namespace support = sorvel::diskusage::testing;

// Builds one offered entry by passing a single mount through VolumeDiscovery::group, so id, kind
// and snapshotKey come from the real grouping rules. The mount has to be browsable, since group
// leaves out the ones that are not.
DiskVolume entry(std::string name, std::string mountPoint, bool network = false)
{
    MountedVolume member;
    member.name = name;
    member.mountPoint = mountPoint;
    member.isRoot = mountPoint == "/";
    member.isBrowsable = true;
    member.isNetwork = network;
    // The entry's used figure follows from these two: 100 - 40 = 60, which the ordering test
    // checks. The member's own used field is not set here.
    member.capacity = 100;
    member.available = 40;
    auto entries = VolumeDiscovery::group({member});
    // A fatal ASSERT_ cannot stand in a function that returns a value, so the count is checked
    // with EXPECT_.
    EXPECT_EQ(entries.size(), 1u);
    return entries.front();
}

std::vector<std::string> names(const std::vector<DiskVolume>& volumes)
{
    std::vector<std::string> out;
    for (const auto& v : volumes) {
        out.push_back(v.displayName);
    }
    return out;
}

// The boot volume leads and network volumes close the list, whatever their names; "aaa share"
// would otherwise come first. Between them names sort without regard to case and with digits read
// as numbers, so "disk 9" precedes "Disk 10", where a plain byte comparison would turn the two
// round.
TEST(SorvelDiskUsageVolumeDiscovery, EntriesAreOrderedBootFirstNetworkLast)
{
    std::vector<MountedVolume> mounted;
    for (auto [name, point, network] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"aaa share", "/mnt/share", true}, {"Disk 10", "/media/d10", false}, {"File System", "/", false},
             {"disk 9", "/media/d9", false}, {"Backup", "/media/b", false}}) {
        // Only the member is taken out of each one-mount entry, so that the group call below sees
        // all five mounts at once and has to order them itself.
        mounted.push_back(entry(name, point, network).members.front());
    }
    auto entries = VolumeDiscovery::group(mounted);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"File System", "Backup", "disk 9", "Disk 10", "aaa share"}));
    const auto& root = entries.front();
    EXPECT_EQ(root.kind, DiskVolume::Kind::bootContainer);
    // The id is built from the mount point here, because these mounts carry no UUID.
    EXPECT_EQ(root.id, "mnt:/");
    EXPECT_EQ(root.used, 60);
    EXPECT_EQ(root.snapshotKey, "/") << "without a UUID the mount point keys the snapshots";
    EXPECT_EQ(root.primaryMountPoint(), "/");
    EXPECT_EQ(entries[1].kind, DiskVolume::Kind::plain);
    EXPECT_EQ(rawValue(DiskVolume::Kind::bootContainer), "bootContainer");
    EXPECT_EQ(diskVolumeKindFromRaw("plain"), DiskVolume::Kind::plain);
    // An unknown raw value gives an empty result, not a default kind.
    EXPECT_FALSE(diskVolumeKindFromRaw("apfsContainer"));
}

// A mount point matches a path only at a component boundary. "/media/Database" begins with the
// bytes of "/media/Data" but lies on "/", while "/media/Data2/x" must not fall to "Data". A path
// equal to a mount point belongs to that volume.
TEST(SorvelDiskUsageVolumeDiscovery, TheEntryOfAPathHasTheLongestMountPoint)
{
    const std::vector<DiskVolume> volumes{entry("File System", "/"), entry("Data", "/media/Data"),
                                          entry("Data2", "/media/Data2")};
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/media/Data2/x", "Data2"}, {"/media/Data", "Data"}, {"/media/Database", "File System"}, {"/etc", "File System"}};
    for (const auto& [path, name] : cases) {
        auto found = VolumeDiscovery::volume(path, volumes);
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(found->displayName, name) << path;
    }
    // With no "/" in the list nothing contains the path, and the result is empty instead of a
    // nearest guess.
    EXPECT_FALSE(VolumeDiscovery::volume("/x", {entry("Data", "/media/Data")}));
}

TEST(SorvelDiskUsageVolumeDiscovery, PseudoBindAndCoveredMountsAreLeftOut)
{
    ScratchDir empty;
    // Neither folder exists, so there are no labels or UUIDs to read and names can come only from
    // the mount points: "/run/media/me/Stick" is called "Stick".
    auto information = platform::VolumeInformation::read({empty / "none", empty / "none"});
    // The rows are in mountinfo form: the third field is the device number, the fourth the folder
    // of that filesystem which is mounted. Rows 2 and 3 go as pseudo filesystems. Row 7 shows /srv
    // of device 254:0, which row 1 already shows whole. Row 8 is covered by row 9 on the same
    // mount point. Rows 10 and 11 share device 0:50 but are separate subvolumes and both stay; row
    // 12 lies inside the one that row 11 mounts and goes.
    auto table = platform::MountTable::parse(
        "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
        "2 1 0:21 / /proc rw - proc proc rw\n"
        "3 1 0:22 / /sys rw - sysfs sysfs rw\n"
        "4 1 0:24 / /dev/shm rw - tmpfs tmpfs rw\n"
        "5 1 0:30 / /run/media/me/Stick rw - ext4 /dev/sdb1 rw\n"
        "6 1 0:31 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "7 1 254:0 /srv /mnt/bind-of-root-subtree rw - ext4 /dev/vda rw\n"
        "8 1 0:40 / /mnt/stacked rw - tmpfs first rw\n"
        "9 1 0:41 / /mnt/stacked rw - tmpfs second rw\n"
        "10 1 0:50 /@ /btrfs rw - btrfs /dev/sdc rw\n"
        "11 1 0:50 /@home /btrfs/home rw - btrfs /dev/sdc rw\n"
        "12 1 0:50 /@home/me /mnt/bind-of-subvolume rw - btrfs /dev/sdc rw\n"
        "13 1 0:60 / /mnt/My\\040Share rw - cifs //server/share rw\n");
    auto volumes = VolumeDiscovery::mountedVolumes(table, information);
    std::vector<std::string> points;
    for (const auto& v : volumes) {
        points.push_back(v.mountPoint);
    }
    // The result keeps the order of the table, and the octal escape \040 has become a space.
    // Mounts in system locations such as /dev/shm are still listed at this stage; they are only
    // marked as not browsable.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/dev/shm", "/run/media/me/Stick", "/run/user/1000",
                                                 "/mnt/stacked", "/btrfs", "/btrfs/home", "/mnt/My Share"}));
    auto byPoint = [&](const std::string& point) {
        return *std::find_if(volumes.begin(), volumes.end(), [&](const auto& v) { return v.mountPoint == point; });
    };
    EXPECT_EQ(byPoint("/").name, "File System");
    EXPECT_TRUE(byPoint("/").isRoot);
    EXPECT_FALSE(byPoint("/dev/shm").isBrowsable);
    EXPECT_FALSE(byPoint("/run/user/1000").isBrowsable);
    // /run/media is the exception under /run: removable volumes are mounted there, so a stick is
    // offered although /run/user/1000 is not.
    EXPECT_TRUE(byPoint("/run/media/me/Stick").isBrowsable);
    EXPECT_EQ(byPoint("/run/media/me/Stick").name, "Stick");
    // The later mount hides the earlier one on the same point, so the second source is what a user
    // would reach.
    EXPECT_EQ(byPoint("/mnt/stacked").device, "second");
    EXPECT_TRUE(byPoint("/mnt/My Share").isNetwork);
    EXPECT_FALSE(byPoint("/mnt/My Share").isInternal);
    EXPECT_EQ(byPoint("/btrfs/home").deviceID, makedev(0, 50));

    auto offered = VolumeDiscovery::group(volumes);
    // Grouping drops the two mounts that are not browsable. Ignoring case puts "stacked" before
    // "Stick", and the network share goes last.
    EXPECT_EQ(names(offered), (std::vector<std::string>{"File System", "btrfs", "home", "stacked", "Stick", "My Share"}));
}

// A failed read gives an empty list and exactly one error line, whose errno parameter is the
// number as text.
TEST(SorvelDiskUsageVolumeDiscovery, AnUnreadableMountTableGivesNoVolumesAndAnErrorLine)
{
    support::LogCapture log(LogCategory::diskUsage);
    ScratchDir dir;
    EXPECT_TRUE(VolumeDiscovery::mountedVolumes(dir / "no-mountinfo").empty());
    auto lines = log.withMessage("Mount table unreadable");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "error");
    EXPECT_EQ(lines[0].params->at("errno"), std::to_string(ENOENT));
}

// This one reads the mounts of the machine it runs on, so it checks only what holds on any host: a
// root entry in front with some capacity, and a log line that agrees with the returned list.
TEST(SorvelDiskUsageVolumeDiscovery, DiscoveryOffersTheRootFirstAndLogsIt)
{
    support::LogCapture log(LogCategory::diskUsage);
    auto volumes = VolumeDiscovery::discover();
    ASSERT_FALSE(volumes.empty());
    EXPECT_TRUE(volumes.front().isBoot());
    EXPECT_EQ(volumes.front().primaryMountPoint(), "/");
    EXPECT_GT(volumes.front().capacity, 0);
    auto lines = log.withMessage("Volumes discovered");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].params->at("entries"), std::to_string(volumes.size()));
    // rfind with start position 0 can match only at the beginning, so this tests that the logged
    // names start with the first entry.
    EXPECT_EQ(lines[0].params->at("names").rfind(volumes.front().displayName, 0), 0u);
    for (const auto& v : volumes) {
        // Only the boot entry may lie in a hidden location.
        EXPECT_FALSE(VolumeDiscovery::isHiddenLocation(v.primaryMountPoint()) && !v.isBoot()) << v.id;
    }
}

// udev's name for a link: bytes outside its safe set as "\xhh".
std::string udevEncode(const std::string& text)
{
    std::string out;
    // The byte is unsigned because std::isalnum needs a non-negative value and the test against
    // 0x80 would never hold for a signed char. Bytes from 0x80 up pass unchanged, which keeps
    // UTF-8 labels whole, while the space in "Sorvel Ext" becomes "\x20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::string("#+-.:=@_").find(static_cast<char>(c)) != std::string::npos || c >= 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// Each line of /proc/filesystems is "nodev", a tab and the name, or just a tab and the name, so
// the name starts after the tab. Only filesystems registered at that moment are listed.
bool kernelHas(const std::string& fsType)
{
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line)) {
        if (line.substr(line.find('\t') + 1) == fsType) {
            return true;
        }
    }
    return false;
}

// Makes a sparse file of the given size and formats it. A fatal assertion in here returns from
// this helper only, not from the test that called it.
void makeImage(const std::vector<std::string>& mkfs, const std::string& image, const std::string& size)
{
    ASSERT_EQ(runTool({"truncate", "-s", size, image}).status, 0);
    auto argv = mkfs;
    argv.push_back(image);
    auto made = runTool(argv);
    ASSERT_EQ(made.status, 0) << made.output;
}

// The images are made out here, but mounting happens in a child process with its own mount
// namespace, which runs the disabled test below. Private propagation keeps the mounts from
// reaching the host, and they vanish with the namespace.
TEST(SorvelDiskUsageVolumeDiscoveryPeers, LoopVolumesAgreeWithFindmntDfLsblkAndBlkid)
{
    ScratchDir scratch;
    makeImage({"mkfs.ext4", "-q", "-L", "Sorvel Ext"}, scratch / "ext.img", "32M");
    makeImage({"mkfs.ext4", "-q", "-t", "ext2", "-L", "SORVEL2"}, scratch / "ext2.img", "16M");
    // Where the kernel has no FAT driver (this sandbox's has none) the FAT volume is left out.
    const bool fat = kernelHas("vfat");
    if (fat) {
        makeImage({"mkfs.vfat", "-n", "SORVELFAT"}, scratch / "fat.img", "16M");
    }
    // The "fat" folder is made even without a FAT image; the script mounts on it only when the
    // image exists.
    for (const char* point : {"ext", "ext2", "fat", "space dir", "bind-sub", "bind-all"}) {
        ASSERT_EQ(::mkdir((scratch / point).c_str(), 0755), 0);
    }
    // In the script $1 is the scratch folder and the rest is the test command; exec hands the
    // child's exit status straight back, and set -e stops at the first failed mount. "sub" is
    // created after ext is mounted, so it lies inside that volume. bind-sub then shows a part of
    // the volume and bind-all the whole of it again, and discovery must leave out both.
    const std::string mounts =
        "set -e; mount -o loop \"$1/ext.img\" \"$1/ext\"; mount -o loop \"$1/ext2.img\" \"$1/ext2\"; "
        "if [ -e \"$1/fat.img\" ]; then mount -o loop \"$1/fat.img\" \"$1/fat\"; fi; "
        "mount -t tmpfs -o size=4m sorvel-space \"$1/space dir\"; mkdir \"$1/ext/sub\"; "
        "mount --bind \"$1/ext/sub\" \"$1/bind-sub\"; mount --bind \"$1/ext\" \"$1/bind-all\"; shift; exec \"$@\"";
    auto child = support::runChildTest({"unshare", "-m", "--propagation", "private", "sh", "-c", mounts, "sh",
                                        scratch.path()},
                                       "SorvelDiskUsageVolumeDiscoveryPeers.DISABLED_InPrivateNamespace",
                                       {{"SORVEL_VOLUME_SCRATCH", scratch.path()}, {"SORVEL_VOLUME_FAT", fat ? "1" : ""}});
    EXPECT_EQ(child.status, 0) << child.output;
    // Exit status 0 is not enough: a skipped test or a filter that matches nothing gives it too.
    // This line appears only if one test really passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// The DISABLED_ prefix keeps this test out of ordinary runs; without its scratch input it skips
// itself, because the mounts it compares exist only in the parent's namespace.
TEST(SorvelDiskUsageVolumeDiscoveryPeers, DISABLED_InPrivateNamespace)
{
    const std::string scratch = support::childInput("SORVEL_VOLUME_SCRATCH");
    if (scratch.empty()) {
        GTEST_SKIP() << "runs only as the child of LoopVolumesAgreeWithFindmntDfLsblkAndBlkid";
    }
    const bool fat = !support::childInput("SORVEL_VOLUME_FAT").empty();
    // point is the folder under scratch and name the expected display name. loop marks volumes
    // with a superblock to read; the tmpfs has none, so it is named after its folder.
    struct Expected {
        std::string point;
        std::string name;
        bool loop;
    };
    std::vector<Expected> expected{{"ext", "Sorvel Ext", true}, {"ext2", "SORVEL2", true}, {"space dir", "space dir", false}};
    if (fat) {
        expected.push_back({"fat", "SORVELFAT", true});
    }

    // udev's link folders as udev would lay them out, from what blkid reads in each superblock.
    const std::string udev = scratch + "/udev";
    ASSERT_EQ(::mkdir(udev.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((udev + "/by-label").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((udev + "/by-uuid").c_str(), 0755), 0);
    std::map<std::string, std::string> sourceOf, uuidOf;
    for (const auto& mount : platform::MountTable::current()) {
        // The root test drops bind-sub, whose root is "/sub". bind-all passes it, but is stored
        // under its own mount point, which is never looked up.
        if (mount.source.starts_with("/dev/loop") && mount.mountPoint.starts_with(scratch) && mount.root == "/") {
            sourceOf[mount.mountPoint] = mount.source;
        }
    }
    for (const auto& e : expected) {
        if (!e.loop) {
            continue;
        }
        const std::string source = sourceOf.at(scratch + "/" + e.point);
        auto label = runTool({"blkid", "-p", "-s", "LABEL", "-o", "value", source}).output;
        auto uuid = runTool({"blkid", "-p", "-s", "UUID", "-o", "value", source}).output;
        // blkid ends its value with a newline, which would otherwise become part of the link name.
        // For empty output npos + 1 wraps to 0 and the string stays empty.
        label.erase(label.find_last_not_of('\n') + 1);
        uuid.erase(uuid.find_last_not_of('\n') + 1);
        EXPECT_EQ(label, e.name);
        ASSERT_FALSE(uuid.empty());
        uuidOf[e.point] = uuid;
        // The label link is named "Sorvel\x20Ext", so finding "Sorvel Ext" later shows that
        // discovery undoes the escape.
        ASSERT_EQ(::symlink(source.c_str(), (udev + "/by-label/" + udevEncode(label)).c_str()), 0);
        ASSERT_EQ(::symlink(source.c_str(), (udev + "/by-uuid/" + udevEncode(uuid)).c_str()), 0);
    }

    auto information = platform::VolumeInformation::read({udev, "/sys"});
    auto volumes = VolumeDiscovery::mountedVolumes(VolumeDiscovery::mountTablePath, information);
    std::map<std::string, MountedVolume> ours;
    for (const auto& v : volumes) {
        if (v.mountPoint.starts_with(scratch + "/")) {
            // Keys are relative to the scratch folder, to match Expected::point; mounts of the
            // host are filtered out.
            ours[v.mountPoint.substr(scratch.size() + 1)] = v;
        }
    }
    std::set<std::string> points;
    for (const auto& [point, v] : ours) {
        points.insert(point);
    }
    std::set<std::string> wanted;
    for (const auto& e : expected) {
        wanted.insert(e.point);
    }
    EXPECT_EQ(points, wanted) << "bind mounts are left out";

    // The flat list (-l) puts every mount in one array instead of nesting children, and -b gives
    // sizes in bytes, so they can be compared exactly.
    auto findmnt = nlohmann::json::parse(
        runTool({"findmnt", "-J", "-l", "-b", "-o", "TARGET,SOURCE,FSTYPE,SIZE,AVAIL,USED"}).output);
    std::map<std::string, nlohmann::json> rows;
    for (const auto& row : findmnt.at("filesystems")) {
        rows[row.at("target").get<std::string>()] = row;
    }
    auto lsblk = nlohmann::json::parse(runTool({"lsblk", "-J", "-o", "NAME,RM"}).output);

    for (const auto& e : expected) {
        SCOPED_TRACE(e.point);
        ASSERT_TRUE(ours.contains(e.point));
        const MountedVolume& v = ours.at(e.point);
        const auto& row = rows.at(v.mountPoint);
        EXPECT_EQ(v.name, e.name);
        EXPECT_EQ(v.fsType, row.at("fstype").get<std::string>());
        EXPECT_EQ(v.device, row.at("source").get<std::string>());
        // Size, available and used are compared one by one because they need not add up: ext
        // filesystems by default reserve blocks that count as neither used nor available.
        EXPECT_EQ(v.capacity, row.at("size").get<std::int64_t>());
        EXPECT_EQ(v.available, row.at("avail").get<std::int64_t>());
        EXPECT_EQ(v.used, row.at("used").get<std::int64_t>());

        auto df = runTool({"df", "-B1", "--output=size,used,avail", v.mountPoint}).output;
        // The first line of df's output is the header and is cut off before the numbers are read.
        std::istringstream dfLines(df.substr(df.find('\n') + 1));
        std::int64_t size = 0, used = 0, avail = 0;
        dfLines >> size >> used >> avail;
        EXPECT_EQ(v.capacity, size);
        EXPECT_EQ(v.used, used);
        EXPECT_EQ(v.available, avail);

        EXPECT_FALSE(v.isNetwork);
        EXPECT_TRUE(v.isBrowsable);
        if (e.loop) {
            EXPECT_EQ(v.volumeUUID, uuidOf.at(e.point));
            // lsblk lists devices without the "/dev/" prefix, so "/dev/loop0" is looked up as
            // "loop0".
            const std::string name = v.device.substr(std::string("/dev/").size());
            for (const auto& device : lsblk.at("blockdevices")) {
                if (device.at("name") == name) {
                    EXPECT_EQ(v.isRemovable, device.at("rm").get<bool>());
                    EXPECT_EQ(v.isInternal, !device.at("rm").get<bool>());
                }
            }
        } else {
            // A tmpfs has no block device behind it: it has no UUID, yet counts as internal.
            EXPECT_FALSE(v.volumeUUID);
            EXPECT_TRUE(v.isInternal);
        }
    }

    auto offered = VolumeDiscovery::group(volumes);
    ASSERT_FALSE(offered.empty());
    EXPECT_TRUE(offered.front().isBoot());
    for (const auto& entry : offered) {
        if (entry.members.front().mountPoint == scratch + "/ext") {
            // The UUID keys the snapshots when there is one; the tmpfs falls back to its mount
            // point.
            EXPECT_EQ(entry.snapshotKey, uuidOf.at("ext"));
            EXPECT_EQ(entry.displayName, "Sorvel Ext");
        }
        if (entry.members.front().mountPoint == scratch + "/space dir") {
            EXPECT_EQ(entry.snapshotKey, scratch + "/space dir");
        }
    }
}

} // namespace
} // namespace sorvel::diskusage
