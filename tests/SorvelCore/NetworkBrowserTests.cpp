// The network browser and its DNS-SD wrappers against real peers on a local network of the test's own
// (tests/Support/LanNamespaces.h): Avahi daemons on both sides of a veth pair, services published with
// avahi-publish and checked against avahi-browse, wsdd as the device the metadata request asks for its
// name, and scripted WS-Discovery responders (tests/peers/wsd_responder.py) for what wsdd does not
// send and for hostile answers. The browser runs in side a's network namespace: its probes never leave
// the test's network.
#include <gtest/gtest.h>

#include <avahi-common/error.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

#include "SorvelBase/Concurrency/SerialQueue.h"
#include "SorvelCore/Network/Discovery/DNSSD.h"
#include "SorvelCore/Network/Discovery/MetadataFetch.h"
#include "SorvelCore/Network/Discovery/NetworkBrowser.h"
#include "SorvelPlatform/DNSSD/AvahiClient.h"
#include "tests/Support/LanNamespaces.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::core;
using sorvel::testing::EnteredNetwork;
using sorvel::testing::LanPair;
using sorvel::testing::LanSide;
using sorvel::testing::PeerProcess;
using sorvel::testing::readWhole;
using sorvel::testing::waitUntil;

namespace {

constexpr const char* python = "/usr/bin/python3";
constexpr const char* responder = SORVEL_PEERS_DIR "/wsd_responder.py";

// The Avahi client of a test, talking to one side's system bus. libdbus reads the system bus's address
// once per process, so the address is a link of the process's own, pointed at the side's bus.
class BusClient {
public:
    explicit BusClient(const std::string& socketPath)
    {
        static const std::string link =
            (std::filesystem::temp_directory_path() / ("system-bus-" + std::to_string(::getpid()))).string();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + link).c_str(), 1);
        ::unlink(link.c_str());
        if (::symlink(socketPath.c_str(), link.c_str()) != 0) {
            throw std::runtime_error("cannot link the system bus");
        }
        client = std::make_unique<platform::AvahiClient>();
    }
    std::unique_ptr<platform::AvahiClient> client;
};

// A browser whose threads live in a side's network namespace, on the test's DNS-SD client; `adjust`
// sets the other options.
std::unique_ptr<NetworkBrowser> browserIn(pid_t side, const BusClient& bus,
                                          const std::function<void(NetworkBrowser::Options&)>& adjust = {})
{
    EnteredNetwork inside(side);
    NetworkBrowser::Options options;
    options.dnssd = bus.client.get();
    if (adjust) {
        adjust(options);
    }
    return std::make_unique<NetworkBrowser>(options);
}

// Everything a browser published, in order.
struct History {
    std::mutex mutex;
    std::vector<NetworkBrowser::Published> published;

    void attach(NetworkBrowser& browser)
    {
        browser.setObserver([this](const NetworkBrowser::Published& change) {
            std::lock_guard lock(mutex);
            published.push_back(change);
        });
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return published.size();
    }
    std::vector<NetworkBrowser::Published> all()
    {
        std::lock_guard lock(mutex);
        return published;
    }
};

