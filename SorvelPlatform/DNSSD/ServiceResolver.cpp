// A blocking resolve on the process's Avahi client, which the network browser shares: the caller waits
// for the first answer or the time limit.
#include "SorvelPlatform/DNSSD/ServiceResolver.h"

#include <net/if.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "SorvelPlatform/DNSSD/AvahiClient.h"

namespace sorvel::platform::ServiceResolver {

std::vector<Resolved> resolve(const std::string& name, const std::string& type, const std::string& domain,
                              std::chrono::milliseconds timeout)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<Resolved> found;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    AvahiClient::ResolveOptions options;
    options.silenceLimit = timeout;
    auto started = AvahiClient::shared().resolve(
        name, type, domain, options, [answer](const AvahiClient::ResolveEvent& event) {
            std::lock_guard lock(answer->mutex);
            if (answer->done) {
                return;
            }
            if (event.kind == AvahiClient::ResolveEvent::Kind::found && !event.address.empty()) {
                Resolved resolved{event.hostName, event.address, event.port};
                // A link-local address is only usable with the interface it was seen on.
                char interface[IF_NAMESIZE] = {};
                if (resolved.address.starts_with("fe80:") && event.instance.interface.index >= 0 &&
                    ::if_indextoname(static_cast<unsigned>(event.instance.interface.index), interface) !=
                        nullptr) {
                    resolved.address += std::string("%") + interface;
                }
                answer->found.push_back(std::move(resolved));
            }
            answer->done = true;
            answer->arrived.notify_all();
        });
    if (!started.resolve) {
        return {};
    }
    std::vector<Resolved> found;
    {
        std::unique_lock lock(answer->mutex);
        answer->arrived.wait_for(lock, timeout, [&] { return answer->done; });
        found = answer->found;
    }
    // Ended outside the answer's lock: the handler takes it with the client's poll lock held.
    started.resolve.reset();
    return found;
}

} // namespace sorvel::platform::ServiceResolver
