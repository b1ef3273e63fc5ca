#include "SorvelPlatform/DNSSD/AvahiClient.h"

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel::platform {

namespace {

// Avahi calls back on its poll thread with the poll's lock held; code reached from there must not
// take the lock again.
thread_local bool insidePollCallback = false;

struct InsidePoll {
    bool previous = std::exchange(insidePollCallback, true);
    ~InsidePoll() { insidePollCallback = previous; }
};

class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(insidePollCallback ? nullptr : poll)
    {
        if (poll_ != nullptr) {
            avahi_threaded_poll_lock(poll_);
        }
    }
    ~PollLock()
    {
        if (poll_ != nullptr) {
            avahi_threaded_poll_unlock(poll_);
        }
    }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

std::string text(const char* value)
{
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

struct AvahiClient::Browse::State {
    AvahiClient::Impl* impl = nullptr;
    std::string type;
    std::string domain;
    BrowseHandler handler;
    AvahiServiceBrowser* browser = nullptr;
    // The instances reported found and not yet lost, by interface, protocol and name.
    std::map<std::tuple<int, int, std::string>, DNSSDInstance> tracked;

    // Starts the daemon's browse; Avahi's error code when it cannot.
    int begin(::AvahiClient* client);
    // The client went away, and the daemon's browse with it.
    void disconnected(int error);
    void report(BrowseEvent::Kind kind, DNSSDInstance instance, int error = 0)
    {
        BrowseEvent event;
        event.kind = kind;
        event.instance = std::move(instance);
        event.error = error;
        handler(event);
    }
};

struct AvahiClient::Resolve::State {
    AvahiClient::Impl* impl = nullptr;
    ResolveHandler handler;
    DNSSDInstance instance;
    AvahiServiceResolver* resolver = nullptr;
    AvahiTimeout* silence = nullptr;
    bool answered = false;

    void fail(int error)
    {
        ResolveEvent event;
        event.kind = ResolveEvent::Kind::failure;
        event.instance = instance;
        event.error = error;
        handler(event);
    }
};

struct AvahiClient::Impl {
    AvahiThreadedPoll* poll = nullptr;
    ::AvahiClient* client = nullptr;
    // The client talks to a running daemon.
    bool connected = false;
    // Why it does not, while it does not.
    int clientError = AVAHI_ERR_NO_DAEMON;
    // True inside avahi_client_new, which calls back before it returns.
    bool creating = false;
    std::set<Browse::State*> browses;
    std::set<Resolve::State*> resolves;

    // Makes a client that waits for the daemon when it is not running. Poll thread or under the lock.
    void connect()
    {
        if (poll == nullptr) {
            clientError = AVAHI_ERR_NO_MEMORY;
            return;
        }
        int error = 0;
        creating = true;
        ::AvahiClient* made = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL,
                                               &Impl::stateChanged, this, &error);
        creating = false;
        client = made;
        if (made == nullptr) {
            connected = false;
            clientError = error != 0 ? error : AVAHI_ERR_FAILURE;
        }
    }

    // Runs body under the poll's lock with a client made if there was none: one that could not be
    // made (no system bus) is tried again with each new browse or resolve.
    template <typename Result, typename Body> Result withClient(Body&& body)
    {
        if (poll == nullptr) {
            return {nullptr, clientError};
        }
        PollLock lock(poll);
        if (client == nullptr) {
            connect();
        }
        return body(*this);
    }

    static void stateChanged(::AvahiClient* changed, AvahiClientState state, void* userdata)
    {
        InsidePoll inside;
        auto* impl = static_cast<Impl*>(userdata);
        // The first call comes from inside avahi_client_new, before the client is stored.
        impl->client = changed;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            if (!impl->connected) {
                impl->connected = true;
                impl->clientError = 0;
                for (auto* browse : std::set<Browse::State*>(impl->browses)) {
                    if (int error = browse->begin(changed); error != 0) {
                        browse->report(BrowseEvent::Kind::failure, {{}, {}, browse->type, browse->domain},
                                       error);
                    }
                }
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            impl->connected = false;
            impl->clientError = AVAHI_ERR_NO_DAEMON;
            break;
        case AVAHI_CLIENT_FAILURE: {
            if (impl->creating) {
                // avahi_client_new frees it and answers the error itself.
                break;
            }
            const int error = avahi_client_errno(changed);
            impl->connected = false;
            impl->clientError = error;
            for (auto* browse : std::set<Browse::State*>(impl->browses)) {
                browse->disconnected(error);
            }
            for (auto* resolve : std::set<Resolve::State*>(impl->resolves)) {
                resolve->resolver = nullptr;
                if (resolve->silence != nullptr) {
                    avahi_threaded_poll_get(impl->poll)->timeout_update(resolve->silence, nullptr);
                }
                resolve->fail(error);
            }
            // Freeing the client frees the daemon's browses and resolves with it. The new client
            // waits for a daemon that comes back.
            avahi_client_free(changed);
            impl->client = nullptr;
            impl->connect();
            break;
        }
        }
    }

    static void browseReply(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                            AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                            AvahiLookupResultFlags, void* userdata)
    {
        InsidePoll inside;
        auto* state = static_cast<Browse::State*>(userdata);
        DNSSDInstance instance{{interface, protocol}, text(name), text(type), text(domain)};
        auto key = std::make_tuple(int(interface), int(protocol), instance.name);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            if (state->tracked.contains(key) || state->tracked.size() >= maxTrackedInstances) {
                return;
            }
            state->tracked.emplace(key, instance);
            state->report(BrowseEvent::Kind::found, std::move(instance));
            break;
        case AVAHI_BROWSER_REMOVE:
            if (state->tracked.erase(key) == 0) {
                return;
            }
            state->report(BrowseEvent::Kind::lost, std::move(instance));
            break;
        case AVAHI_BROWSER_FAILURE:
            state->report(BrowseEvent::Kind::failure, {{}, {}, state->type, state->domain},
                          avahi_client_errno(avahi_service_browser_get_client(browser)));
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            break;
        }
    }

    static void resolveReply(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                             AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                             const char* hostName, const AvahiAddress* address, std::uint16_t port,
                             AvahiStringList* txt, AvahiLookupResultFlags, void* userdata)
    {
        InsidePoll inside;
        auto* state = static_cast<Resolve::State*>(userdata);
        if (event != AVAHI_RESOLVER_FOUND) {
            state->fail(avahi_client_errno(avahi_service_resolver_get_client(resolver)));
            return;
        }
        state->answered = true;
        if (state->silence != nullptr) {
            avahi_threaded_poll_get(state->impl->poll)->timeout_update(state->silence, nullptr);
        }
        ResolveEvent answer;
        answer.instance = {{interface, protocol}, text(name), text(type), text(domain)};
        answer.hostName = text(hostName);
        if (address != nullptr) {
            char buffer[AVAHI_ADDRESS_STR_MAX] = {};
            if (avahi_address_snprint(buffer, sizeof buffer, address) != nullptr) {
                answer.address = buffer;
            }
        }
        answer.port = port;
        for (AvahiStringList* entry = txt; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
            answer.txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                                    avahi_string_list_get_size(entry));
        }
        state->handler(answer);
    }

    static void silenceEnded(AvahiTimeout*, void* userdata)
    {
        InsidePoll inside;
        auto* state = static_cast<Resolve::State*>(userdata);
        if (!state->answered) {
            state->fail(AVAHI_ERR_TIMEOUT);
        }
    }
};

