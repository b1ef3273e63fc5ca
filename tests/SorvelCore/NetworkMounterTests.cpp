// The network mounter's address rules: schemes and hosts checked, WebDAV as HTTP, the addresses GVfs
// mounts, the remount addresses of mount sources, the remount plans, DNS-SD hosts replaced by an
// address, a password never kept in what is logged or shown, and the mapping of GVfs's failures.
#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Network/NetworkMounter.h"
#include "SorvelPlatform/Gio/GioMounts.h"

namespace sorvel::core {
namespace {

using namespace NetworkMounter;

TEST(NetworkMounter, NormalizeChecksTheSchemeAndTheHost)
{
    struct Case {
        std::string url;
        std::optional<std::string> result;
        std::optional<NetworkMountError> error;
    };
    const std::vector<Case> cases{
        {"smb://server/share", "smb://server/share", std::nullopt},
        {"SMB://server/share", "SMB://server/share", std::nullopt},
        {"webdav://host:8080/dav/x", "http://host:8080/dav/x", std::nullopt},
        {"webdavs://host/dav", "https://host/dav", std::nullopt},
        {"cifs://server/share", "cifs://server/share", std::nullopt},
        {"sftp://host/home", std::nullopt, NetworkMountError::unsupportedScheme("sftp")},
        {"server/share", std::nullopt, NetworkMountError::unsupportedScheme("server/share")},
        {"smb:///share", std::nullopt, NetworkMountError::hostUnreachable("smb:///share")},
        {"smb:server", std::nullopt, NetworkMountError::hostUnreachable("smb:server")},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(normalize(c.url), c.result) << c.url;
            EXPECT_FALSE(c.error) << c.url;
        } catch (const NetworkMountError& error) {
            ASSERT_TRUE(c.error) << c.url << ": " << error.what();
            EXPECT_EQ(error, *c.error) << c.url;
        }
    }
    EXPECT_STREQ(NetworkMountError::unsupportedScheme("sftp").what(), "Unsupported network protocol: sftp");
    EXPECT_STREQ(NetworkMountError::hostUnreachable("h").what(), "The server “h” cannot be reached.");
    EXPECT_STREQ(NetworkMountError::failed(5).what(), "The network volume could not be mounted (error 5).");
    EXPECT_STREQ(NetworkMountError::authenticationFailed().what(),
                 "Authentication failed. Check the user name and password.");
}

TEST(NetworkMounter, APasswordNeverTravelsWithTheAddress)
{
    EXPECT_EQ(withoutPassword("smb://ann:s3cret@h/s"), "smb://ann@h/s");
    EXPECT_EQ(gvfsAddress("smb://ann:s3cret@h/s"), "smb://ann@h/s");
    EXPECT_STREQ(NetworkMountError::unsupportedScheme("x://ann:s3cret@h").what(), "Unsupported network protocol: x://ann@h");
    // The addresses GVfs understands.
    EXPECT_EQ(gvfsAddress("CIFS://h/s"), "smb://h/s");
    EXPECT_EQ(gvfsAddress("https://h/dav"), "davs://h/dav");
    EXPECT_EQ(gvfsAddress("http://h:8080/dav"), "dav://h:8080/dav");
    EXPECT_EQ(gvfsAddress("nfs://h/export"), "nfs://h/export");
}

TEST(NetworkMounter, AddressURLCopiesTheLoginAndWritesThePortAndShare)
{
    struct Case {
        std::string source, server;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases{
        {"//WORKGROUP;user1@nas/share", "10.0.0.5", "smb://WORKGROUP;user1@10.0.0.5/share"},
        {"//nas/share", "10.0.0.5", "smb://10.0.0.5/share"},
        {"//nas:1445/share", "10.0.0.5", "smb://10.0.0.5:1445/share"},
        {"//nas:445/share", "10.0.0.5", "smb://10.0.0.5/share"},
        {"//nas/My Files", "fe80::2", "smb://[fe80::2]/My%20Files"},
        {"nas/share", "10.0.0.5", std::nullopt},
        {"//nas", "10.0.0.5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addressURL(c.source, c.server), c.url) << c.source;
    }
}

TEST(NetworkMounter, RemountPlansTheGivenShareFirstThenItsServersByPath)
{
    std::map<std::string, MountSource> mounts{
        {"/m/c", {"//nas/c", "10.0.0.5"}},
        {"/m/a", {"//nas/a", "10.0.0.5"}},
        {"/m/b", {"//nas/b", "10.0.0.5"}},
        {"/m/other", {"//other/x", "10.0.0.9"}},
        {"/m/unknown", {"//nas/u", std::nullopt}},
    };
    const RemountPlan expected{{"/m/c", "smb://10.0.0.5/c"}, {"/m/a", "smb://10.0.0.5/a"}, {"/m/b", "smb://10.0.0.5/b"}};
    EXPECT_EQ(remountPlan("/m/c", mounts), expected);
    EXPECT_TRUE(remountPlan("/m/unknown", mounts).empty());
    EXPECT_TRUE(remountPlan("/m/none", mounts).empty());
    // Paths that are no SMB mounts are left out; the given one not being one gives nothing.
    EXPECT_TRUE(ethernetRemountPlan("/", {"/", "/proc"}).empty());
}

TEST(NetworkMounter, ADNSSDHostIsReplacedByTheServersAddress)
{
    EXPECT_EQ(bonjourAddressURL("smb://Ann%27s%20Mac._smb._tcp.local/share", "192.168.1.20"),
              "smb://192.168.1.20/share");
    EXPECT_EQ(bonjourAddressURL("cifs://ann@Mac._smb._tcp.local:1445/s", "fe80::2"), "cifs://ann@[fe80::2]:1445/s");
    EXPECT_FALSE(bonjourAddressURL("smb://plain/share", "10.0.0.1"));
    EXPECT_FALSE(bonjourAddressURL("afp://Mac._smb._tcp.local/share", "10.0.0.1"));
    // Plain names and addresses stay as they are without asking the network.
    EXPECT_EQ(preferringAddress("smb://server/share"), "smb://server/share");
    EXPECT_EQ(preferringAddress("smb://10.0.0.1/share"), "smb://10.0.0.1/share");
}

TEST(NetworkMounter, GVfsFailuresMapByName)
{
    namespace Code = platform::GioErrorCode;
    auto rethrown = [](std::exception_ptr error) -> std::string {
        try {
            std::rethrow_exception(error);
        } catch (const SorvelError& e) {
            return std::string("sorvel ") + e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    auto io = [](int code, std::string message = "m") {
        return platform::GioError(platform::GioError::ioErrorDomain, code, std::move(message));
    };
    EXPECT_EQ(rethrown(mapError(io(Code::permissionDenied()), "h", "smb://h/s")),
              "Authentication failed. Check the user name and password.");
    for (int code : {Code::hostNotFound(), Code::timedOut(), Code::connectionRefused(), Code::notFound()}) {
        EXPECT_EQ(rethrown(mapError(io(code), "h", "smb://h/s")), "The server “h” cannot be reached.") << code;
    }
    EXPECT_EQ(rethrown(mapError(io(Code::failed(), "Failed to mount Windows share: Connection refused"), "h", "smb://h/s")),
              "The server “h” cannot be reached.");
    EXPECT_EQ(rethrown(mapError(io(Code::failedHandled()), "h", "smb://h/s")), "sorvel Cancelled.");
    EXPECT_EQ(rethrown(mapError(io(Code::cancelled()), "h", "smb://h/s")), "sorvel Cancelled.");
    EXPECT_EQ(rethrown(mapError(io(Code::notSupported()), "h", "smb://h/s")),
              "The network volume could not be mounted (error " + std::to_string(Code::notSupported()) + ").");
}

} // namespace
} // namespace sorvel::core
