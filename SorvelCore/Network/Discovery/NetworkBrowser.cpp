#include "SorvelCore/Network/Discovery/NetworkBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include <QString>
#include <QUuid>

#include "SorvelBase/Concurrency/KeptTask.h"
#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Concurrency/SerialQueue.h"
#include "SorvelCore/Network/Discovery/DNSSD.h"
#include "SorvelCore/Network/Discovery/MetadataFetch.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/DNSSD/AvahiClient.h"

#ifndef SORVEL_VERSION
#define SORVEL_VERSION ""
#endif

namespace sorvel::core {

namespace {

constexpr const char* smbType = "_smb._tcp";
constexpr const char* afpType = "_afpovertcp._tcp";
constexpr const char* deviceInfoType = "_device-info._tcp";

enum class Table { smb, afp, device };

std::string newMessageID()
{
    return "urn:uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

bool namesMac(const std::string& model)
{
    return QString::fromStdString(model).contains(QLatin1String("mac"), Qt::CaseInsensitive);
}

} // namespace

struct NetworkBrowser::State : std::enable_shared_from_this<State> {
    using Names = std::map<std::string, std::set<DNSSDInterface>>;

    // One open probe window: its socket, the thread reading it until the window's end, and the
    // descriptor that wakes that thread early.
    struct Window {
        std::uint64_t generation = 0;
        platform::UniqueFd socket;
        platform::UniqueFd wake;
        KeptTask<void> reader;
    };

    Options options;
    // The browser's threads (its queue, the probe window's reader, the metadata requests) are kept by
    // the process and end with the connections at the end of main.
    std::shared_ptr<SerialQueue> queue =
        std::make_shared<SerialQueue>("vantrel.Sorvel.network-browser", ProcessThreads::Stage::connections);
    Locked<Published> published;
    Locked<bool> running;
    Locked<std::function<void(const Published&)>> observer;

    // Everything below belongs to the queue.
    Published current;
    bool isRunning = false;
    bool simulated = false;
    bool deniedError = false;
    // Counts the starts: answers to an earlier run are dropped.
    std::uint64_t run = 0;
    std::vector<std::shared_ptr<DNSSDBrowser>> browsers;
    std::map<std::string, std::shared_ptr<DNSSDResolver>> resolvers;
    std::deque<std::pair<std::string, DNSSDInterface>> waitingResolvers;
    Names smbNames;
    Names afpNames;
    Names deviceNames;
    std::set<std::string> macModels;
    std::map<std::string, NetworkHost> wsdHosts;
    std::optional<ContinuousClock::time_point> lastProbe;
    std::optional<Window> window;
    std::uint64_t windows = 0;
    std::map<std::uint64_t, KeptTask<void>> fetches;
    std::deque<WSDiscovery::Match> waitingFetches;
    std::uint64_t fetchCount = 0;

    explicit State(Options given) : options(std::move(given)) {}

    // The client is made on the queue at first use: connecting asks the system bus and may wait.
    platform::AvahiClient& dnssd()
    {
        if (options.dnssd == nullptr) {
            options.dnssd = &platform::AvahiClient::shared();
        }
        return *options.dnssd;
    }

    ContinuousClock::time_point now() const { return options.now ? options.now() : ContinuousClock::now(); }

    Executor executor() const
    {
        return [queue = std::weak_ptr<SerialQueue>(queue)](std::function<void()> work) {
            if (auto target = queue.lock()) {
                target->async(std::move(work));
            }
        };
    }

    // Runs work on the queue while the state lives; from any thread.
    static void post(const std::weak_ptr<State>& weak, std::function<void(State&)> work)
    {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        auto queue = state->queue;
        state.reset();
        queue->async([weak, work = std::move(work)] {
            if (auto target = weak.lock()) {
                work(*target);
            }
        });
    }

    Names& names(Table table)
    {
        switch (table) {
        case Table::smb:
            return smbNames;
        case Table::afp:
            return afpNames;
        case Table::device:
            break;
        }
        return deviceNames;
    }

    // ---- Running

    void start()
    {
        if (isRunning || simulated) {
            return;
        }
        isRunning = true;
        running.set(true);
        ++run;
        Log::info(LogCategory::volumes, "Network browsing started");
        browse(smbType, Table::smb);
        browse(afpType, Table::afp);
        browse(deviceInfoType, Table::device);
        probeWindows();
    }

