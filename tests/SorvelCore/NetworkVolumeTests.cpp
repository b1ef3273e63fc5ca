// Finding the mount of a path in a mount table: SMB mount detection for kernel and GVfs mounts, and
// which copies take the network road.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelCore/Network/NetworkVolume.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

std::string mountLine(int id, const std::string& mountPoint, const std::string& type, const std::string& source,
                      const std::string& superOptions)
{
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + mountPoint + " rw,relatime - " + type + " " +
           source + " " + superOptions + "\n";
}

// "/" local, <scratch>/share a cifs mount, <scratch>/broken a cifs mount whose source does not parse,
// <scratch>/gvfs the GVfs FUSE folder and <scratch>/nfs an NFS mount.
std::vector<platform::MountEntry> table(const ScratchDir& dir)
{
    for (const char* name : {"share", "broken", "gvfs", "nfs", "gvfs/smb-share:server=nas.local,share=photos,user=ann"}) {
        ::mkdir((dir / name).c_str(), 0755);
    }
    ::symlink((dir / "share").c_str(), (dir / "link").c_str());
    std::string text = mountLine(1, "/", "ext4", "/dev/sda1", "rw") +
                       mountLine(2, dir / "share", "cifs", "//WORKGROUP;bob@fileserver/Media",
                                 "rw,vers=3.1.1,username=bob,domain=WORKGROUP,addr=192.0.2.10") +
                       mountLine(3, dir / "broken", "cifs", "nonsense", "rw") +
                       mountLine(4, dir / "gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", "rw,user_id=0") +
                       mountLine(5, dir / "nfs", "nfs4", "server:/export", "rw,vers=4.2");
    return platform::MountTable::parse(text);
}

} // namespace

TEST(NetworkVolume, DetectsSMBMountsOfKernelAndGvfs)
{
    ScratchDir dir;
    auto mounts = table(dir);

    // A path not made yet, and one reached through a link, find the share of their existing part.
    for (const std::string& path : {dir / "share/new/file.txt", dir / "link/new"}) {
        auto kernel = SMBMountInfo::detect(path, mounts);
        ASSERT_TRUE(kernel) << path;
        EXPECT_EQ(kernel->mountPoint, dir / "share");
        EXPECT_EQ(kernel->host, "fileserver");
        EXPECT_EQ(kernel->share, "Media");
        EXPECT_EQ(kernel->domain, "WORKGROUP");
        EXPECT_EQ(kernel->username, "bob");
    }

    std::string gvfsShare = dir / "gvfs/smb-share:server=nas.local,share=photos,user=ann";
    auto gvfs = SMBMountInfo::detect(gvfsShare + "/2024/a.jpg", mounts);
    ASSERT_TRUE(gvfs);
    EXPECT_EQ(gvfs->mountPoint, gvfsShare);
    EXPECT_EQ(gvfs->host, "nas.local");
    EXPECT_EQ(gvfs->share, "photos");
    EXPECT_EQ(gvfs->username, "ann");

    for (const std::string& other : {dir / "broken/x", dir / "nfs/x", dir / "gvfs/x", dir.path(), std::string("/")}) {
        EXPECT_FALSE(SMBMountInfo::detect(other, mounts)) << other;
    }
    EXPECT_FALSE(SMBMountInfo::detect(dir / "share/x", {}));
}

TEST(NetworkVolume, NetworkRoadOnlyFromLocalOntoNetwork)
{
    ScratchDir dir;
    auto mounts = table(dir);
    writeFile(dir / "local.txt", "x");
    writeFile(dir / "nfs/remote.txt", "x");
    struct Case {
        std::string source;
        std::string destination;
        bool network;
    };
    for (const Case& c : std::vector<Case>{
             {dir / "local.txt", dir / "share/copy.txt", true},
             {dir / "local.txt", dir / "nfs/new/deeper/copy.txt", true},
             {dir / "local.txt", dir / "copy.txt", false},
             {dir / "nfs/remote.txt", dir / "share/copy.txt", false},
             {dir / "nfs/remote.txt", dir / "copy.txt", false},
         }) {
        EXPECT_EQ(NetworkVolume::takesNetworkRoad(c.source, c.destination, mounts), c.network)
            << c.source << " -> " << c.destination;
    }
    EXPECT_FALSE(NetworkVolume::takesNetworkRoad(dir / "local.txt", dir / "share/copy.txt", {}));
}