std::vector<std::string> describe(const std::vector<NetworkHost>& hosts)
{
    std::vector<std::string> lines;
    for (const auto& host : hosts) {
        lines.push_back(host.name + "|" + host.host + "|" + std::string(rawValue(host.kind)));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// `avahi-browse -p` writes names with "\DDD" decimal escapes.
std::string unescaped(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && std::isdigit(static_cast<unsigned char>(name[i + 1]))) {
            out += char(std::stoi(name.substr(i + 1, 3)));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// What the sidebar should list, read independently from `avahi-browse -rpt` on side a: SMB and AFP
// instances are computers; AFP, or a device-information model naming a Mac, makes one a Mac; the
// names here are ASCII, so the order is plain case-insensitive order.
std::vector<std::string> expectedFromAvahiBrowse(LanSide& side)
{
    auto browsed = side.run({"avahi-browse", "-arptk"});
    std::map<std::string, std::set<std::string>> types;
    std::set<std::string> macs;
    std::istringstream lines(browsed.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (int i = 0; i < 9; ++i) {
            const auto semicolon = line.find(';', start);
            fields.push_back(line.substr(start, semicolon - start));
            if (semicolon == std::string::npos) {
                break;
            }
            start = semicolon + 1;
        }
        if (fields.size() < 9 || fields[0] != "=") {
            continue;
        }
        const auto name = unescaped(fields[3]);
        types[name].insert(fields[4]);
        std::smatch model;
        const std::string txt = line.substr(start);
        if (fields[4] == "_device-info._tcp" &&
            std::regex_search(txt, model, std::regex("\"model=([^\"]*)\"")) &&
            std::regex_search(model[1].str(), std::regex("mac", std::regex::icase))) {
            macs.insert(name);
        }
    }
    std::vector<std::pair<std::string, std::string>> hosts;
    for (const auto& [name, offered] : types) {
        const bool smb = offered.contains("_smb._tcp");
        const bool afp = offered.contains("_afpovertcp._tcp");
        if (!smb && !afp) {
            continue;
        }
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        hosts.emplace_back(key, name + "|" + name + (smb ? "._smb._tcp" : "._afpovertcp._tcp") + ".local|" +
                                    (afp || macs.contains(name) ? "mac" : "other"));
    }
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> expected;
    for (auto& [key, line] : hosts) {
        expected.push_back(line);
    }
    return expected;
}

int linesStarting(const std::string& text, const std::string& prefix)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.starts_with(prefix);
    }
    return count;
}

struct EventLog {
    std::mutex mutex;
    std::vector<DNSSDBrowser::Event> events;
    std::vector<std::map<std::string, std::string>> records;
    std::vector<std::int32_t> failures;

    template <typename T> std::vector<T> copy(const std::vector<T>& from)
    {
        std::lock_guard lock(mutex);
        return from;
    }
};

} // namespace

// The wrappers alone: a browse reports each instance with where it was seen and its loss; a resolve
// gives the TXT record's text pairs (a non-UTF-8 value dropped, an empty record an empty dictionary);
// one that finds nothing is ended as failed when its silence runs out; ended wrappers stay quiet.
TEST(DNSSD, BrowsesAndResolvesAgainstAvahi)
{
    LanPair lan;
    for (auto* side : {&lan.a, &lan.b}) {
        side->startSystemBus();
        side->startAvahi();
    }
    BusClient bus(lan.a.systemBusPath());
    SerialQueue queue("test.dnssd");
    Executor onQueue = [&](std::function<void()> work) { queue.async(std::move(work)); };
    EventLog log;

    auto browser = DNSSDBrowser::make(
        "_device-info._tcp",
        [&](const DNSSDBrowser::Event& event) {
            std::lock_guard lock(log.mutex);
            log.events.push_back(event);
        },
        onQueue, *bus.client);
    ASSERT_TRUE(queue.sync([&] { return browser->start(); }));
    auto& mac =
        lan.b.publish("Office Mac", "_device-info._tcp", 0, {"model=MacPro7,1", "bin=\xff\xfe", "flag"});
    auto& plain = lan.b.publish("Plain", "_device-info._tcp", 0);
    ASSERT_TRUE(waitUntil([&] { return log.copy(log.events).size() == 2; }));
    std::set<std::string> found;
    for (const auto& event : log.copy(log.events)) {
        EXPECT_EQ(event.kind, DNSSDBrowser::Event::Kind::found);
        EXPECT_GT(event.interface.index, 0) << "the veth's index";
        EXPECT_EQ(event.interface.protocol, 0) << "IPv4";
        found.insert(event.name);
    }
    EXPECT_EQ(found, (std::set<std::string>{"Office Mac", "Plain"}));
    const auto where = log.copy(log.events).front().interface;

    std::vector<std::shared_ptr<DNSSDResolver>> resolvers;
    for (const char* name : {"Office Mac", "Plain", "Nobody"}) {
        DNSSDResolver::Options options;
        options.interface = where;
        options.silenceLimit = std::chrono::milliseconds(500);
        options.failed = [&](std::int32_t code) {
            std::lock_guard lock(log.mutex);
            log.failures.push_back(code);
        };
        resolvers.push_back(DNSSDResolver::make(
            name, "_device-info._tcp",
            [&](const std::map<std::string, std::string>& pairs) {
                std::lock_guard lock(log.mutex);
                log.records.push_back(pairs);
            },
            onQueue, options, *bus.client));
        EXPECT_TRUE(queue.sync([&] { return resolvers.back()->start(); })) << name;
    }
    ASSERT_TRUE(
        waitUntil([&] { return log.copy(log.records).size() == 2 && log.copy(log.failures).size() == 1; }));
    auto records = log.copy(log.records);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records,
              (std::vector<std::map<std::string, std::string>>{{}, {{"flag", ""}, {"model", "MacPro7,1"}}}));
    EXPECT_EQ(log.copy(log.failures), std::vector<std::int32_t>{AVAHI_ERR_TIMEOUT});
    queue.sync([&] {
        for (auto& resolver : resolvers) {
            resolver->end();
            resolver->end();
            EXPECT_FALSE(resolver->isLive());
        }
    });

    // Withdrawn: lost on the interface where it was found.
    lan.b.stop(plain);
    ASSERT_TRUE(waitUntil([&] { return log.copy(log.events).size() == 3; }));
    EXPECT_EQ(log.copy(log.events).back(),
              (DNSSDBrowser::Event{DNSSDBrowser::Event::Kind::lost, "Plain", where, 0}));
    // After the end nothing more arrives, not even the loss of the other record.
    queue.sync([&] {
        browser->end();
        browser->end();
    });
    lan.b.stop(mac);
    ASSERT_TRUE(waitUntil([&] {
        return lan.a.run({"avahi-browse", "-pt", "_device-info._tcp"}).output.empty();
    }));
    queue.drain();
    EXPECT_EQ(log.copy(log.events).size(), 3u);
}