    void stop()
    {
        if (!isRunning) {
            return;
        }
        isRunning = false;
        running.set(false);
        for (auto& browser : std::exchange(browsers, {})) {
            browser->end();
        }
        for (auto& [name, resolver] : std::exchange(resolvers, {})) {
            resolver->end();
        }
        waitingResolvers.clear();
        closeWSD();
        abandonFetches();
        smbNames.clear();
        afpNames.clear();
        deviceNames.clear();
        macModels.clear();
        wsdHosts.clear();
        Log::info(LogCategory::volumes, "Network browsing stopped");
        publish();
    }

    void refresh()
    {
        if (simulated) {
            return;
        }
        if (current.access == LocalNetworkAccess::State::denied) {
            stop();
            deniedError = false;
            start();
            return;
        }
        if (isRunning && (!lastProbe || now() - *lastProbe > probeInterval)) {
            probeWindows();
        }
    }

    void simulate(const std::vector<NetworkHost>& hosts, LocalNetworkAccess::State access)
    {
        stop();
        simulated = true;
        current = {NetworkHostList::merged(hosts, {}), access};
        published.set(current);
        notify();
    }

    void notify()
    {
        auto observe = observer.get();
        if (observe) {
            observe(current);
        }
    }

    void publish()
    {
        if (simulated) {
            return;
        }
        std::vector<NetworkHost> wsd;
        wsd.reserve(wsdHosts.size());
        for (const auto& [key, host] : wsdHosts) {
            wsd.push_back(host);
        }
        Published next;
        next.hosts = NetworkHostList::merged(bonjourHosts(), wsd);
        next.access = deniedError          ? LocalNetworkAccess::State::denied
                      : next.hosts.empty() ? LocalNetworkAccess::State::unknown
                                           : LocalNetworkAccess::State::granted;
        if (next == current) {
            return;
        }
        current = std::move(next);
        published.set(current);
        notify();
    }

    std::vector<NetworkHost> bonjourHosts() const
    {
        std::set<std::string> offered;
        for (const auto* table : {&smbNames, &afpNames}) {
            for (const auto& [name, seen] : *table) {
                offered.insert(name);
            }
        }
        std::vector<NetworkHost> hosts;
        hosts.reserve(offered.size());
        for (const auto& name : offered) {
            NetworkHost host;
            host.name = name;
            host.host = name + "." + (smbNames.contains(name) ? smbType : afpType) + ".local";
            host.kind = afpNames.contains(name) || macModels.contains(name) ? NetworkHost::Kind::mac
                                                                            : NetworkHost::Kind::other;
            hosts.push_back(std::move(host));
        }
        return hosts;
    }

    // ---- DNS-SD

    void browse(const std::string& type, Table table)
    {
        auto browser = DNSSDBrowser::make(
            type,
            [weak = weak_from_this(), type, table](const DNSSDBrowser::Event& event) {
                if (auto state = weak.lock()) {
                    state->handle(type, table, event);
                }
            },
            executor(), dnssd());
        if (browser->start()) {
            browsers.push_back(std::move(browser));
        }
    }

    void handle(const std::string& type, Table table, const DNSSDBrowser::Event& event)
    {
        auto& seen = names(table);
        switch (event.kind) {
        case DNSSDBrowser::Event::Kind::found: {
            deniedError = false;
            auto entry = seen.find(event.name);
            if (entry == seen.end()) {
                if (seen.size() >= maxNames) {
                    break;
                }
                entry = seen.emplace(event.name, std::set<DNSSDInterface>{}).first;
                entry->second.insert(event.interface);
                if (table == Table::device) {
                    resolveModel(event.name, event.interface);
                }
            } else {
                entry->second.insert(event.interface);
            }
            break;
        }
        case DNSSDBrowser::Event::Kind::lost:
            if (auto entry = seen.find(event.name); entry != seen.end()) {
                entry->second.erase(event.interface);
                if (entry->second.empty()) {
                    seen.erase(entry);
                }
            }
            break;
        case DNSSDBrowser::Event::Kind::error:
            if (event.code == LocalNetworkAccess::policyDeniedError) {
                deniedError = true;
            }
            Log::info(LogCategory::volumes, "Network browser error",
                      LogParams{{"type", type}, {"code", std::to_string(event.code)}});
            break;
        }
        publish();
    }

