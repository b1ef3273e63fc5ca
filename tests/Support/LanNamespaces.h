// A local network of the test's own for the discovery tests: sides in network and mount namespaces of
// their own (tests/peers/lan_holder.sh), joined by a veth pair, each with its own system bus
// (tests/peers/system_bus.conf) and Avahi daemon when a test asks. Nothing reaches the machine's own
// network, and the test's thread joins a side's network with EnteredNetwork, so that the sockets and
// threads it makes (a browser's queue and its probe socket) belong there. Needs root, as CI runs the
// tests.
#pragma once

#include <sched.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls a condition every 20 ms until it holds or the time runs out.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline void mustRun(const std::vector<std::string>& argv)
{
    auto result = runTool(argv);
    if (result.status != 0) {
        std::string line;
        for (const auto& a : argv) {
            line += a + " ";
        }
        throw std::runtime_error("failed: " + line + "\n" + result.output);
    }
}

// One side: its namespaces, and the peers started inside them, ended before the holder.
class LanSide {
public:
    LanSide(const std::string& folder, std::string name)
        : folder_(folder + "/" + name), name_(std::move(name))
    {
        mustRun({"mkdir", "-p", folder_});
        holder_ = std::make_unique<PeerProcess>(
            std::vector<std::string>{"unshare", "--net", "--mount", "--propagation", "private", "/bin/sh",
                                     SORVEL_PEERS_DIR "/lan_holder.sh", folder_},
            folder_ + "/holder.log");
        if (!waitUntil([&] { return ::access((folder_ + "/ready").c_str(), F_OK) == 0; })) {
            throw std::runtime_error("the namespace holder did not start: " +
                                     readWhole(folder_ + "/holder.log"));
        }
    }
    ~LanSide()
    {
        // The peers first: the namespaces go with the last process in them.
        while (!peers_.empty()) {
            peers_.pop_back();
        }
    }
    LanSide(const LanSide&) = delete;
    LanSide& operator=(const LanSide&) = delete;

    pid_t pid() const { return holder_->pid(); }
    const std::string& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    std::string log(const std::string& peer) const { return folder_ + "/" + peer + ".log"; }