// A fixed list is published at once, changed or not, without duplicates and sorted; browsing never
// starts after it.
TEST(NetworkBrowserPeers, ASimulatedListStaysFixed)
{
    sorvel::testing::ScratchDir scratch;
    LanSide side(scratch.path(), "quiet");
    BusClient bus("/nonexistent/sorvel-test-bus");
    sorvel::testing::LogRecorder recorded;
    History history;
    auto browser = browserIn(side.pid(), bus);
    history.attach(*browser);
    const std::vector<NetworkHost> hosts{{"b", "B", NetworkHost::Kind::windows},
                                         {"a", "x", NetworkHost::Kind::mac},
                                         {"A2", "b", NetworkHost::Kind::other}};
    browser->simulate(hosts, LocalNetworkAccess::State::denied);
    browser->simulate(hosts, LocalNetworkAccess::State::denied);
    browser->start();
    browser->refresh();
    browser->drain();
    EXPECT_EQ(history.count(), 2u);
    EXPECT_FALSE(browser->isRunning());
    EXPECT_EQ(describe(browser->hosts()), (std::vector<std::string>{"a|x|mac", "A2|b|other"}));
    EXPECT_EQ(browser->access(), LocalNetworkAccess::State::denied);
    EXPECT_TRUE(recorded.withMessage("Network browsing started").empty());
}

// A probe that cannot be sent (no route to the multicast group) is logged with its errno, and the
// browser runs on without a probe window.
TEST(NetworkBrowserPeers, AProbeThatCannotBeSentIsLogged)
{
    sorvel::testing::ScratchDir scratch;
    LanSide side(scratch.path(), "unrouted");
    BusClient bus("/nonexistent/sorvel-test-bus");
    sorvel::testing::LogRecorder recorded;
    auto browser = browserIn(side.pid(), bus);
    browser->start();
    browser->drain();
    auto notSent = recorded.withMessage("WS-Discovery probe not sent");
    ASSERT_EQ(notSent.size(), 1u);
    EXPECT_EQ(notSent[0].params->at("errno"), std::to_string(ENETUNREACH));
    EXPECT_TRUE(browser->isRunning());
    EXPECT_EQ(recorded.withMessage("Network browser error").size(), 3u) << "no system bus";
}