    void resolveModel(const std::string& name, DNSSDInterface interface)
    {
        if (resolvers.contains(name)) {
            return;
        }
        if (resolvers.size() >= maxResolvers) {
            waitingResolvers.emplace_back(name, interface);
            return;
        }
        DNSSDResolver::Options lookup;
        lookup.interface = interface;
        lookup.silenceLimit = options.resolverSilence;
        lookup.failed = [weak = weak_from_this(), name](std::int32_t) {
            if (auto state = weak.lock()) {
                state->endResolver(name);
                state->resolveWaiting();
            }
        };
        auto resolver = DNSSDResolver::make(
            name, deviceInfoType,
            [weak = weak_from_this(), name](const std::map<std::string, std::string>& pairs) {
                if (auto state = weak.lock()) {
                    state->modelResolved(name, pairs);
                }
            },
            executor(), std::move(lookup), dnssd());
        // A lookup that cannot start is tried again only when the name is lost and found again.
        if (resolver->start()) {
            resolvers.emplace(name, std::move(resolver));
        }
    }

    void endResolver(const std::string& name)
    {
        if (auto resolver = resolvers.find(name); resolver != resolvers.end()) {
            auto ended = std::move(resolver->second);
            resolvers.erase(resolver);
            ended->end();
        }
    }

    void resolveWaiting()
    {
        while (resolvers.size() < maxResolvers && !waitingResolvers.empty()) {
            auto [name, interface] = std::move(waitingResolvers.front());
            waitingResolvers.pop_front();
            if (deviceNames.contains(name)) {
                resolveModel(name, interface);
            }
        }
    }

    void modelResolved(const std::string& name, const std::map<std::string, std::string>& pairs)
    {
        endResolver(name);
        auto model = pairs.find("model");
        if (model != pairs.end() && namesMac(model->second) &&
            (macModels.size() < maxNames || macModels.contains(name))) {
            macModels.insert(name);
            publish();
        }
        resolveWaiting();
    }

    // ---- WS-Discovery

    void probeWindows()
    {
        lastProbe = now();
        closeWSD();
        platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!socket) {
            return;
        }
        // Devices answer by unicast to the port the send gave the socket: it needs no bind and no group.
        const unsigned char ttl = 4;
        ::setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(options.probePort);
        ::inet_pton(AF_INET, options.probeAddress.c_str(), &destination.sin_addr);
        const auto message = WSDiscovery::probeMessage(newMessageID());
        const auto sent = ::sendto(socket.get(), message.data(), message.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        if (sent < 1) {
            const int error = errno;
            Log::info(LogCategory::volumes, "WS-Discovery probe not sent",
                      LogParams{{"errno", std::to_string(error)}});
            return;
        }
        platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake) {
            return;
        }
        Window opened;
        opened.generation = ++windows;
        const auto deadline = std::chrono::steady_clock::now() + options.probeWindow;
        try {
            opened.reader = spawnKept(ProcessThreads::Stage::connections, "SorvelCore.wsd-window",
                                      [weak = weak_from_this(), generation = opened.generation,
                                       fd = socket.get(), wakeFd = wake.get(),
                                       deadline] { readWindow(weak, generation, fd, wakeFd, deadline); });
        } catch (...) {
            return;
        }
        opened.socket = std::move(socket);
        opened.wake = std::move(wake);
        window = std::move(opened);
    }

