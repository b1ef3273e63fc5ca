// SMB mount information from kernel mount sources and GVfs share folders, and the login cache.
#include <gtest/gtest.h>

#include "SorvelCore/Network/SMBMountInfo.h"

using namespace sorvel::core;

namespace {

struct KernelCase {
    std::string source;
    std::string type;
    std::vector<std::string> options;
    std::optional<SMBMountInfo> expected;
};

SMBMountInfo info(std::string host, std::uint16_t port, std::string share, std::optional<std::string> domain,
                  std::optional<std::string> user)
{
    SMBMountInfo i;
    i.mountPoint = "/mnt/media";
    i.host = std::move(host);
    i.port = port;
    i.share = std::move(share);
    i.domain = std::move(domain);
    i.username = std::move(user);
    return i;
}

} // namespace

TEST(SMBMountInfo, ParsesKernelMountSources)
{
    std::vector<KernelCase> cases = {
        {"//WORKGROUP;user1@192.0.2.10/Media/Photos", "cifs", {}, info("192.0.2.10", 445, "Media", "WORKGROUP", "user1")},
        {"//192.0.2.10/Media", "cifs", {"vers=3.1.1", "username=bob", "domain=HOME", "addr=192.0.2.10"},
         info("192.0.2.10", 445, "Media", "HOME", "bob")},
        {"//nas:1445/Share%20One", "smb3", {"user=Guest"}, info("nas", 1445, "Share One", std::nullopt, std::nullopt)},
        {"//[2001:db8::1]:139/data", "CIFS", {}, info("2001:db8::1", 139, "data", std::nullopt, std::nullopt)},
        {"//host:abc/s", "cifs", {}, info("host:abc", 445, "s", std::nullopt, std::nullopt)},
        {"\\\\server\\share", "cifs", {"username=ann", "port=8445"}, info("server", 8445, "share", std::nullopt, "ann")},
        {"//host/", "cifs", {}, std::nullopt},
        {"//host", "cifs", {}, std::nullopt},
        {"server:/export", "nfs4", {}, std::nullopt},
        {"/dev/sda1", "ext4", {}, std::nullopt},
        {"///share", "cifs", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SMBMountInfo::parse("/mnt/media/", c.source, c.type, c.options), c.expected) << c.source;
    }
}

TEST(SMBMountInfo, ParsesGvfsShareFolders)
{
    auto mount = SMBMountInfo::parseGvfs(
        "/run/user/1000/gvfs", "/run/user/1000/gvfs/smb-share:domain=HOME,server=nas.local,share=media,user=ann/a/b");
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->mountPoint, "/run/user/1000/gvfs/smb-share:domain=HOME,server=nas.local,share=media,user=ann");
    EXPECT_EQ(mount->host, "nas.local");
    EXPECT_EQ(mount->share, "media");
    EXPECT_EQ(mount->domain, "HOME");
    EXPECT_EQ(mount->username, "ann");
    EXPECT_EQ(mount->relativeSMBPath("/run/user/1000/gvfs/smb-share:domain=HOME,server=nas.local,share=media,user=ann/a//b"),
              "a\\b");

    EXPECT_FALSE(SMBMountInfo::parseGvfs("/run/user/1000/gvfs", "/run/user/1000/gvfs/sftp:host=x/a"));
    EXPECT_FALSE(SMBMountInfo::parseGvfs("/run/user/1000/gvfs", "/run/user/1000/gvfs/smb-share:server=x"));
    EXPECT_FALSE(SMBMountInfo::parseGvfs("/run/user/1000/gvfs", "/home/a"));
}

TEST(SMBMountInfo, BonjourServiceNames)
{
    auto a = SMBMountInfo::bonjourServiceIn("Shelf._smb._tcp.local");
    auto b = SMBMountInfo::bonjourServiceIn("Shelf._SMB._TCP.local.");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->name, "Shelf");
    EXPECT_EQ(a->domain, "local.");
    EXPECT_FALSE(SMBMountInfo::bonjourServiceIn("192.0.2.10"));
    EXPECT_FALSE(SMBMountInfo::bonjourServiceIn("Shelf._smb._tcp."));
}

TEST(SMBMountInfo, RelativePathAndExistingAncestor)
{
    SMBMountInfo mount = info("h", 445, "s", std::nullopt, std::nullopt);
    EXPECT_EQ(mount.relativeSMBPath("/mnt/media"), "");
    EXPECT_EQ(mount.relativeSMBPath("/mnt/media/Photos//2024/a.jpg"), "Photos\\2024\\a.jpg");
    EXPECT_EQ(mount.relativeSMBPath("/mnt/mediaX/a"), std::nullopt);
    EXPECT_EQ(SMBMountInfo::existingAncestor("/tmp/sorvel-surely-missing/a/b"), "/tmp");
    EXPECT_EQ(SMBMountInfo::existingAncestor("/"), "/");
}

TEST(SMBCredentialCache, LookupIgnoresCaseAndFallsBackToServiceName)
{
    SMBCredentialCache cache;
    SMBMountInfo mount = info("Shelf._smb._tcp.local", 445, "s", std::nullopt, "Ann");
    mount.bonjourService = SMBMountInfo::bonjourServiceIn(mount.host);
    EXPECT_EQ(cache.lookup(mount), std::nullopt);

    cache.store({"", "ann", "secret"}, "SHELF");
    EXPECT_EQ(cache.lookup(mount), (SMBCredential{"", "ann", "secret"}));
    cache.store({"D", "ANN", "newer"}, "shelf._smb._tcp.LOCAL");
    EXPECT_EQ(cache.lookup(mount)->password, "newer");

    mount.username.reset();
    EXPECT_EQ(cache.lookup(mount), std::nullopt);
}
