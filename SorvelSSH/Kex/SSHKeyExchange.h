// Key exchange in one connection: the first exchange with its host-key check, rekeying by volume or at
// the server's request, the strict-exchange rules, and the outbound gate that holds ordinary messages
// back while keys change. A part of SSHClient, guarded by the connection's lock; `waitForInitial` takes
// it itself.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/Kex/KexPhase.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::ssh {

class SSHClient;

class SSHKeyExchange {
public:
    explicit SSHKeyExchange(SSHClient& client) : client_(client) {}
    SSHKeyExchange(const SSHKeyExchange&) = delete;
    SSHKeyExchange& operator=(const SSHKeyExchange&) = delete;

    const std::optional<SSHHostKey>& hostKey() const { return hostKey_; }
    int rekeyCount() const { return rekeyCount_; }
    const std::optional<NegotiatedKex>& negotiated() const { return negotiated_; }
    const std::optional<Bytes>& sessionID() const { return sessionID_; }
    bool strict() const { return strictKex_; }
    bool initialDone() const { return initialKexDone_; }

    // The outbound gate: sends one message (message number first) and, for CHANNEL_DATA, its data as
    // `body`, or holds it back while an exchange runs. Throws the connection's error once it has ended.
    void send(ByteView message, ByteView body = {});
    // Starts an exchange unless one runs.
    void start(const std::string& reason);
    // Starts a rekey once the traffic since the last key change reaches the connection's limits.
    void checkRekey();
    // Waits for the end of the first exchange; takes the lock itself.
    void waitForInitial();

    // Checks an inbound packet's number against the rules of the first exchange; throws on a breach.
    void noteInbound(std::uint8_t type);
    void handleKexInit(const Bytes& payload);
    // A key-exchange method message (30 to 49).
    void handleMethodMessage(std::unique_lock<std::mutex>& lock, std::uint8_t type, const Bytes& payload);
    void handleNewKeys();
    // The end of the connection: fails the exchange under way and everyone waiting for the first one,
    // and drops what the gate holds.
    void fail(const SSHError& error);

private:
    using Lock = std::unique_lock<std::mutex>;

    KexInitMessage makeKexInit() const;
    void handleECDHReply(Lock& lock, const Bytes& payload);
    void verifyHostKey(Lock& lock, const SSHHostKey& key);
    void releasePendingOutbound();

    SSHClient& client_;
    std::optional<SSHHostKey> hostKey_;
    int rekeyCount_ = 0;
    std::optional<NegotiatedKex> negotiated_;
    std::optional<Bytes> sessionID_;
    KexPhase kexPhase_;
    std::deque<std::pair<Bytes, Bytes>> pendingOutbound_;
    bool initialKexDone_ = false;
    bool strictKex_ = false;
    bool sawNonKexBeforeInit_ = false;
    bool receivedAnyPacket_ = false;
    bool ignoreNextKexPacket_ = false;
    std::vector<Promise<void>> kexWaiters_;
    std::shared_ptr<ActionToken> kexToken_;
};

} // namespace sorvel::ssh