    void closeWSD()
    {
        if (!window) {
            return;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(window->wake.get(), &one, sizeof one);
        // The reader is done with the socket before it is closed.
        window->reader.get();
        window.reset();
    }

    // The window's reader: every datagram until the window's end, one at a time.
    static void readWindow(const std::weak_ptr<State>& weak, std::uint64_t generation, int socket, int wake,
                           std::chrono::steady_clock::time_point deadline)
    {
        Bytes buffer(65536);
        for (;;) {
            const auto remaining = deadline - std::chrono::steady_clock::now();
            if (remaining <= std::chrono::steady_clock::duration::zero()) {
                break;
            }
            pollfd watched[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
            const int ready = ::poll(watched, 2, int(wait));
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (watched[1].revents != 0) {
                // Closed by the browser: nothing more to tell it.
                return;
            }
            if (ready <= 0 || watched[0].revents == 0) {
                continue;
            }
            if ((watched[0].revents & POLLNVAL) != 0) {
                break;
            }
            sockaddr_in sender{};
            socklen_t senderLength = sizeof sender;
            const auto received = ::recvfrom(socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (received <= 0) {
                continue;
            }
            char address[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address) == nullptr) {
                continue;
            }
            auto matches = WSDiscovery::parseProbeMatches(Bytes(buffer.begin(), buffer.begin() + received),
                                                          std::string(address));
            if (matches.empty()) {
                continue;
            }
            post(weak, [generation, matches = std::move(matches)](State& state) {
                state.readWSD(generation, matches);
            });
        }
        post(weak, [generation](State& state) {
            if (state.window && state.window->generation == generation) {
                state.closeWSD();
            }
        });
    }

    // The matches of one datagram of the open window.
    void readWSD(std::uint64_t generation, const std::vector<WSDiscovery::Match>& matches)
    {
        if (!window || window->generation != generation) {
            return;
        }
        for (const auto& match : matches) {
            const auto key = lowercased(match.host);
            if (wsdHosts.contains(key) || wsdHosts.size() >= maxNames) {
                continue;
            }
            wsdHosts.emplace(key, NetworkHost{match.host, match.host, NetworkHost::Kind::windows});
            publish();
            fetchName(match);
        }
    }

    void fetchName(const WSDiscovery::Match& match)
    {
        if (fetches.size() >= maxFetches) {
            waitingFetches.push_back(match);
            return;
        }
        const auto id = ++fetchCount;
        auto body = WSDiscovery::metadataRequest(match.metadataURL, match.endpoint, newMessageID());
        try {
            fetches.emplace(
                id, spawnKept(ProcessThreads::Stage::connections, "SorvelCore.metadata",
                              [weak = weak_from_this(), id, run = run, key = lowercased(match.host),
                               url = match.metadataURL, body = std::move(body), timeout = options.fetchTimeout] {
                    std::optional<std::string> name;
                    if (auto reply = MetadataFetch::post(url, body, userAgent(), timeout,
                                                         WSDiscovery::maxMetadataBytes)) {
                        name = WSDiscovery::parseComputerName(*reply);
                    }
                    post(weak, [id, run, key, name](State& state) { state.fetched(id, run, key, name); });
                }));
        } catch (...) {
            // No thread for it: the device keeps its address as its name.
        }
    }

    void fetched(std::uint64_t id, std::uint64_t fetchRun, const std::string& key,
                 const std::optional<std::string>& name)
    {
        // Its thread has posted this as its last step; the process joins it.
        fetches.erase(id);
        if (name && isRunning && fetchRun == run) {
            if (auto host = wsdHosts.find(key); host != wsdHosts.end()) {
                host->second.name = *name;
                publish();
            }
        }
        while (fetches.size() < maxFetches && !waitingFetches.empty()) {
            auto next = std::move(waitingFetches.front());
            waitingFetches.pop_front();
            fetchName(next);
        }
    }

    // Cancels the running requests without waiting for them: their answers belong to a finished run.
    // Their threads end on their own (the cancellation ends a request at once) and are joined by the
    // process.
    void abandonFetches()
    {
        fetches.clear();
        waitingFetches.clear();
    }
};

std::string NetworkBrowser::userAgent()
{
    const std::string version = SORVEL_VERSION;
    return "Sorvel/" + (version.empty() ? std::string("0") : version);
}

NetworkBrowser& NetworkBrowser::shared()
{
    static auto* browser = new NetworkBrowser();
    return *browser;
}

NetworkBrowser::NetworkBrowser() : NetworkBrowser(Options{}) {}

NetworkBrowser::NetworkBrowser(Options options) : state_(std::make_shared<State>(std::move(options)))
{
    // A browser still browsing at the end of main (the shared one is never destroyed) stops there: its
    // window is closed and its requests cancelled before its queue ends.
    ProcessThreads::onEnd(ProcessThreads::Stage::connections, state_, [weak = std::weak_ptr<State>(state_)] {
        State::post(weak, [](State& state) {
            state.stop();
            state.closeWSD();
            state.abandonFetches();
        });
    });
}

NetworkBrowser::~NetworkBrowser()
{
    auto queue = state_->queue;
    queue->sync([state = state_] {
        state->stop();
        state->closeWSD();
        state->abandonFetches();
    });
}

void NetworkBrowser::start()
{
    State::post(state_, [](State& state) { state.start(); });
}

void NetworkBrowser::stop()
{
    State::post(state_, [](State& state) { state.stop(); });
}

void NetworkBrowser::refresh()
{
    State::post(state_, [](State& state) { state.refresh(); });
}

void NetworkBrowser::simulate(const std::vector<NetworkHost>& hosts, LocalNetworkAccess::State access)
{
    State::post(state_, [hosts, access](State& state) { state.simulate(hosts, access); });
}

std::vector<NetworkHost> NetworkBrowser::hosts() const
{
    return state_->published.get().hosts;
}

LocalNetworkAccess::State NetworkBrowser::access() const
{
    return state_->published.get().access;
}

bool NetworkBrowser::isRunning() const
{
    return state_->running.get();
}

void NetworkBrowser::setObserver(std::function<void(const Published&)> observer)
{
    state_->observer.set(std::move(observer));
}

void NetworkBrowser::drain()
{
    state_->queue->drain();
}

} // namespace sorvel::core
