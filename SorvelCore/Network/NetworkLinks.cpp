// Linux has no per-connection interface record either: the connection's local address names the
// interface that holds it. The TCP table's addresses are the kernel's 32-bit words in host order.
#include "SorvelCore/Network/NetworkLinks.h"

// glibc's net/if.h before the kernel's headers, which then leave out what it declares.
#include <net/if.h>
#include <net/if_arp.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include "SorvelBase/Concurrency/ThreadStart.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

namespace NetworkLinks {

// A value outside the enumeration also ends as "other".
std::string_view rawValue(LinkKind kind)
{
    switch (kind) {
    case LinkKind::wired:
        return "wired";
    case LinkKind::wifi:
        return "wifi";
    case LinkKind::other:
        break;
    }
    return "other";
}

std::string MountStatus::text() const
{
    switch (kind) {
    case Case::wifiWhileWiredAvailable:
        return "wifiWhileWiredAvailable(wiredInterface: \"" + wiredInterface + "\")";
    case Case::ok:
        return "ok";
    case Case::unknown:
        break;
    }
    return "unknown";
}

namespace {

// Takes dotted IPv4 text only, so a host name or an IPv6 address gives none. The result stays in
// network byte order.
std::optional<in_addr> ipv4(const std::string& text)
{
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return address;
}

bool isLinkLocal(in_addr address)
{
    return (ntohl(address.s_addr) & 0xffff0000U) == 0xa9fe0000U;
}

} // namespace

// Works in two steps: it finds the interfaces that carry established connections to the server,
// then looks for a wired interface on the server's own subnet when one of them is Wi-Fi. Addresses
// are compared as text, so server must be in the same numeric form as the connection table. A host
// name matches nothing and gives unknown.
MountStatus status(const std::string& server, std::uint16_t port, const std::vector<Connection>& connections,
                   const std::vector<InterfaceAddress>& addresses, const std::map<std::string, LinkKind>& kinds)
{
    std::vector<const InterfaceAddress*> found;
    for (const auto& connection : connections) {
        if (connection.foreign != server || connection.foreignPort != port || connection.state != "ESTABLISHED") {
            continue;
        }
        // The connection's local address leads to its interface; the first holder of the address
        // is taken. Since the address list is IPv4 only, a connection with an IPv6 local address
        // finds no interface.
        for (const auto& address : addresses) {
            if (address.address == connection.local) {
                found.push_back(&address);
                break;
            }
        }
    }
    // Without an interface there is no ground for a verdict, which differs from ok, where the
    // interface was found.
    if (found.empty()) {
        return MountStatus::unknown();
    }
    // The first Wi-Fi entry settles the result, as each path below returns. Entries of another or
    // unlisted kind are passed over.
    for (const auto* entry : found) {
        auto kind = kinds.find(entry->name);
        if (kind == kinds.end() || kind->second != LinkKind::wifi) {
            continue;
        }
        auto serverAddress = ipv4(server);
        if (!serverAddress) {
            return MountStatus::ok();
        }
        // Looks for a wired interface whose subnet holds the server. Being wired is not enough,
        // because the cable may lead to a different network.
        for (const auto& wired : addresses) {
            auto wiredKind = kinds.find(wired.name);
            if (wiredKind == kinds.end() || wiredKind->second != LinkKind::wired || !wired.netmask) {
                continue;
            }
            auto address = ipv4(wired.address);
            auto mask = ipv4(*wired.netmask);
            // A self-assigned address does not show that the wired link reaches a real network, so
            // it is no alternative to Wi-Fi.
            if (!address || !mask || isLinkLocal(*address)) {
                continue;
            }
            if ((address->s_addr & mask->s_addr) == (serverAddress->s_addr & mask->s_addr)) {
                return MountStatus::wifiWhileWiredAvailable(wired.name);
            }
        }
        return MountStatus::ok();
    }
    return MountStatus::ok();
}

// Both 3 and 12 give SYN_RECEIVED, so a name does not always lead back to one number. A value
// without a name, such as 13, comes out as "13".
std::string stateName(int state)
{
    // The kernel's numbering (include/net/tcp_states.h), written with the names users know.
    static const std::map<int, const char*> names{
        {1, "ESTABLISHED"}, {2, "SYN_SENT"},   {3, "SYN_RECEIVED"}, {4, "FIN_WAIT_1"},
        {5, "FIN_WAIT_2"},  {6, "TIME_WAIT"},  {7, "CLOSED"},       {8, "CLOSE_WAIT"},
        {9, "LAST_ACK"},    {10, "LISTEN"},    {11, "CLOSING"},     {12, "SYN_RECEIVED"},
    };
    auto name = names.find(state);
    return name != names.end() ? name->second : std::to_string(state);
}

namespace {

// The whole text must be hexadecimal and fit 32 bits: empty text, a trailing character or a ninth
// significant digit gives none.
std::optional<std::uint32_t> hexWord(std::string_view text)
{
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6), as the kernel prints them.
std::optional<std::pair<std::string, std::uint16_t>> endpoint(std::string_view field)
{
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view hex = field.substr(0, colon);
    auto port = hexWord(field.substr(colon + 1));
    // Eight digits are one word (IPv4) and 32 are four words (IPv6). The port is hexadecimal as
    // well, so "01BD" is 445.
    if (!port || *port > 0xffff || (hex.size() != 8 && hex.size() != 32)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t word = 0; word < hex.size() / 8; ++word) {
        auto value = hexWord(hex.substr(word * 8, 8));
        if (!value) {
            return std::nullopt;
        }
        // Each word is the in-memory 32-bit value printed in host (little-endian) order.
        for (int i = 0; i < 4; ++i) {
            // Takes the lowest byte first, which restores the network order inet_ntop expects:
            // "0100007F" is 0x0100007F and gives the bytes 7F 00 00 01, thus 127.0.0.1.
            bytes[word * 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*value >> (8 * i));
        }
    }
    char text[INET6_ADDRSTRLEN] = {};
    // A mapped address is ten zero bytes, two 0xff bytes and then the IPv4 address. Writing it as
    // plain IPv4 lets a connection from the tcp6 table match the IPv4 texts of the server and the
    // interfaces.
    const bool mapped = hex.size() == 32 && std::all_of(bytes.begin(), bytes.begin() + 10, [](auto b) { return b == 0; }) &&
                        bytes[10] == 0xff && bytes[11] == 0xff;
    if (hex.size() == 8 || mapped) {
        const std::uint8_t* v4 = hex.size() == 8 ? bytes.data() : bytes.data() + 12;
        if (::inet_ntop(AF_INET, v4, text, sizeof text) == nullptr) {
            return std::nullopt;
        }
    } else if (::inet_ntop(AF_INET6, bytes.data(), text, sizeof text) == nullptr) {
        return std::nullopt;
    }
    return std::make_pair(std::string(text), static_cast<std::uint16_t>(*port));
}

// Reads in chunks until the end, because files under /proc do not report their size. The limit is
// checked between chunks, so the text can pass it by less than one buffer. A file that cannot be
// opened gives an empty text.
std::string readFile(const std::string& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[65536];
    while (in && text.size() < limit) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and fails the stream, but gcount still tells how
        // many bytes it delivered.
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

} // namespace

std::vector<Connection> parseConnections(std::string_view table)
{
    std::vector<Connection> connections;
    std::size_t start = 0;
    bool header = true;
    while (start < table.size()) {
        auto end = table.find('\n', start);
        if (end == std::string_view::npos) {
            end = table.size();
        }
        const std::string_view line = table.substr(start, end - start);
        start = end + 1;
        // The table's first line holds the column titles.
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields{std::string(line)};
        std::string slot, local, remote, state;
        // Only the first four columns are needed: slot, local endpoint, remote endpoint and state.
        // The rest of the line is ignored.
        if (!(fields >> slot >> local >> remote >> state)) {
            continue;
        }
        auto localEnd = endpoint(local);
        auto remoteEnd = endpoint(remote);
        // The state column is hexadecimal: "0A" is 10, which stateName turns into LISTEN.
        auto stateValue = hexWord(state);
        if (!localEnd || !remoteEnd || !stateValue) {
            continue;
        }
        connections.push_back({localEnd->first, remoteEnd->first, remoteEnd->second,
                               stateName(static_cast<int>(*stateValue))});
    }
    return connections;
}

std::vector<Connection> currentConnections(const Sources& sources)
{
    // A busy server lists many thousands of sockets; a table past this is read no further.
    constexpr std::size_t limit = 64 * 1024 * 1024;
    auto connections = parseConnections(readFile(sources.procNet + "/tcp", limit));
    auto six = parseConnections(readFile(sources.procNet + "/tcp6", limit));
    connections.insert(connections.end(), six.begin(), six.end());
    return connections;
}

std::vector<InterfaceAddress> currentAddresses()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read. An interface with several IPv4 addresses gives one entry for each.
        if ((entry->ifa_flags & IFF_UP) == 0 || entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        // Writes the address as digits without a name lookup; a failure gives an empty text, which
        // ipv4 later rejects.
        auto text = [](const sockaddr* address) {
            char host[NI_MAXHOST] = {};
            if (::getnameinfo(address, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
                return std::string();
            }
            return std::string(host);
        };
        InterfaceAddress address{entry->ifa_name, text(entry->ifa_addr), std::nullopt};
        if (entry->ifa_netmask != nullptr) {
            address.netmask = text(entry->ifa_netmask);
        }
        addresses.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return addresses;
}

namespace {

std::optional<std::string> lookedUp(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Leaves out address families for which this machine has no address configured.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> chosen;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
            continue;
        }
        // The TCP table compares IPv4 texts; an IPv6 address serves only without one.
        if (at->ai_family == AF_INET) {
            chosen = text;
            break;
        }
        if (!chosen) {
            chosen = text;
        }
    }
    ::freeaddrinfo(found);
    return chosen;
}

} // namespace

// Tries the cheapest way first: a numeric host is returned unchanged, then a service name is
// resolved, and only then is a name looked up. The last two can keep the caller waiting.
std::optional<std::string> serverIPAddress(const std::string& mountPath)
{
    auto mount = SMBMountInfo::detect(mountPath);
    if (!mount || mount->host.empty()) {
        return std::nullopt;
    }
    const std::string& host = mount->host;
    // A colon cannot occur in a DNS host name, so a host with one is taken as an IPv6 address.
    if (ipv4(host) || host.find(':') != std::string::npos) {
        return host;
    }
    if (auto service = SMBMountInfo::bonjourServiceIn(host)) {
        return SMB2NWTransport::resolve(*service);
    }
    return lookedUp(host);
}

std::map<std::string, MountStatus> mountStatuses(const std::vector<std::string>& paths,
                                                 const std::map<std::string, LinkKind>& kinds, const Sources& sources)
{
    std::vector<std::pair<std::string, SMBMountInfo>> smb;
    for (const auto& path : paths) {
        if (auto mount = SMBMountInfo::detect(path)) {
            smb.emplace_back(path, *mount);
        }
    }
    auto has = [&](LinkKind wanted) {
        return std::any_of(kinds.begin(), kinds.end(), [&](const auto& entry) { return entry.second == wanted; });
    };
    std::map<std::string, MountStatus> statuses;
    // With only one kind of link there is nothing to switch to, so the tables are not read and no
    // name is looked up. This way out also lists paths that are not SMB mounts, while the full way
    // below lists SMB mounts only.
    if (smb.empty() || !has(LinkKind::wired) || !has(LinkKind::wifi)) {
        for (const auto& path : paths) {
            statuses[path] = MountStatus::ok();
        }
        return statuses;
    }
    const auto connections = currentConnections(sources);
    // Processing goes on after the warning: with no connections, status gives unknown for each
    // mount.
    if (connections.empty()) {
        Log::warning(LogCategory::volumes, "TCP table not readable: network links unknown",
                     LogParams{{"path", sources.procNet + "/tcp"}});
    }
    // Connections and addresses are read once and shared by all mounts, so their statuses rest on
    // the same snapshot.
    const auto addresses = currentAddresses();
    for (const auto& [path, mount] : smb) {
        // If no address is found, the host itself is used. A host name equals no numeric address
        // in the table, so the status becomes unknown.
        const std::string server = serverIPAddress(path).value_or(mount.host);
        statuses[path] = status(server, mount.port, connections, addresses, kinds);
    }
    return statuses;
}

// ---- Interface kinds over rtnetlink

namespace {

// Follows symbolic links, which many sysfs entries are. Any failure of stat counts as absent.
bool exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Wi-Fi is tested first because wireless interfaces usually report the Ethernet type and have a
// device behind them too, and would otherwise pass as wired.
LinkKind kindOf(const std::string& name, unsigned short type, const Sources& sources)
{
    const std::string folder = sources.sys + "/class/net/" + name;
    if (exists(folder + "/wireless") || exists(folder + "/phy80211")) {
        return LinkKind::wifi;
    }
    // A physical Ethernet port has a device behind it; bridges, veths and tunnels have none.
    if (type == ARPHRD_ETHER && exists(folder + "/device")) {
        return LinkKind::wired;
    }
    return LinkKind::other;
}

} // namespace

// Owns one rtnetlink socket and closes it on destruction. Construction does not throw on failure
// but leaves the descriptor at -1, so users test fd() before using it.
class NetlinkSocket {
public:
    explicit NetlinkSocket(unsigned groups)
    {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) {
            return;
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        // A bit mask of the multicast groups to listen to; 0 subscribes to none and leaves a
        // socket for requests and their replies.
        address.nl_groups = groups;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NetlinkSocket()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Asks the kernel for a dump of all links and reads reply messages until the closing one. A failed
// send, a receive error or two seconds of silence ends the reading early, and the result then
// holds what was gathered up to that point.
std::map<std::string, LinkKind> interfaceKinds(const Sources& sources)
{
    std::map<std::string, LinkKind> kinds;
    NetlinkSocket socket(0);
    if (socket.fd() < 0) {
        return kinds;
    }
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    // The length covers the header and the ifinfomsg behind it, and send passes exactly that many
    // bytes.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    if (::send(socket.fd(), &request, request.header.nlmsg_len, 0) < 0) {
        return kinds;
    }
    std::vector<char> buffer(32768);
    for (;;) {
        // The two seconds apply to each wait, not to the whole dump.
        pollfd ready{socket.fd(), POLLIN, 0};
        if (::poll(&ready, 1, 2000) <= 0) {
            return kinds;
        }
        const auto n = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            return kinds;
        }
        // One receive can hold several messages. NLMSG_NEXT lowers length as it moves on, and
        // NLMSG_OK stops at the first message that no longer fits.
        auto length = static_cast<unsigned>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            // The dump may span several receives, so only these message types end it, not the end
            // of a buffer.
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                return kinds;
            }
            if (header->nlmsg_type != RTM_NEWLINK) {
                continue;
            }
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
            // Available: up, with a carrier (loopback has one too). IFF_LOWER_UP is the kernel's, which
            // glibc's net/if.h leaves out.
            constexpr unsigned lowerUp = 1U << 16;
            if ((info->ifi_flags & IFF_UP) == 0 || (info->ifi_flags & lowerUp) == 0) {
                continue;
            }
            std::string name;
            auto attributeLength = IFLA_PAYLOAD(header);
            // The name is not in the fixed part of the message but in one of the attributes behind
            // it.
            for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, attributeLength);
                 attribute = RTA_NEXT(attribute, attributeLength)) {
                if (attribute->rta_type == IFLA_IFNAME) {
                    // The payload normally includes the closing zero byte. strnlen leaves it out
                    // and also stays inside the payload when there is none.
                    name.assign(static_cast<const char*>(RTA_DATA(attribute)),
                                strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
                }
            }
            if (!name.empty()) {
                kinds[name] = kindOf(name, info->ifi_type, sources);
            }
        }
    }
}