int AvahiClient::Browse::State::begin(::AvahiClient* client)
{
    browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                        domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0),
                                        &Impl::browseReply, this);
    return browser != nullptr ? 0 : avahi_client_errno(client);
}

void AvahiClient::Browse::State::disconnected(int error)
{
    browser = nullptr;
    auto lost = std::move(tracked);
    tracked.clear();
    for (auto& [key, instance] : lost) {
        report(BrowseEvent::Kind::lost, instance);
    }
    report(BrowseEvent::Kind::failure, {{}, {}, type, domain}, error);
}

AvahiClient& AvahiClient::shared()
{
    static auto* client = [] {
        auto* made = new AvahiClient();
        ProcessThreads::onEnd(ProcessThreads::Stage::connections, [made] { made->endPolling(); });
        return made;
    }();
    return *client;
}

void AvahiClient::endPolling()
{
    // Returns once the thread has ended (at once when it never ran or has ended already); it only
    // waits for a handler under way, which never blocks.
    if (impl_->poll != nullptr) {
        avahi_threaded_poll_stop(impl_->poll);
    }
}

AvahiClient::AvahiClient() : impl_(std::make_unique<Impl>())
{
    impl_->poll = avahi_threaded_poll_new();
    impl_->connect();
    if (impl_->poll != nullptr && avahi_threaded_poll_start(impl_->poll) < 0) {
        if (impl_->client != nullptr) {
            avahi_client_free(impl_->client);
            impl_->client = nullptr;
        }
        avahi_threaded_poll_free(impl_->poll);
        impl_->poll = nullptr;
        impl_->connected = false;
        impl_->clientError = AVAHI_ERR_OS;
    }
}