// DNS-SD through the browser: the hosts, kinds and order that avahi-browse implies, a change that
// alters nothing notifies nothing, a withdrawn record takes its host away, and a daemon that is not
// running is an error that browsing survives: it begins when the daemon comes, and hosts go with it.
TEST(NetworkBrowserPeers, ListsWhatAvahiFinds)
{
    LanPair lan;
    lan.a.startSystemBus();
    lan.b.startSystemBus();
    for (std::size_t i = 1; i <= NetworkBrowser::maxResolvers + 4; ++i) {
        const auto name = "Mac " + std::to_string(10 + i);
        lan.b.addServiceFile(std::to_string(i) + ".service",
                             "<?xml version=\"1.0\" standalone='no'?><service-group><name>" + name +
                                 "</name><service><type>_smb._tcp</type><port>445</port></service>"
                                 "<service><type>_device-info._tcp</type><port>0</port>"
                                 "<txt-record>model=Macmini9,1</txt-record></service></service-group>");
    }
    lan.b.startAvahi();
    BusClient bus(lan.a.systemBusPath());
    sorvel::testing::LogRecorder recorded;
    History history;
    auto browser = browserIn(lan.a.pid(), bus);
    history.attach(*browser);
    browser->start();
    browser->drain();
    EXPECT_TRUE(browser->isRunning());
    // No daemon on side a yet: each browse reports it, and none is given up.
    auto errors = recorded.withMessage("Network browser error");
    ASSERT_EQ(errors.size(), 3u);
    std::set<std::string> types;
    for (const auto& error : errors) {
        EXPECT_EQ(error.category, "volumes");
        EXPECT_EQ(error.params->at("code"), std::to_string(AVAHI_ERR_NO_DAEMON));
        types.insert(error.params->at("type"));
    }
    EXPECT_EQ(types, (std::set<std::string>{"_smb._tcp", "_afpovertcp._tcp", "_device-info._tcp"}));
    EXPECT_EQ(recorded.withMessage("Network browsing started").size(), 1u);
    EXPECT_EQ(browser->access(), LocalNetworkAccess::State::unknown);

    lan.b.publish("Office Mac", "_smb._tcp", 445);
    lan.b.publish("Office Mac", "_device-info._tcp", 0, {"model=MacPro7,1"});
    lan.b.publish("Studio", "_afpovertcp._tcp", 548);
    lan.b.publish("alpha", "_smb._tcp", 445);
    lan.b.publish("alpha", "_afpovertcp._tcp", 548);
    auto& nas = lan.b.publish("zeta nas", "_smb._tcp", 445);
    lan.b.publish("Printer", "_device-info._tcp", 0, {"model=MacLaser"});
    lan.b.publish("Lab PC", "_smb._tcp", 445);
    lan.b.publish("Lab PC", "_device-info._tcp", 0, {"model=Linux"});
    auto& avahiA = lan.a.startAvahi();

    std::vector<std::string> expected{"alpha|alpha._smb._tcp.local|mac",
                                      "Lab PC|Lab PC._smb._tcp.local|other"};
    // More Macs than model lookups may run at once: the others wait their turn.
    for (std::size_t i = 1; i <= NetworkBrowser::maxResolvers + 4; ++i) {
        expected.push_back("Mac " + std::to_string(10 + i) + "|Mac " + std::to_string(10 + i) +
                           "._smb._tcp.local|mac");
    }
    expected.insert(expected.end(),
                    {"Office Mac|Office Mac._smb._tcp.local|mac", "Studio|Studio._afpovertcp._tcp.local|mac",
                     "zeta nas|zeta nas._smb._tcp.local|other"});
    ASSERT_TRUE(waitUntil([&] { return describe(browser->hosts()) == expected; }))
        << joined(describe(browser->hosts()));
    ASSERT_TRUE(waitUntil([&] { return expectedFromAvahiBrowse(lan.a) == expected; }))
        << joined(expectedFromAvahiBrowse(lan.a));
    EXPECT_EQ(browser->access(), LocalNetworkAccess::State::granted);
    EXPECT_EQ(history.all().back().hosts, browser->hosts());

    // Office Mac offering AFP as well changes nothing shown; the next computer does. The AFP browse
    // reports them in the order the daemon learnt them.
    const auto before = history.count();
    lan.b.publish("Office Mac", "_afpovertcp._tcp", 548);
    lan.b.publish("Zed", "_afpovertcp._tcp", 548);
    ASSERT_TRUE(waitUntil([&] { return browser->hosts().size() == expected.size() + 1; }));
    browser->drain();
    EXPECT_EQ(history.count(), before + 1);

    // A withdrawn record takes its computer away.
    lan.b.stop(nas);
    ASSERT_TRUE(waitUntil([&] { return browser->hosts().size() == expected.size(); }));
    for (const auto& host : browser->hosts()) {
        EXPECT_NE(host.name, "zeta nas");
    }

    // The daemon going away takes every computer with it; when it is back, so are they.
    lan.a.stop(avahiA);
    ASSERT_TRUE(waitUntil([&] { return browser->hosts().empty(); }));
    EXPECT_EQ(browser->access(), LocalNetworkAccess::State::unknown);
    EXPECT_NE(recorded.withMessage("Network browser error").back().params->at("code"),
              std::to_string(AVAHI_ERR_NO_DAEMON));
    lan.a.startAvahi();
    ASSERT_TRUE(waitUntil([&] { return browser->hosts().size() == expected.size(); }))
        << joined(describe(browser->hosts()));

    browser->stop();
    browser->drain();
    EXPECT_FALSE(browser->isRunning());
    EXPECT_TRUE(browser->hosts().empty());
    EXPECT_EQ(recorded.withMessage("Network browsing stopped").size(), 1u);
    browser.reset();
}

