// The mount table parser against findmnt reading the same fixture table.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelPlatform/Mounts/MountTable.h"
#include "tests/SorvelPlatform/ToolRunner.h"

using namespace sorvel::platform;

namespace {

const std::string fixture = std::string(SORVEL_FIXTURES_DIR) + "/local/mountinfo";

std::string run(const std::string& command)
{
    return sorvel::testing::runTool(command).out;
}
} // namespace

TEST(PlatformMountTable, AgreesWithFindmnt)
{
    auto json = nlohmann::json::parse(
        run("findmnt -F '" + fixture + "' -J -l -o TARGET,SOURCE,FSTYPE,VFS-OPTIONS,FS-OPTIONS,FSROOT"));
    auto mounts = MountTable::parse(sorvel::testing::readWholeFile(fixture));
    const auto& rows = json.at("filesystems");
    ASSERT_EQ(mounts.size(), rows.size());
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(mounts[i].mountPoint);
        EXPECT_EQ(mounts[i].mountPoint, row.at("target").get<std::string>());
        EXPECT_EQ(mounts[i].fsType, row.at("fstype").get<std::string>());
        EXPECT_EQ(mounts[i].root, row.at("fsroot").get<std::string>());
        // findmnt appends "[root]" to the source of a bind-like mount of a sub-tree.
        std::string source = row.at("source").get<std::string>();
        if (mounts[i].root != "/")
            source = source.substr(0, source.size() - mounts[i].root.size() - 2);
        EXPECT_EQ(mounts[i].source, source);
        std::string options;
        for (const auto& o : mounts[i].options)
            options += (options.empty() ? "" : ",") + o;
        EXPECT_EQ(options, row.at("vfs-options").get<std::string>());
    }
}

TEST(PlatformMountTable, NetworkMountsAgreeWithFindmnt)
{
    std::string types;
    for (const auto& t : MountTable::networkTypes())
        types += (types.empty() ? "" : ",") + t;
    auto json = nlohmann::json::parse(run("findmnt -F '" + fixture + "' -J -l -t " + types + " -o TARGET"));
    std::vector<std::string> expected;
    for (const auto& row : json.at("filesystems"))
        expected.push_back(row.at("target").get<std::string>());
    std::vector<std::string> ours;
    for (const auto& m : MountTable::parse(sorvel::testing::readWholeFile(fixture)))
        if (m.isNetwork())
            ours.push_back(m.mountPoint);
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(ours.size(), 5u);
}

TEST(PlatformMountTable, EscapesFlagsAndOptions)
{
    auto mounts = MountTable::parse(sorvel::testing::readWholeFile(fixture));
    auto share = MountTable::mountFor(mounts, "/mnt/My Share/docs/a.txt");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->source, "//server/share name");
    EXPECT_EQ(share->option("vers"), "3.1.1");
    EXPECT_EQ(share->option("username"), "bob");
    EXPECT_FALSE(share->readOnly);
    EXPECT_TRUE(MountTable::mountFor(mounts, "/mnt/nfs")->readOnly);
    EXPECT_EQ(MountTable::mountFor(mounts, "/srv/tab\tdir/x")->fsType, "smb3");
    EXPECT_EQ(MountTable::mountFor(mounts, "/mnt/back\\slash")->fsType, "tmpfs");
    EXPECT_EQ(MountTable::mountFor(mounts, "/mnt/My Sharex")->mountPoint, "/");
    EXPECT_FALSE(MountTable::mountFor(mounts, "relative"));

    EXPECT_EQ(MountTable::decodeEscapes("a\\040b\\134\\12"), "a b\\\\12");
    EXPECT_EQ(MountTable::decodeEscapes("\\"), "\\");
}

TEST(PlatformMountTable, MalformedLinesAreSkipped)
{
    auto mounts = MountTable::parse("garbage\n1 2 3\n"
                                    "x 1 0:1 / /a rw - ext4 /dev/x rw\n"
                                    "5 1 0:1 / /b rw - ext4\n"
                                    "6 1 0:1 / /c rw - ext4 /dev/c\n");
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mountPoint, "/c");
    EXPECT_TRUE(mounts[0].superOptions.empty());
}

TEST(PlatformMountTable, CurrentTableHasRoot)
{
    auto mounts = MountTable::current();
    ASSERT_FALSE(mounts.empty());
    EXPECT_TRUE(MountTable::mountFor(mounts, "/"));
}

TEST(PlatformMountTable, SystemMountsAreToldFromTheUsersVolumes)
{
    struct Case {
        const char* mountPoint;
        const char* fsType;
        bool internal;
    };
    for (const auto& c : std::vector<Case>{
             {"/", "ext4", true},
             {"/home", "ext4", true},
             {"/tmp", "tmpfs", true},
             {"/dev/shm", "tmpfs", true},
             {"/run", "tmpfs", true},
             {"/run/user/1000", "tmpfs", true},
             {"/sys/fs/cgroup", "cgroup2", true},
             {"/var/lib/docker/overlay", "overlay", true},
             {"/data/scratch", "tmpfs", true},
             {"/run/media/bob/STICK", "vfat", false},
             {"/run/media/bob/ram", "tmpfs", false},
             {"/media/bob/disk", "fuseblk", false},
             {"/mnt/backup", "ext4", false},
             {"/srv/data", "xfs", false},
             {"/home/bob/usb", "exfat", false},
         }) {
        MountEntry entry;
        entry.mountPoint = c.mountPoint;
        entry.fsType = c.fsType;
        EXPECT_EQ(MountTable::isSystemInternal(entry), c.internal) << c.mountPoint << " " << c.fsType;
    }
}