// Runs a temporary monitor and waits for its first report. A monitor does not report an empty map
// at the start, so without an available interface the full timeout passes and the result is empty.
std::map<std::string, LinkKind> currentKinds(std::chrono::milliseconds timeout, const Sources& sources)
{
    // These three are used by the callback on the monitor's thread. They are declared before the
    // monitor so that they outlive it.
    std::mutex lock;
    std::condition_variable reported;
    std::optional<std::map<std::string, LinkKind>> first;
    NetworkLinkMonitor monitor(
        [&](const NetworkLinkMonitor::Kinds& kinds) {
            std::lock_guard guard(lock);
            if (!first) {
                first = kinds;
            }
            reported.notify_all();
        },
        sources);
    monitor.start();
    std::map<std::string, LinkKind> result;
    {
        std::unique_lock guard(lock);
        // The predicate covers a report that arrives before the wait begins, as well as spurious
        // wakeups.
        reported.wait_for(guard, timeout, [&] { return first.has_value(); });
        if (first) {
            result = *first;
        }
    }
    // Must come after the lock is released: stop joins the thread, whose callback may be waiting
    // for that lock. The join also lets a read in progress finish, so the call can take longer
    // than the timeout.
    monitor.stop();
    return result;
}

} // namespace NetworkLinks

