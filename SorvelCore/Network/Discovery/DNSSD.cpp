#include "SorvelCore/Network/Discovery/DNSSD.h"

#include "SorvelCore/Network/Discovery/DNSSDTXTRecord.h"

namespace sorvel::core {

namespace {

constexpr const char* domain = "local";

DNSSDBrowser::Event eventOf(const platform::AvahiClient::BrowseEvent& reply)
{
    using Kind = platform::AvahiClient::BrowseEvent::Kind;
    DNSSDBrowser::Event event;
    switch (reply.kind) {
    case Kind::found:
        event.kind = DNSSDBrowser::Event::Kind::found;
        break;
    case Kind::lost:
        event.kind = DNSSDBrowser::Event::Kind::lost;
        break;
    case Kind::failure:
        event.kind = DNSSDBrowser::Event::Kind::error;
        event.code = reply.error;
        return event;
    }
    event.name = reply.instance.name;
    event.interface = reply.instance.interface;
    return event;
}

DNSSDBrowser::Event errorEvent(int code)
{
    DNSSDBrowser::Event event;
    event.kind = DNSSDBrowser::Event::Kind::error;
    event.code = code;
    return event;
}

} // namespace

DNSSDBrowser::DNSSDBrowser(std::string type, Handler handler, Executor executor,
                           platform::AvahiClient& client)
    : type_(std::move(type)), handler_(std::move(handler)), executor_(std::move(executor)), client_(client)
{
}

std::shared_ptr<DNSSDBrowser> DNSSDBrowser::make(std::string type, Handler handler, Executor executor,
                                                 platform::AvahiClient& client)
{
    return std::shared_ptr<DNSSDBrowser>(
        new DNSSDBrowser(std::move(type), std::move(handler), std::move(executor), client));
}

bool DNSSDBrowser::start()
{
    auto started = client_.browse(
        type_, domain,
        [weak = weak_from_this(), executor = executor_](const platform::AvahiClient::BrowseEvent& reply) {
            executor([weak, event = eventOf(reply)] {
                auto self = weak.lock();
                if (self && self->ref_) {
                    self->handler_(event);
                }
            });
        });
    if (!started.browse) {
        handler_(errorEvent(started.error));
        return false;
    }
    ref_ = std::move(started.browse);
    box_ = shared_from_this();
    if (started.error != 0) {
        handler_(errorEvent(started.error));
    }
    return true;
}

void DNSSDBrowser::end()
{
    ref_.reset();
    // The last line: releasing the hold may destroy this browser.
    auto hold = std::move(box_);
}

DNSSDResolver::DNSSDResolver(std::string name, std::string type, Handler handler, Executor executor,
                             Options options, platform::AvahiClient& client)
    : name_(std::move(name)), type_(std::move(type)), handler_(std::move(handler)),
      executor_(std::move(executor)), options_(std::move(options)), client_(client)
{
}

std::shared_ptr<DNSSDResolver> DNSSDResolver::make(std::string name, std::string type, Handler handler,
                                                   Executor executor, Options options,
                                                   platform::AvahiClient& client)
{
    return std::shared_ptr<DNSSDResolver>(new DNSSDResolver(std::move(name), std::move(type),
                                                            std::move(handler), std::move(executor),
                                                            std::move(options), client));
}

bool DNSSDResolver::start()
{
    platform::AvahiClient::ResolveOptions options;
    options.interface = options_.interface;
    options.txtOnly = true;
    options.silenceLimit = options_.silenceLimit;
    auto started = client_.resolve(
        name_, type_, domain, options,
        [weak = weak_from_this(), executor = executor_](const platform::AvahiClient::ResolveEvent& reply) {
            if (reply.kind == platform::AvahiClient::ResolveEvent::Kind::failure) {
                executor([weak, code = reply.error] {
                    auto self = weak.lock();
                    if (self && self->ref_ && self->options_.failed) {
                        self->options_.failed(code);
                    }
                });
                return;
            }
            executor([weak, pairs = DNSSDTXTRecord::pairs(reply.txt)] {
                auto self = weak.lock();
                if (self && self->ref_) {
                    self->handler_(pairs);
                }
            });
        });
    if (!started.resolve) {
        return false;
    }
    ref_ = std::move(started.resolve);
    box_ = shared_from_this();
    return true;
}

void DNSSDResolver::end()
{
    ref_.reset();
    auto hold = std::move(box_);
}

} // namespace sorvel::core