// WS-Discovery with wsdd as the device asked for its name: a scripted responder answers the probe as
// Windows does, with wsdd's metadata address; the computer is listed under its address, then under
// the name wsdd gives. A second probe keeps the name; refresh probes again only after 60 seconds.
TEST(NetworkBrowserPeers, NamesWindowsComputersThroughTheirMetadata)
{
    LanPair lan;
    for (const auto* address : {"10.231.0.3/24", "10.231.0.4/24"}) {
        sorvel::testing::mustRun(lan.b.inside({"ip", "addr", "add", address, "dev", "veth0"}));
    }
    const std::string uuid = "5e1c0d2a-7b8f-4c3e-9a41-2d6f0b8e7c15";
    lan.b.start({"wsdd", "-v", "-i", "veth0", "-n", "WINBOX", "-4", "-U", uuid}, "wsdd");
    ASSERT_TRUE(waitUntil([&] {
        return readWhole(lan.b.log("wsdd")).find("joined multicast group") != std::string::npos;
    })) << readWhole(lan.b.log("wsdd"));
    const std::string xaddr = "http://" + std::string(LanPair::addressB) + ":5357/" + uuid;
    lan.b.start({python, responder, "--log", lan.b.log("responses"), "--mode", "windows", "--multicast",
                 LanPair::addressB, "--xaddr", xaddr, "--endpoint", "urn:uuid:" + uuid, "--controls",
                 "10.231.0.3,10.231.0.4"},
                "responder");
    ASSERT_TRUE(
        waitUntil([&] { return readWhole(lan.b.log("responses")).find("listening") != std::string::npos; }));

    BusClient bus("/nonexistent/sorvel-test-bus");
    std::atomic<std::int64_t> seconds{1000};
    History history;
    auto browser = browserIn(lan.a.pid(), bus, [&](NetworkBrowser::Options& options) {
        options.now = [&] { return ContinuousClock::time_point(std::chrono::seconds(seconds.load())); };
    });
    history.attach(*browser);
    browser->start();
    auto named = [&](const std::string& host) {
        for (const auto& h : browser->hosts()) {
            if (h.host == host) {
                return h.name;
            }
        }
        return std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return named(LanPair::addressB) == "WINBOX"; }))
        << joined(describe(browser->hosts())) << readWhole(lan.b.log("wsdd"));
    ASSERT_TRUE(waitUntil([&] { return !named("10.231.0.3").empty(); }));
    EXPECT_EQ(browser->access(), LocalNetworkAccess::State::granted);
    // Listed under its address first, then renamed; windows either way.
    bool underAddress = false;
    for (const auto& change : history.all()) {
        for (const auto& host : change.hosts) {
            if (host.host == LanPair::addressB) {
                EXPECT_EQ(host.kind, NetworkHost::Kind::windows);
                underAddress = underAddress || host.name == LanPair::addressB;
            }
        }
    }
    EXPECT_TRUE(underAddress);
    const auto wsddText = readWhole(lan.b.log("wsdd"));
    EXPECT_NE(wsddText.find("\"POST /" + uuid + " HTTP/1.1\" 200"), std::string::npos) << wsddText;

    // 30 seconds on, refresh does nothing; 61 seconds on, it probes once more. The device answers
    // again, and keeps its name.
    seconds += 30;
    browser->refresh();
    browser->drain();
    seconds += 31;
    browser->refresh();
    ASSERT_TRUE(waitUntil([&] { return !named("10.231.0.4").empty(); }));
    const auto responses = readWhole(lan.b.log("responses"));
    EXPECT_EQ(linesStarting(responses, "probe"), 2);
    EXPECT_EQ(linesStarting(responses, "ttl 4"), 2) << responses;
    EXPECT_EQ(named(LanPair::addressB), "WINBOX");
    const auto all = history.all();
    auto renamed = std::find_if(all.begin(), all.end(), [](const NetworkBrowser::Published& change) {
        return std::any_of(change.hosts.begin(), change.hosts.end(),
                           [](const NetworkHost& host) { return host.name == "WINBOX"; });
    });
    for (auto change = renamed; change != all.end(); ++change) {
        for (const auto& host : change->hosts) {
            EXPECT_NE(host.name, LanPair::addressB) << "the name is kept";
        }
    }
    browser.reset();
}