    // A command inside the side's network and mount namespaces.
    std::vector<std::string> inside(const std::vector<std::string>& argv) const
    {
        std::vector<std::string> full{"nsenter", "-t", std::to_string(pid()), "-n", "-m"};
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    }
    ToolResult run(const std::vector<std::string>& argv) const
    {
        return runTool(inside(argv), {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket"}});
    }

    // A peer inside the side, its output in folder/<logName>.log; ended by stop() or with the side.
    PeerProcess& start(const std::vector<std::string>& argv, const std::string& logName)
    {
        // The side's own bus, whichever bus the test's clients were pointed at.
        peers_.push_back(std::make_unique<PeerProcess>(
            inside(argv), log(logName),
            std::map<std::string, std::string>{
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket"}}));
        return *peers_.back();
    }
    void stop(PeerProcess& peer)
    {
        for (auto it = peers_.begin(); it != peers_.end(); ++it) {
            if (it->get() == &peer) {
                peers_.erase(it);
                return;
            }
        }
    }

    // The socket of the side's system bus as the test's own clients reach it.
    std::string systemBusPath() const
    {
        return "/proc/" + std::to_string(pid()) + "/root/run/dbus/system_bus_socket";
    }

    void startSystemBus()
    {
        start({"dbus-daemon", "--config-file=" SORVEL_PEERS_DIR "/system_bus.conf", "--nofork", "--nopidfile"},
              "dbus");
        if (!waitUntil([&] { return ::access(systemBusPath().c_str(), F_OK) == 0; })) {
            throw std::runtime_error("no system bus: " + readWhole(log("dbus")));
        }
    }

    // An Avahi daemon on the side's veth, IPv4 only; returns when it has taken its host name.
    PeerProcess& startAvahi()
    {
        writeFile(folder_ + "/avahi-daemon.conf",
                  "[server]\nhost-name=sorvel-" + name_ +
                      "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=veth0\n"
                      "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                      "[wide-area]\nenable-wide-area=no\n"
                      "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        const auto before = readWhole(log("avahi")).size();
        auto& daemon = start({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f",
                              folder_ + "/avahi-daemon.conf"},
                             "avahi");
        if (!waitUntil([&] {
                return readWhole(log("avahi")).find("Server startup complete", before) != std::string::npos;
            })) {
            throw std::runtime_error("avahi-daemon did not start: " + readWhole(log("avahi")));
        }
        return daemon;
    }

    // A service file the side's Avahi daemon publishes when it starts (many services, no process each).
    void addServiceFile(const std::string& fileName, const std::string& xml) const
    {
        writeFile("/proc/" + std::to_string(pid()) + "/root/etc/avahi/services/" + fileName, xml);
    }

    // `avahi-publish -s NAME TYPE PORT TXT…`, returned once the daemon has established it.
    PeerProcess& publish(const std::string& instance, const std::string& type, int port,
                         const std::vector<std::string>& txt = {})
    {
        std::vector<std::string> argv{"avahi-publish", "-s", instance, type, std::to_string(port)};
        argv.insert(argv.end(), txt.begin(), txt.end());
        const std::string logName = "publish-" + std::to_string(++published_);
        auto& peer = start(argv, logName);
        if (!waitUntil([&] { return readWhole(log(logName)).find("Established") != std::string::npos; })) {
            throw std::runtime_error("avahi-publish failed: " + readWhole(log(logName)) +
                                     readWhole(log("avahi")));
        }
        return peer;
    }

private:
    std::string folder_;
    std::string name_;
    std::unique_ptr<PeerProcess> holder_;
    std::vector<std::unique_ptr<PeerProcess>> peers_;
    int published_ = 0;
};

// Two sides joined by a veth pair: "a" at 10.231.0.1, "b" at 10.231.0.2, both on "veth0" with the
// multicast route through it.
class LanPair {
public:
    static constexpr const char* addressA = "10.231.0.1";
    static constexpr const char* addressB = "10.231.0.2";

    LanPair() : a(scratch.path(), "a"), b(scratch.path(), "b")
    {
        // Unique names in the machine's own namespace, where the pair is made before it moves.
        const std::string ends[2] = {"sva" + std::to_string(a.pid()), "svb" + std::to_string(a.pid())};
        mustRun({"ip", "link", "add", ends[0], "type", "veth", "peer", "name", ends[1]});
        const LanSide* sides[2] = {&a, &b};
        const char* addresses[2] = {addressA, addressB};
        for (int i = 0; i < 2; ++i) {
            mustRun({"ip", "link", "set", ends[i], "netns", std::to_string(sides[i]->pid())});
            for (const auto& step : std::vector<std::vector<std::string>>{
                     {"ip", "link", "set", ends[i], "name", "veth0"},
                     {"ip", "addr", "add", std::string(addresses[i]) + "/24", "dev", "veth0"},
                     {"ip", "link", "set", "veth0", "up"},
                     {"ip", "route", "add", "224.0.0.0/4", "dev", "veth0"}}) {
                mustRun(sides[i]->inside(step));
            }
        }
        for (const auto* side : sides) {
            if (!waitUntil([&] {
                    return side->run({"ip", "-o", "link", "show", "veth0"}).output.find("LOWER_UP") !=
                           std::string::npos;
                })) {
                throw std::runtime_error("the veth pair did not come up");
            }
        }
    }

    ScratchDir scratch;
    LanSide a;
    LanSide b;
};

// The calling thread in a side's network namespace until the scope ends. Threads it starts meanwhile
// stay there for good.
class EnteredNetwork {
public:
    explicit EnteredNetwork(pid_t pid) : previous_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        const int target = ::open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) {
            ::close(target);
        }
        if (previous_ < 0 || !entered) {
            throw std::runtime_error("cannot enter the network namespace");
        }
    }
    ~EnteredNetwork()
    {
        ::setns(previous_, CLONE_NEWNET);
        ::close(previous_);
    }
    EnteredNetwork(const EnteredNetwork&) = delete;
    EnteredNetwork& operator=(const EnteredNetwork&) = delete;

private:
    int previous_;
};

} // namespace sorvel::testing
