// One client, poll loop and resolver per call: resolutions are rare (a mount, a link check), and a
// client of its own never shares state with another thread.
#include "SorvelPlatform/DNSSD/ServiceResolver.h"

#include <net/if.h>

#include <memory>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

namespace sorvel::platform::ServiceResolver {

namespace {

struct State {
    AvahiSimplePoll* poll = nullptr;
    std::vector<Resolved> found;
    bool done = false;
};

void onResolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event, const char*,
                const char*, const char*, const char* host, const AvahiAddress* address, uint16_t port,
                AvahiStringList*, AvahiLookupResultFlags, void* data)
{
    auto* state = static_cast<State*>(data);
    if (event != AVAHI_RESOLVER_FOUND || address == nullptr) {
        state->done = true;
        avahi_simple_poll_quit(state->poll);
        return;
    }
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, address);
    Resolved resolved{host != nullptr ? host : "", text, port};
    if (address->proto == AVAHI_PROTO_INET6 && resolved.address.starts_with("fe80:") && interface >= 0) {
        char name[IF_NAMESIZE] = {};
        if (::if_indextoname(static_cast<unsigned>(interface), name) != nullptr) {
            resolved.address += std::string("%") + name;
        }
    }
    state->found.push_back(std::move(resolved));
    state->done = true;
    avahi_simple_poll_quit(state->poll);
}

} // namespace

std::vector<Resolved> resolve(const std::string& name, const std::string& type, const std::string& domain,
                              std::chrono::milliseconds timeout)
{
    State state;
    std::unique_ptr<AvahiSimplePoll, decltype(&avahi_simple_poll_free)> poll(avahi_simple_poll_new(),
                                                                             avahi_simple_poll_free);
    if (!poll) {
        return {};
    }
    state.poll = poll.get();
    int error = 0;
    std::unique_ptr<AvahiClient, decltype(&avahi_client_free)> client(
        avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0), nullptr, nullptr, &error),
        avahi_client_free);
    if (!client) {
        return {};
    }
    AvahiServiceResolver* resolver =
        avahi_service_resolver_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(), type.c_str(),
                                   domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), onResolved, &state);
    if (resolver == nullptr) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!state.done) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Iterations wake on the daemon's messages; the wait of one is bounded by what is left.
        const int result = avahi_simple_poll_iterate(poll.get(), static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
        if (result != 0 && result != 1 && !state.done) {
            break;
        }
    }
    avahi_service_resolver_free(resolver);
    return state.found;
}

} // namespace sorvel::platform::ServiceResolver