AvahiClient::~AvahiClient()
{
    if (impl_->poll == nullptr) {
        return;
    }
    endPolling();
    if (impl_->client != nullptr) {
        avahi_client_free(impl_->client);
    }
    avahi_threaded_poll_free(impl_->poll);
}

AvahiClient::BrowseStart AvahiClient::browse(const std::string& type, const std::string& domain,
                                             BrowseHandler handler)
{
    return impl_->withClient<BrowseStart>([&](Impl& impl) -> BrowseStart {
        auto state = std::make_unique<Browse::State>();
        state->impl = &impl;
        state->type = type;
        state->domain = domain;
        state->handler = std::move(handler);
        int waiting = 0;
        if (impl.connected) {
            if (int error = state->begin(impl.client); error != 0) {
                return {nullptr, error};
            }
        } else if (impl.client == nullptr) {
            return {nullptr, impl.clientError};
        } else {
            waiting = impl.clientError;
        }
        impl.browses.insert(state.get());
        return {std::unique_ptr<Browse>(new Browse(std::move(state))), waiting};
    });
}

AvahiClient::ResolveStart AvahiClient::resolve(const std::string& name, const std::string& type,
                                               const std::string& domain, const ResolveOptions& options,
                                               ResolveHandler handler)
{
    return impl_->withClient<ResolveStart>([&](Impl& impl) -> ResolveStart {
        if (!impl.connected) {
            return {nullptr, impl.clientError};
        }
        auto state = std::make_unique<Resolve::State>();
        state->impl = &impl;
        state->handler = std::move(handler);
        state->instance = {options.interface, name, type, domain};
        const auto flags = options.txtOnly ? AVAHI_LOOKUP_NO_ADDRESS : AvahiLookupFlags(0);
        state->resolver =
            avahi_service_resolver_new(impl.client, options.interface.index, options.interface.protocol,
                                       name.c_str(), type.c_str(), domain.empty() ? nullptr : domain.c_str(),
                                       AVAHI_PROTO_UNSPEC, flags, &Impl::resolveReply, state.get());
        if (state->resolver == nullptr) {
            return {nullptr, avahi_client_errno(impl.client)};
        }
        if (options.silenceLimit) {
            timeval when{};
            avahi_elapse_time(&when, unsigned(options.silenceLimit->count()), 0);
            state->silence = avahi_threaded_poll_get(impl.poll)->timeout_new(
                avahi_threaded_poll_get(impl.poll), &when, &Impl::silenceEnded, state.get());
        }
        impl.resolves.insert(state.get());
        return {std::unique_ptr<Resolve>(new Resolve(std::move(state))), 0};
    });
}

AvahiClient::Browse::Browse(std::unique_ptr<State> state) : state_(std::move(state)) {}

AvahiClient::Browse::~Browse()
{
    PollLock lock(state_->impl->poll);
    state_->impl->browses.erase(state_.get());
    if (state_->browser != nullptr) {
        avahi_service_browser_free(state_->browser);
    }
}

AvahiClient::Resolve::Resolve(std::unique_ptr<State> state) : state_(std::move(state)) {}

AvahiClient::Resolve::~Resolve()
{
    PollLock lock(state_->impl->poll);
    state_->impl->resolves.erase(state_.get());
    if (state_->silence != nullptr) {
        avahi_threaded_poll_get(state_->impl->poll)->timeout_free(state_->silence);
    }
    if (state_->resolver != nullptr) {
        avahi_service_resolver_free(state_->resolver);
    }
}

} // namespace sorvel::platform
