// The two DNS-SD wrappers the network browser owns: the browse of one service type in the domain
// "local." and the resolve of one instance's TXT record. Events reach the owner through its executor
// (its serial queue), and the owner ends each wrapper there: after end() no further event arrives, even
// one Avahi had already handed over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "SorvelPlatform/DNSSD/AvahiClient.h"

namespace sorvel::core {

using DNSSDInterface = platform::DNSSDInterface;
// Runs work on the thread that owns a wrapper.
using Executor = std::function<void(std::function<void()>)>;

class DNSSDBrowser : public std::enable_shared_from_this<DNSSDBrowser> {
public:
    struct Event {
        enum class Kind { found, lost, error };
        Kind kind = Kind::found;
        // found, lost: the instance name (empty when Avahi gave none) and where it was seen.
        std::string name;
        DNSSDInterface interface;
        // error: Avahi's error code, passed on unchanged.
        std::int32_t code = 0;
        bool operator==(const Event&) const = default;
    };
    using Handler = std::function<void(const Event&)>;

    static std::shared_ptr<DNSSDBrowser>
    make(std::string type, Handler handler, Executor executor,
         platform::AvahiClient& client = platform::AvahiClient::shared());

    const std::string& type() const { return type_; }
    // True when the browse is live. When it cannot start, the handler has the error at once. A daemon
    // that is not running is an error too, but the browse stays live and begins when the daemon appears.
    bool start();
    // Ends a live browse for good: the platform's browse, then the browser's hold on itself. Ending an
    // ended browser does nothing.
    void end();
    bool isLive() const { return ref_ != nullptr; }

private:
    DNSSDBrowser(std::string type, Handler handler, Executor executor, platform::AvahiClient& client);

    std::string type_;
    Handler handler_;
    Executor executor_;
    platform::AvahiClient& client_;
    std::unique_ptr<platform::AvahiClient::Browse> ref_;
    // The browser's hold on itself while its browse is live, so that pending events find it.
    std::shared_ptr<DNSSDBrowser> box_;
};

class DNSSDResolver : public std::enable_shared_from_this<DNSSDResolver> {
public:
    // The TXT record as text pairs (DNSSDTXTRecord::pairs).
    using Handler = std::function<void(const std::map<std::string, std::string>&)>;

    struct Options {
        // Where the instance was seen; any interface and protocol by default.
        DNSSDInterface interface;
        // Called with Avahi's error code when the resolve fails, the daemon went away or nothing came
        // within silenceLimit.
        std::function<void(std::int32_t)> failed;
        std::optional<std::chrono::milliseconds> silenceLimit;
    };

    static std::shared_ptr<DNSSDResolver>
    make(std::string name, std::string type, Handler handler, Executor executor, Options options,
         platform::AvahiClient& client = platform::AvahiClient::shared());

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    // True when the resolve is live; a resolve that cannot start tells nobody.
    bool start();
    void end();
    bool isLive() const { return ref_ != nullptr; }

private:
    DNSSDResolver(std::string name, std::string type, Handler handler, Executor executor, Options options,
                  platform::AvahiClient& client);

    std::string name_;
    std::string type_;
    Handler handler_;
    Executor executor_;
    Options options_;
    platform::AvahiClient& client_;
    std::unique_ptr<platform::AvahiClient::Resolve> ref_;
    std::shared_ptr<DNSSDResolver> box_;
};

} // namespace sorvel::core
