// Which link an SMB mount's connection runs on: the decision rule over its cases, the kernel's TCP
// table read as ss reads it, and the interface kinds and their monitor over a veth pair in a network
// namespace of the test's own (the binary runs itself again under `unshare -n`), with a fixture sysfs
// that names one end a physical port and the other a wireless one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>

#include "SorvelCore/Network/NetworkLinks.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::core;
using namespace sorvel::testsupport;
using NetworkLinks::LinkKind;
using NetworkLinks::MountStatus;

namespace {

TEST(NetworkLinks, TheDecisionRule)
{
    const std::vector<NetworkLinks::InterfaceAddress> addresses{
        {"wlan0", "192.168.1.30", "255.255.255.0"},
        {"eth0", "192.168.1.20", "255.255.255.0"},
        {"eth1", "169.254.3.4", "255.255.0.0"},
    };
    // The rule sees only the interfaces named in the map it gets. Leaving eth1 out of one map and
    // eth0 out of the other lets the same address list serve both situations.
    const std::map<std::string, LinkKind> kinds{{"wlan0", LinkKind::wifi}, {"eth0", LinkKind::wired}};
    const std::map<std::string, LinkKind> linkLocalOnly{{"wlan0", LinkKind::wifi}, {"eth1", LinkKind::wired}};
    const NetworkLinks::Connection overWifi{"192.168.1.30", "192.168.1.5", 445, "ESTABLISHED"};
    struct Case {
        const char* what;
        std::string server;
        std::uint16_t port;
        std::vector<NetworkLinks::Connection> connections;
        std::map<std::string, LinkKind> kinds;
        MountStatus status;
    };
    const std::vector<Case> cases{
        {"Wi-Fi while Ethernet is on the subnet", "192.168.1.5", 445, {overWifi}, kinds,
         MountStatus::wifiWhileWiredAvailable("eth0")},
        {"only a link-local wired address", "192.168.1.5", 445, {overWifi}, linkLocalOnly, MountStatus::ok()},
        {"an IPv6 server", "fe80::5", 445, {{"192.168.1.30", "fe80::5", 445, "ESTABLISHED"}}, kinds, MountStatus::ok()},
        {"another port does not count", "192.168.1.5", 445, {{"192.168.1.30", "192.168.1.5", 139, "ESTABLISHED"}},
         kinds, MountStatus::unknown()},
        {"a closing connection does not count", "192.168.1.5", 445, {{"192.168.1.30", "192.168.1.5", 445, "TIME_WAIT"}},
         kinds, MountStatus::unknown()},
        {"over the wired port", "192.168.1.5", 445, {{"192.168.1.20", "192.168.1.5", 445, "ESTABLISHED"}}, kinds,
         MountStatus::ok()},
        {"a server on no wired subnet", "10.9.9.9", 445, {{"192.168.1.30", "10.9.9.9", 445, "ESTABLISHED"}}, kinds,
         MountStatus::ok()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkLinks::status(c.server, c.port, c.connections, addresses, c.kinds), c.status) << c.what;
    }
    EXPECT_EQ(NetworkLinks::stateName(1), "ESTABLISHED");
    EXPECT_EQ(NetworkLinks::stateName(10), "LISTEN");
    // A number without a name comes back as its decimal text, so an unexpected state is still
    // readable and never equals "ESTABLISHED".
    EXPECT_EQ(NetworkLinks::stateName(13), "13");
    EXPECT_EQ(MountStatus::wifiWhileWiredAvailable("eth0").text(), "wifiWhileWiredAvailable(wiredInterface: \"eth0\")");
    // With only Wi-Fi up, every path is fine and nothing is read.
    auto only = NetworkLinks::mountStatuses({"/", "/tmp"}, {{"wlan0", LinkKind::wifi}});
    EXPECT_EQ(only, (std::map<std::string, MountStatus>{{"/", MountStatus::ok()}, {"/tmp", MountStatus::ok()}}));
}

TEST(NetworkLinks, TCPTableLinesParse)
{
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1\n"
        "   1: 0100007F:9C40 0100007F:01BD 01 00000000:00000000 00:00000000 00000000     0        0 2\n"
        "   2: garbage\n"
        "   3: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000500A8C0:01BD 01 0 0 0 0 0 3\n"
        "   4: 000080FE00000000FF0000000100EFBE:9C42 00000000000000000000000001000000:01BD 06 0 0 0 0 0 4\n";
    const std::vector<NetworkLinks::Connection> expected{
        {"127.0.0.1", "0.0.0.0", 0, "LISTEN"},
        {"127.0.0.1", "127.0.0.1", 445, "ESTABLISHED"},
        {"127.0.0.1", "192.168.0.5", 445, "ESTABLISHED"},
        {"fe80::ff:beef:1", "::1", 445, "TIME_WAIT"},
    };
    EXPECT_EQ(NetworkLinks::parseConnections(table), expected);
    EXPECT_TRUE(NetworkLinks::parseConnections("").empty());
}

TEST(NetworkLinks, InANetworkNamespace)
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero, which is why one byte of the buffer was held back for
    // it.
    self[n] = '\0';
    auto out = run({"unshare", "-n", self, "--gtest_also_run_disabled_tests",
                    "--gtest_filter=NetworkLinks.DISABLED_InsideNamespace"});
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.text;
    // The exit status alone is not enough: a filter that matches no test, for instance after a
    // rename, also ends with success. The summary line shows that the one test really ran.
    EXPECT_NE(out.text.find("[  PASSED  ] 1 test"), std::string::npos) << out.text;
}