// Answers from anyone on the network, on loopback in a namespace of the test's own: documents with a
// document type give nothing and fetch no entity, a datagram of 100 matches is one computer, and 1,100
// senders make 1,024 computers whose names are asked at most 8 at a time.
TEST(NetworkBrowserPeers, HostileAnswersAreBounded)
{
    sorvel::testing::ScratchDir scratch;
    LanSide side(scratch.path(), "lo");
    auto folder = side.folder();
    side.start({python, responder, "--log", side.log("responses"), "--mode", "laughs,entity,many-matches",
                "--udp-port-file", folder + "/udp", "--http-port-file", folder + "/http", "--controls",
                "127.0.0.2,127.0.0.3,127.0.0.4"},
               "responder");
    ASSERT_TRUE(waitUntil([&] { return ::access((folder + "/udp").c_str(), F_OK) == 0; }))
        << readWhole(side.log("responder"));
    BusClient bus("/nonexistent/sorvel-test-bus");
    std::atomic<std::int64_t> seconds{1000};
    auto browser = browserIn(side.pid(), bus, [&](NetworkBrowser::Options& options) {
        options.now = [&] { return ContinuousClock::time_point(std::chrono::seconds(seconds.load())); };
        options.probeAddress = "127.0.0.1";
        options.probePort = std::uint16_t(std::stoi(readWhole(folder + "/udp")));
    });
    auto hosts = [&] { return describe(browser->hosts()); };
    browser->start();
    ASSERT_TRUE(waitUntil([&] { return hosts() == std::vector<std::string>{"CONTROL1|127.0.0.2|windows"}; }))
        << joined(hosts());
    seconds += 61;
    browser->refresh();
    // No computer from the documents with a type.
    ASSERT_TRUE(waitUntil([&] {
        return hosts() ==
               std::vector<std::string>{"CONTROL1|127.0.0.2|windows", "CONTROL2|127.0.0.3|windows"};
    })) << joined(hosts());
    seconds += 61;
    browser->refresh();
    ASSERT_TRUE(waitUntil([&] { return hosts().size() == 4 && hosts()[3] == "M0|127.0.0.1|windows"; }))
        << joined(hosts());
    const auto responses = readWhole(side.log("responses"));
    EXPECT_EQ(responses.find("request /entity"), std::string::npos) << "no entity is fetched";
    EXPECT_EQ(linesStarting(responses, "request /name/M"), 1) << "one request, from one computer";
    browser.reset();

    // 1,100 senders.
    side.start({python, responder, "--log", side.log("senders"), "--mode", "many-senders", "--udp-port-file",
                folder + "/udp2", "--http-port-file", folder + "/http2"},
               "senders");
    ASSERT_TRUE(waitUntil([&] { return ::access((folder + "/udp2").c_str(), F_OK) == 0; }));
    browser = browserIn(side.pid(), bus, [&](NetworkBrowser::Options& options) {
        options.probeAddress = "127.0.0.1";
        options.probePort = std::uint16_t(std::stoi(readWhole(folder + "/udp2")));
    });
    browser->start();
    auto allNamed = [&] {
        auto listed = browser->hosts();
        return listed.size() == NetworkBrowser::maxNames &&
               std::all_of(listed.begin(), listed.end(),
                           [](const NetworkHost& host) { return host.name.starts_with("HOST"); });
    };
    ASSERT_TRUE(waitUntil(allNamed, std::chrono::seconds(60))) << browser->hosts().size();
    const auto senders = readWhole(side.log("senders"));
    std::istringstream lines(senders);
    int peak = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("concurrent ")) {
            peak = std::max(peak, std::stoi(line.substr(11)));
        }
    }
    EXPECT_EQ(linesStarting(senders, "request "), int(NetworkBrowser::maxNames));
    EXPECT_LE(peak, int(NetworkBrowser::maxFetches));
    EXPECT_GT(peak, 1) << "the requests overlap";
    browser.reset();
}