// ---- The monitor

struct NetworkLinkMonitor::Runner {
    // Shared by the monitor and its thread through a shared_ptr, so the flag and the wake
    // descriptor last until both have let go.
    std::atomic<bool> stopping{false};
    // An eventfd keeps its count until it is read, and the thread never reads it. A wake written
    // before the thread reaches poll is therefore not lost.
    int wake = ::eventfd(0, EFD_CLOEXEC);
    std::thread thread;
    ~Runner()
    {
        if (wake >= 0) {
            ::close(wake);
        }
    }
};

NetworkLinkMonitor::NetworkLinkMonitor(std::function<void(const Kinds&)> onChange, NetworkLinks::Sources sources)
    : onChange_(std::move(onChange)), sources_(std::move(sources))
{
}

NetworkLinkMonitor::~NetworkLinkMonitor()
{
    // The thread uses this object through a plain pointer, so it has to be stopped before the
    // members go.
    stop();
}

void NetworkLinkMonitor::start()
{
    // Held until the thread is stored in the runner, so a concurrent stop cannot find a runner
    // whose thread is still unset. The first update also waits for this lock, so no report comes
    // before the thread is stored.
    std::lock_guard guard(lock_);
    if (runner_) {
        return;
    }
    auto runner = std::make_shared<Runner>();
    runner_ = runner;
    runner->thread = startThread([this, runner] {
        ::pthread_setname_np(::pthread_self(), "network-links");
        // Subscribes before the first read below, so a change that happens during that read is
        // queued and leads to another update.
        NetworkLinks::NetlinkSocket events(RTMGRP_LINK | RTMGRP_IPV4_IFADDR);
        // The first report comes at once, as a path monitor's does.
        if (!runner->stopping) {
            update();
        }
        std::vector<pollfd> fds{{runner->wake, POLLIN, 0}, {events.fd(), POLLIN, 0}};
        char buffer[16384];
        while (!runner->stopping) {
            // Waits without a time limit for an event or for the wake from stop. If the event
            // socket could not be opened, only the wake is watched and the first report is the
            // only one. An interrupted wait goes round again.
            if (::poll(fds.data(), fds[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
                return;
            }
            if (runner->stopping) {
                return;
            }
            if (fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0) {
                // Empties the queue without looking at the messages, because update reads the
                // whole state anew. A burst of ten queued events thus costs one update.
                while (::recv(events.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
                update();
            }
        }
    });
}

void NetworkLinkMonitor::update()
{
    // Read before taking the lock, since the kernel's answer may take seconds and kinds() should
    // not wait for it.
    auto kinds = NetworkLinks::interfaceKinds(sources_);
    {
        std::lock_guard guard(lock_);
        // The monitor may have been stopped during the read. Equal maps are dropped because
        // address events often leave the kinds as they were; an empty first map equals the initial
        // one and is not reported either.
        if (!runner_ || runner_->stopping || kinds == kindsByName_) {
            return;
        }
        kindsByName_ = kinds;
    }
    if (onChange_) {
        // Called without the lock, so the callback may itself call kinds() or stop(). A report
        // already past the check above can still run while another thread is in stop, but stop
        // joins before it returns.
        onChange_(kinds);
    }
}

void NetworkLinkMonitor::stop()
{
    std::shared_ptr<Runner> runner;
    {
        std::lock_guard guard(lock_);
        // Taking the runner out under the lock makes one caller responsible for ending the thread.
        // A second stop finds none and returns at once, without waiting for the first.
        runner = std::move(runner_);
        runner_.reset();
        // With the map empty, the next start reports the kinds again even if they have not
        // changed.
        kindsByName_.clear();
    }
    if (!runner) {
        return;
    }
    // Set before the write, so the woken thread sees it and leaves its loop.
    runner->stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(runner->wake, &one, sizeof one);
    if (runner->thread.joinable()) {
        // A stop called from the callback runs on the monitor's own thread, which cannot join
        // itself. It is detached instead and ends once the callback returns; its own hold on the
        // runner keeps the flag valid until then.
        if (runner->thread.get_id() == std::this_thread::get_id()) {
            runner->thread.detach();
        } else {
            // The lock is already released here; update takes it, so joining while holding it
            // could deadlock.
            runner->thread.join();
        }
    }
}

NetworkLinkMonitor::Kinds NetworkLinkMonitor::kinds() const
{
    std::lock_guard guard(lock_);
    // Returns a copy, so the caller can use it while the monitor goes on changing its own map.
    return kindsByName_;
}

bool NetworkLinkMonitor::isRunning() const
{
    std::lock_guard guard(lock_);
    // True from start until stop takes the runner away, even before the first report has come.
    return runner_ != nullptr;
}

} // namespace sorvel::core
