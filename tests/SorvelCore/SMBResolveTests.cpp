// Resolving a share's DNS-SD service to an address: the link-local filter, and resolve() against a real
// avahi-daemon (tests/peers/private_avahi.sh) on a private system bus, in a network namespace of the
// test's own with a veth pair (the binary runs itself again under `unshare -n -m`): the veth address,
// then the cached one once the daemon is gone; a link-local answer gives none and is not cached; the
// session set-up replaces a cached address that no longer answers with the one the service gives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::core;
using namespace sorvel::testsupport;

namespace {

TEST(SMBResolve, DirectHostRefusesLinkLocalAddresses)
{
    for (const char* refused : {"FE80::1", "fe80::1%en0", "169.254.10.20", "10.0.0.2%en1"}) {
        EXPECT_FALSE(SMB2NWTransport::directHost(refused)) << refused;
    }
    EXPECT_EQ(SMB2NWTransport::directHost("Server.local"), "Server.local");
    EXPECT_EQ(SMB2NWTransport::directHost("192.168.1.20"), "192.168.1.20");
    EXPECT_EQ(SMBResolvedEndpointCache::key({"Ann's Mac", "_smb._tcp", "local."}), "Ann's Mac|_smb._tcp|local.");
}

TEST(SMBResolve, ThroughAvahiInANetworkNamespace)
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    auto out = run({"unshare", "-n", "-m", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
                    "--gtest_filter=SMBResolve.DISABLED_InsideNamespace"});
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.text;
    EXPECT_NE(out.text.find("[  PASSED  ] 1 test"), std::string::npos) << out.text;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

TEST(SMBResolve, DISABLED_InsideNamespace)
{
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"ip", "link", "set", "lo", "up"},
             {"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"},
             {"ip", "link", "set", "v0", "up"},
             {"ip", "link", "set", "v1", "up"},
             {"ip", "addr", "add", "10.77.0.1/24", "dev", "v0"},
             {"ip", "addr", "add", "10.77.0.2/24", "dev", "v1"},
             {"ip", "addr", "add", "169.254.7.7/16", "dev", "v1"}}) {
        ASSERT_EQ(run(step).status, 0) << step[1] << " " << step[2];
    }
    // The share's port answers on every address.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    TempDir dir;
    const std::string busFile = dir / "bus";
    const int busOut = ::open(busFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto daemon = std::make_unique<Child>(
        std::vector<std::string>{"bash", std::string(SORVEL_PEERS_DIR) + "/private_avahi.sh", dir.path(), "sorveltest",
                                 "v0,v1"},
        // Its own process group: ending it ends the bus and the daemon it started.
        ChildOptions{std::nullopt, std::nullopt, busOut, true});
    ::close(busOut);
    for (int i = 0; i < 300 && readAll(busFile).empty(); ++i) {
        usleep(20000);
    }
    const std::string bus = readAll(busFile);
    ASSERT_FALSE(bus.empty()) << "avahi-daemon did not start";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);

    // Each publisher says on its standard error when its record is established.
    auto publish = [&](const std::string& name, std::vector<std::string> arguments) {
        std::vector<std::string> argv{"sh", "-c", "exec avahi-publish \"$@\" 2>&1", "avahi-publish"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string said = dir / name;
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto child = std::make_unique<Child>(argv, ChildOptions{std::nullopt, std::nullopt, out});
        ::close(out);
        for (int i = 0; i < 500 && readAll(said).find("Established") == std::string::npos; ++i) {
            usleep(20000);
        }
        EXPECT_NE(readAll(said).find("Established"), std::string::npos) << name;
        return child;
    };
    auto published = publish("service", {"-s", "Sorvel Test", "_smb._tcp", port});
    auto linkLocalAddress = publish("address", {"-a", "-R", "ll.local", "169.254.7.7"});
    auto linkLocalService =
        publish("linklocal", {"-s", "-H", "ll.local", "Sorvel Link Local", "_smb._tcp", port});

    const SMBMountInfo::BonjourService service{"Sorvel Test", "_smb._tcp", "local."};
    const auto resolved = SMB2NWTransport::resolve(service);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(*resolved == "10.77.0.1" || *resolved == "10.77.0.2") << *resolved;
    auto cached = SMBResolvedEndpointCache::lookup(SMBResolvedEndpointCache::key(service));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->host, *resolved);
    EXPECT_EQ(std::to_string(cached->port), port);

    const SMBMountInfo::BonjourService linkLocal{"Sorvel Link Local", "_smb._tcp", "local."};
    EXPECT_FALSE(SMB2NWTransport::resolve(linkLocal));
    EXPECT_FALSE(SMBResolvedEndpointCache::lookup(SMBResolvedEndpointCache::key(linkLocal)));

    // A session set-up whose cached address no longer answers drops it, reaches the service through
    // the daemon and caches the address it reached (the listener then never answers the NEGOTIATE).
    const std::string key = SMBResolvedEndpointCache::key(service);
    SMBResolvedEndpointCache::store(key, {"10.77.0.1", 9});
    SMBMountInfo mount;
    mount.host = "Sorvel Test._smb._tcp.local";
    mount.bonjourService = service;
    mount.share = "share";
    SMB2Client::Limits limits;
    limits.setupReply = std::chrono::milliseconds(300);
    try {
        SMB2Client::connect(mount, std::nullopt, 3, limits);
        ADD_FAILURE() << "the silent listener gave a session";
    } catch (const SMB2Error& error) {
        EXPECT_STREQ(error.what(), "connectionFailed(receive timeout)");
    }
    const auto refreshed = SMBResolvedEndpointCache::lookup(key);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(refreshed->host == "10.77.0.1" || refreshed->host == "10.77.0.2") << refreshed->host;
    EXPECT_EQ(std::to_string(refreshed->port), port);
    SMBResolvedEndpointCache::store(key, *cached); // the service may answer on either address

    // With the daemon gone the cache still answers.
    daemon.reset();
    EXPECT_EQ(SMB2NWTransport::resolve(service), resolved);
    ::close(listener);
}

} // namespace