// The metadata request: the reply's body over http; nothing from a reply over the cap, a server that
// never answers, a file URL, an https server whose certificate nobody vouches for; a redirect is not
// followed and the environment's proxy is not used.
TEST(NetworkBrowserPeers, MetadataRequestsAreBounded)
{
    sorvel::testing::ScratchDir scratch;
    LanSide side(scratch.path(), "http");
    auto folder = side.folder();
    side.start({python, responder, "--log", side.log("responses"), "--udp-port-file", folder + "/udp",
                "--http-port-file", folder + "/http"},
               "responder");
    ASSERT_TRUE(waitUntil([&] { return ::access((folder + "/http").c_str(), F_OK) == 0; }));
    const std::string base = "http://127.0.0.1:" + std::to_string(std::stoi(readWhole(folder + "/http")));
    sorvel::testing::mustRun({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                              folder + "/key.pem", "-out", folder + "/cert.pem", "-subj", "/CN=127.0.0.1",
                              "-days", "1"});
    side.start({"openssl", "s_server", "-accept", "127.0.0.1:8443", "-cert", folder + "/cert.pem", "-key",
                folder + "/key.pem", "-www"},
               "tls");
    ASSERT_TRUE(waitUntil([&] { return readWhole(side.log("tls")).find("ACCEPT") != std::string::npos; }));
    EnteredNetwork inside(side.pid());

    const Bytes body = WSDiscovery::metadataRequest(base + "/name/X", std::nullopt, "urn:uuid:x");
    const auto ua = NetworkBrowser::userAgent();
    const auto limit = WSDiscovery::maxMetadataBytes;
    auto named = MetadataFetch::post(base + "/name/FETCHED", body, ua, std::chrono::seconds(4), limit);
    ASSERT_TRUE(named);
    EXPECT_EQ(WSDiscovery::parseComputerName(*named), "FETCHED");
    EXPECT_EQ(MetadataFetch::post(base + "/big", body, ua, std::chrono::seconds(4), limit), std::nullopt);
    EXPECT_EQ(MetadataFetch::post(base + "/silent", body, ua, std::chrono::milliseconds(500), limit),
              std::nullopt);
    EXPECT_EQ(MetadataFetch::post("file:///etc/hostname", body, ua, std::chrono::seconds(4), limit),
              std::nullopt);
    EXPECT_EQ(MetadataFetch::post("https://127.0.0.1:8443/", body, ua, std::chrono::seconds(4), limit),
              std::nullopt);
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    auto moved = MetadataFetch::post(base + "/moved", body, ua, std::chrono::seconds(4), limit);
    ::unsetenv("http_proxy");
    ::unsetenv("ALL_PROXY");
    ASSERT_TRUE(moved) << "straight to the server, past the proxy";
    EXPECT_EQ(WSDiscovery::parseComputerName(*moved), std::nullopt);
    const auto responses = readWhole(side.log("responses"));
    EXPECT_EQ(responses.find("MOVED"), std::string::npos) << "the redirect is not followed";
    EXPECT_TRUE(ua.starts_with("Sorvel/") && ua.size() > 7) << ua;
    EXPECT_NE(responses.find("agent " + ua + "\n"), std::string::npos) << responses;
    EXPECT_NE(responses.find("type application/soap+xml\n"), std::string::npos) << responses;
}
