// Building a volume's record from what the system says (the kind rules, the fallbacks of its name,
// capacities and flags), whether it can be ejected, the kinds' texts, the eject errors' texts, and the
// tool runs an ejection plans.
#include <gtest/gtest.h>

#include "SorvelCore/Volumes/VolumeMonitor.h"

namespace sorvel::core {
namespace {

FileSystemRecord record(std::string type, bool local = true)
{
    FileSystemRecord r;
    r.typeName = std::move(type);
    r.local = local;
    r.blocks = 1000;
    r.availableBlocks = 250;
    r.blockSize = 4096;
    return r;
}

TEST(VolumeInfo, KindRulesTakeTheFirstThatApplies)
{
    struct Case {
        const char* what;
        std::string path;
        std::optional<VolumeValues> values;
        std::optional<FileSystemRecord> record;
        VolumeKind kind;
        bool canEject;
    };
    VolumeValues ejectableBoot;
    ejectableBoot.isEjectable = true;
    VolumeValues image;
    image.isDiskImage = true;
    image.isInternal = true;
    VolumeValues internal;
    internal.isInternal = true;
    VolumeValues removable;
    removable.isRemovable = true;
    VolumeValues notInternal;
    notInternal.isInternal = false;
    VolumeValues remote;
    remote.isLocal = false;
    const std::vector<Case> cases{
        {"the root", "/", std::nullopt, record("ext4"), VolumeKind::internal(), false},
        {"the root even when ejectable", "/", ejectableBoot, record("ext4"), VolumeKind::internal(), false},
        {"cifs", "/mnt/s", std::nullopt, record("cifs", false), VolumeKind::network("smb"), true},
        {"smb3", "/mnt/s", std::nullopt, record("smb3", false), VolumeKind::network("smb"), true},
        {"a GVfs share", "/run/user/0/gvfs/smb-share:server=h,share=s", std::nullopt, record("smb-share", false),
         VolumeKind::network("smb"), true},
        {"nfs4", "/mnt/n", std::nullopt, record("nfs4", false), VolumeKind::network("nfs"), true},
        {"another network type", "/mnt/c", std::nullopt, record("ceph", false), VolumeKind::network("ceph"), true},
        {"no record and no values", "/mnt/x", std::nullopt, std::nullopt, VolumeKind::network("network"), true},
        {"a local remote flag", "/mnt/x", remote, record("ext4"), VolumeKind::network("ext4"), true},
        {"a loop device even when internal", "/media/img", image, record("ext4"), VolumeKind::diskImage(), true},
        {"internal", "/data", internal, record("ext4"), VolumeKind::internal(), false},
        {"removable", "/media/stick", removable, record("exfat"), VolumeKind::external(), true},
        {"said not internal", "/media/disk", notInternal, record("ext4"), VolumeKind::external(), true},
        {"nothing said", "/srv", VolumeValues{}, record("ext4"), VolumeKind::other(), false},
    };
    for (const auto& c : cases) {
        auto info = VolumeMonitor::info(c.path, c.values, c.record);
        EXPECT_EQ(info.kind, c.kind) << c.what << ": " << info.kind.text();
        EXPECT_EQ(info.canEject(), c.canEject) << c.what;
        EXPECT_EQ(info.id(), c.path) << c.what;
    }
}

TEST(VolumeInfo, NamesCapacitiesAndFlagsFallBackFieldByField)
{
    // The root without a label, its sizes from the file system.
    auto root = VolumeMonitor::info("/", std::nullopt, record("ext4"));
    EXPECT_EQ(root.name, "File System");
    EXPECT_TRUE(root.isBootVolume);
    EXPECT_EQ(root.totalCapacity, 1000 * 4096);
    EXPECT_EQ(root.availableCapacity, 250 * 4096);
    EXPECT_EQ(root.fileSystem, "ext4");

    VolumeValues values;
    values.name = "label";
    values.availableCapacity = 10;
    values.availableCapacityForImportantUsage = 20;
    values.totalCapacity = 30;
    values.urlForRemounting = "smb://ann:s3cret@host/share";
    auto named = VolumeMonitor::info("/media/x", values, record("ext4"));
    EXPECT_EQ(named.name, "label");
    EXPECT_EQ(named.availableCapacity, 20);
    EXPECT_EQ(named.totalCapacity, 30);
    EXPECT_EQ(named.remountURL, "smb://ann@host/share");
    values.localizedName = "";
    EXPECT_EQ(VolumeMonitor::info("/media/x", values, record("ext4")).name, "") << "an empty name stands";

    auto unnamed = VolumeMonitor::info("/media/USB Stick", std::nullopt, std::nullopt);
    EXPECT_EQ(unnamed.name, "USB Stick");
    EXPECT_EQ(unnamed.fileSystem, "");
    EXPECT_FALSE(unnamed.totalCapacity);
    EXPECT_FALSE(unnamed.isReadOnly);

    // A capacity past 2^63 bytes is absent.
    auto huge = record("ext4");
    huge.blocks = std::uint64_t{1} << 62;
    huge.blockSize = 4;
    EXPECT_FALSE(VolumeMonitor::info("/big", std::nullopt, huge).totalCapacity);

    auto readOnly = record("iso9660");
    readOnly.readOnly = true;
    EXPECT_TRUE(VolumeMonitor::info("/media/cd", std::nullopt, readOnly).isReadOnly);

    // Readings that differ in free space only are different values of the same volume.
    auto later = VolumeMonitor::info("/", std::nullopt, [] {
        auto r = record("ext4");
        r.availableBlocks = 1;
        return r;
    }());
    EXPECT_NE(later, root);
    EXPECT_EQ(later.id(), root.id());
}

TEST(VolumeInfo, KindsAndErrorsSayWhatTheyAre)
{
    EXPECT_EQ(VolumeKind::network("smb").localizedName(), "Network volume (SMB)");
    EXPECT_EQ(VolumeKind::internal().localizedName(), "Internal disk");
    EXPECT_EQ(VolumeKind::other().localizedName(), "Volume");
    EXPECT_EQ(VolumeKind::network("smb").text(), "network(protocolName: \"smb\")");
    EXPECT_EQ(VolumeKind::diskImage().text(), "diskImage");
    EXPECT_NE(VolumeKind::network("smb"), VolumeKind::network("nfs"));

    BlockingProcess sleeper;
    sleeper.pid = 7;
    sleeper.name = "sleep";
    BlockingProcess shell;
    shell.pid = 8;
    shell.name = "bash";
    EXPECT_STREQ(VolumeError::busy({sleeper, shell}).what(), "The volume is in use by: sleep, bash.");
    EXPECT_STREQ(VolumeError::busy({}).what(), "The volume is in use and cannot be ejected.");
    EXPECT_STREQ(VolumeError::notEjectable("File System").what(), "“File System” cannot be ejected.");
    EXPECT_STREQ(VolumeError::failed("umount: no").what(), "The volume could not be ejected: umount: no");
}

TEST(VolumeInfo, EjectPlansTheUDisksRoadOrTheUmountRoad)
{
    VolumeInfo image;
    image.mountPath = "/media/img";
    image.kind = VolumeKind::diskImage();
    VolumeInfo stick;
    stick.mountPath = "/media/stick";
    stick.kind = VolumeKind::external();
    stick.isRemovable = true;
    VolumeInfo share;
    share.mountPath = "/mnt/share";
    share.kind = VolumeKind::network("smb");
    VolumeInfo sshfs = share;
    sshfs.kind = VolumeKind::network("sftp");

    using Command = VolumeEjector::Command;
    VolumeEjector::Facts loop;
    loop.device = "/dev/loop3";
    loop.isLoop = true;
    loop.mount = platform::MountEntry{};
    VolumeEjector::Facts disk;
    disk.device = "/dev/sdb1";
    disk.drive = "/dev/sdb";
    disk.mount = platform::MountEntry{};
    VolumeEjector::Facts fuse;
    fuse.mount = platform::MountEntry{};
    fuse.mount->fsType = "fuse.sshfs";
    struct Case {
        const char* what;
        VolumeInfo volume;
        VolumeEjector::Facts facts;
        bool udisks;
        std::vector<Command> commands;
    };
    auto autoclear = loop;
    autoclear.loopDetachesItself = true;
    const std::vector<Case> cases{
        {"an image through UDisks", image, loop, true,
         {{"udisksctl", {"unmount", "-b", "/dev/loop3", "--no-user-interaction"}},
          {"udisksctl", {"loop-delete", "-b", "/dev/loop3", "--no-user-interaction"}}}},
        {"a removable disk through UDisks", stick, disk, true,
         {{"udisksctl", {"unmount", "-b", "/dev/sdb1", "--no-user-interaction"}},
          {"udisksctl", {"power-off", "-b", "/dev/sdb", "--no-user-interaction"}}}},
        {"an image by umount", image, loop, false, {{"umount", {"/media/img"}}, {"losetup", {"-d", "/dev/loop3"}}}},
        {"an image that detaches itself", image, autoclear, false, {{"umount", {"/media/img"}}}},
        {"a network share is only unmounted", share, disk, true, {{"umount", {"/mnt/share"}}}},
        {"a FUSE volume", sshfs, fuse, false, {{"fusermount3", {"-u", "/mnt/share"}}}},
    };
    for (auto c : cases) {
        c.facts.udisks = c.udisks;
        EXPECT_EQ(VolumeEjector::plan(c.volume, VolumeEjector::strategy(c.volume), c.facts), c.commands) << c.what;
    }
    VolumeEjector::Facts gvfs;
    gvfs.gvfs = true;
    EXPECT_TRUE(VolumeEjector::plan(share, VolumeEjector::Strategy::unmountOnly, gvfs).empty());
    EXPECT_EQ(VolumeEjector::strategy(share), VolumeEjector::Strategy::unmountOnly);
    EXPECT_EQ(VolumeEjector::strategy(image), VolumeEjector::Strategy::unmountAndEject);
}

} // namespace
} // namespace sorvel::core