// Listens on loopback with port 0, so the kernel picks a free port, which getsockname then reads
// back. The caller owns the returned descriptor and closes it.
int listener(std::uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

TEST(NetworkLinks, DISABLED_InsideNamespace)
{
    ASSERT_EQ(run({"ip", "link", "set", "lo", "up"}).status, 0);
    // The TCP table as ss shows it: one connection over loopback, both ends.
    std::uint16_t port = 0;
    const int server = listener(port);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake from the listen queue, so connect returns before accept
    // is called and one thread can play both ends.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const int accepted = ::accept(server, nullptr, nullptr);
    std::set<std::string> ours;
    for (const auto& c : NetworkLinks::currentConnections()) {
        if (c.state == "ESTABLISHED") {
            ours.insert(c.local + " " + c.foreign + ":" + std::to_string(c.foreignPort));
        }
    }
    std::set<std::string> theirs;
    std::istringstream lines(run({"ss", "-tnH", "state", "established"}).text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string recv, send, local, peer;
        fields >> recv >> send >> local >> peer;
        // A Connection has no local port, so the port after the last colon is cut from ss's local
        // address before the sets are compared. The two ends remain distinct through their foreign
        // ports.
        theirs.insert(local.substr(0, local.rfind(':')) + " " + peer);
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours.size(), 2u);
    for (int fd : {accepted, client, server}) {
        ::close(fd);
    }

    // One end of a veth pair as a physical port, the other as a wireless one.
    TempDir sys;
    // The folders decide the kind: "device" makes v0 wired and "wireless" makes v1 Wi-Fi. The
    // loopback interface has no entry in the fixture and counts as other.
    std::filesystem::create_directories(sys / "class/net/v0/device");
    std::filesystem::create_directories(sys / "class/net/v1/wireless");
    NetworkLinks::Sources sources;
    sources.sys = sys.path();
    ASSERT_EQ(run({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"}).status, 0);
    ASSERT_EQ(run({"ip", "link", "set", "v0", "up"}).status, 0);
    ASSERT_EQ(run({"ip", "link", "set", "v1", "up"}).status, 0);
    const std::map<std::string, LinkKind> both{{"lo", LinkKind::other}, {"v0", LinkKind::wired}, {"v1", LinkKind::wifi}};
    // Waits at most 200 times 10 ms, about two seconds; the check after the loop reports a failure
    // if the links never came up.
    for (int i = 0; i < 200 && NetworkLinks::interfaceKinds(sources) != both; ++i) {
        usleep(10000); // the carrier comes up a moment after both ends are up
    }
    EXPECT_EQ(NetworkLinks::interfaceKinds(sources), both);
    EXPECT_EQ(NetworkLinks::currentKinds(std::chrono::seconds(5), sources), both);

    // The monitor's callback uses these three by reference. They are declared before the monitor
    // so that they are destroyed after it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<NetworkLinkMonitor::Kinds> reports;
    NetworkLinkMonitor monitor(
        [&](const NetworkLinkMonitor::Kinds& kinds) {
            std::lock_guard guard(lock);
            reports.push_back(kinds);
            changed.notify_all();
        },
        sources);
    auto waitForReports = [&](std::size_t count) {
        std::unique_lock guard(lock);
        // The predicate is checked before the first wait, so a report that came in earlier is not
        // missed.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return reports.size() >= count; });
    };
    monitor.start();
    // A second start must change nothing. A second initial report would land in reports[1] and
    // fail the comparison made after v0 goes down.
    monitor.start();
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0], both);
    EXPECT_TRUE(monitor.isRunning());
    // An address event that changes no kind reports nothing; taking the port down does.
    ASSERT_EQ(run({"ip", "addr", "add", "10.7.0.1/24", "dev", "v1"}).status, 0);
    // Taking down one end of a veth pair also takes the carrier from the other, so v0 and v1 both
    // leave the list and only lo remains.
    ASSERT_EQ(run({"ip", "link", "set", "v0", "down"}).status, 0);
    ASSERT_TRUE(waitForReports(2));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(reports[1], (std::map<std::string, LinkKind>{{"lo", LinkKind::other}}));
    }
    EXPECT_EQ(monitor.kinds(), reports[1]);
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    // stop() also empties the list, so a stopped monitor does not go on showing links it no longer
    // watches.
    EXPECT_TRUE(monitor.kinds().empty());
}

} // namespace
