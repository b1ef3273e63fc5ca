// Key exchange in the connection: the outbound gate that holds ordinary messages back while keys
// change, the rekey test, the four steps of an exchange and the host-key check of the first one.
#include "SorvelSSH/Kex/SSHKeyExchange.h"

#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/HostKeys/SSHSignatureVerifier.h"
#include "SorvelSSH/Kex/KexMath.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

// The messages that may leave while a key exchange runs: the transport's own (DISCONNECT, IGNORE,
// UNIMPLEMENTED, DEBUG), KEXINIT, NEWKEYS and the key-exchange method's messages.
bool isKexMethodMessage(std::uint8_t t)
{
    return t >= 30 && t <= 49;
}

bool passesKexGate(std::uint8_t t)
{
    return (t >= 1 && t <= 4) || t == 20 || t == 21 || isKexMethodMessage(t);
}

std::string statusText(const HostKeyStatus& status)
{
    switch (status.kind) {
    case HostKeyStatus::Kind::known:
        return "known";
    case HostKeyStatus::Kind::unknown:
        return "unknown";
    case HostKeyStatus::Kind::changed:
        return "changed(" + std::to_string(status.previous.size()) + ")";
    }
    return "unknown";
}

} // namespace

void SSHKeyExchange::send(ByteView message, ByteView body)
{
    if (client_.closedError_) {
        throw *client_.closedError_;
    }
    if (!kexPhase_.isIdle() && (message.empty() || !passesKexGate(message[0]))) {
        pendingOutbound_.emplace_back(Bytes(message.begin(), message.end()), Bytes(body.begin(), body.end()));
        return;
    }
    client_.transport_.writePacket(message, body);
    checkRekey();
}

void SSHKeyExchange::checkRekey()
{
    if (initialKexDone_ && kexPhase_.isIdle() && !client_.closedError_ &&
        client_.transport_.codec().reachedRekeyLimit(client_.options_.rekeyBytesThreshold,
                                                     client_.options_.rekeyPacketThreshold)) {
        start("volume");
    }
}

KexInitMessage SSHKeyExchange::makeKexInit() const
{
    AlgorithmPreferences preferences = client_.options_.algorithms;
    if (hostKey_) {
        // A later exchange offers only the algorithms of the key type the server presented first. The
        // known-hosts reordering below would change nothing among those, so the files are not read.
        std::vector<std::string> kept;
        for (const auto& name : preferences.hostKey) {
            auto algorithm = hostKeyAlgorithmFromRaw(name);
            if (algorithm && keyType(*algorithm) == hostKey_->algorithm) {
                kept.push_back(name);
            }
        }
        preferences.hostKey = std::move(kept);
    } else {
        auto known = client_.knownHosts_->knownKeyTypes(client_.options_.host, client_.options_.port);
        if (!known.empty()) {
            std::vector<std::string> first;
            std::vector<std::string> rest;
            for (const auto& name : preferences.hostKey) {
                auto algorithm = hostKeyAlgorithmFromRaw(name);
                bool isKnown = algorithm && std::find(known.begin(), known.end(), keyType(*algorithm)) != known.end();
                (isKnown ? first : rest).push_back(name);
            }
            first.insert(first.end(), rest.begin(), rest.end());
            preferences.hostKey = std::move(first);
        }
    }
    return KexInitMessage::client(preferences, secureRandomBytes(16), !initialKexDone_);
}

void SSHKeyExchange::start(const std::string& reason)
{
    if (!kexPhase_.isIdle()) {
        return;
    }
    KexInitMessage message = makeKexInit();
    Bytes payload = message.encode();
    LogParams params = client_.logParams_;
    params["reason"] = reason;
    params["bytesOut"] = std::to_string(client_.transport_.codec().bytesOut);
    params["bytesIn"] = std::to_string(client_.transport_.codec().bytesIn);
    kexToken_ = SorvelLogger::shared().begin(initialKexDone_ ? "ssh.rekey" : "ssh.kex", LogCategory::ssh, params);
    kexPhase_.state = KexPhase::SentInit{std::move(message), payload};
    client_.transport_.writePacket(payload);
    checkRekey();
}

void SSHKeyExchange::handleKexInit(const Bytes& payload)
{
    if (kexPhase_.isIdle()) {
        start("server");
    }
    auto* sent = kexPhase_.as<KexPhase::SentInit>();
    if (!sent) {
        throw SSHError::protocolError("unexpected KEXINIT");
    }
    KexInitMessage theirs = KexInitMessage::decode(payload);
    NegotiatedKex negotiated = KexNegotiation::negotiate(sent->ours, theirs, false);
    if (!initialKexDone_) {
        strictKex_ = negotiated.strict;
        if (strictKex_ && sawNonKexBeforeInit_) {
            throw SSHError::protocolError("strict KEX violation: KEXINIT was not the first packet");
        }
    }
    if (theirs.firstKexFollows && KexNegotiation::guessIsWrong(sent->ours, theirs)) {
        ignoreNextKexPacket_ = true;
    }
    if (kexToken_) {
        auto names = negotiated.publicDescription();
        kexToken_->note("negotiated", LogLevel::info,
                        {{"kex", names.kex},
                         {"hostKey", names.hostKey},
                         {"cipher", names.cipherClientToServer},
                         {"mac", names.macClientToServer},
                         {"strict", negotiated.strict ? "true" : "false"}});
    }
    KexEphemeral ephemeral = KexEphemeral::generate(negotiated.kex);
    SSHWriter init(30, 128);
    init.string(ephemeral.publicKey());
    Bytes ours = std::move(sent->payload);
    kexPhase_.state = KexPhase::AwaitingReply{std::move(ours), payload, negotiated, std::move(ephemeral)};
    client_.transport_.writePacket(init.data());
    checkRekey();
}

void SSHKeyExchange::handleECDHReply(Lock& lock, const Bytes& payload)
{
    auto* phase = kexPhase_.as<KexPhase::AwaitingReply>();
    if (!phase) {
        throw SSHError::protocolError("unexpected KEX_ECDH_REPLY");
    }
    if (payload.empty()) {
        throw SSHError::protocolError("truncated message");
    }
    SSHReader reader(payload);
    reader.byte();
    Bytes hostKeyBlob = reader.string();
    Bytes serverPublic = reader.string();
    Bytes signature = reader.string();

    const NegotiatedKex negotiated = phase->negotiated;
    std::string type = SSHSignatureVerifier::keyType(hostKeyBlob);
    if (type != keyType(negotiated.hostKey)) {
        throw SSHError::protocolError("host key type does not match negotiated algorithm");
    }
    Bytes secret = phase->ephemeral.sharedSecret(serverPublic);
    SSHHash hashKind = hashForKex(negotiated.kex);
    // V_C is the identification line without its CR LF, as the exchange hash defines it.
    ExchangeHashInput input{std::string(clientIdentification),
                            client_.transport_.serverIdentification(),
                            phase->ours,
                            phase->theirs,
                            hostKeyBlob,
                            phase->ephemeral.publicKey(),
                            serverPublic,
                            secret};
    Bytes exchangeHash = KexMath::exchangeHash(hashKind, input);
    if (!SSHSignatureVerifier::verify(signature, exchangeHash, hostKeyBlob, rawValue(negotiated.hostKey))) {
        throw SSHError::protocolError("invalid host key signature");
    }

    SSHHostKey key{type, hostKeyBlob};
    if (!hostKey_) {
        verifyHostKey(lock, key);
        if (client_.closedError_) {
            throw *client_.closedError_;
        }
        hostKey_ = key;
    } else if (key.algorithm != hostKey_->algorithm || key.blob != hostKey_->blob) {
        Log::error(LogCategory::ssh, "host key changed during re-exchange", client_.logParams_);
        throw SSHError::hostKeyRejected(key.fingerprintSHA256());
    }
    if (!sessionID_) {
        sessionID_ = exchangeHash;
    }
    auto protections = KexMath::makeProtections(negotiated, hashKind, secret, exchangeHash, *sessionID_);
    const std::uint8_t newKeys = 21;
    client_.transport_.writePacket(ByteView(&newKeys, 1));
    checkRekey();
    client_.transport_.codec().outbound = std::move(protections.c2s);
    if (strictKex_) {
        client_.transport_.codec().sendSeq = 0;
    }
    kexPhase_.state = KexPhase::AwaitingNewKeys{std::move(protections.s2c), negotiated};
    releasePendingOutbound();
}

void SSHKeyExchange::handleNewKeys()
{
    auto* phase = kexPhase_.as<KexPhase::AwaitingNewKeys>();
    if (!phase) {
        throw SSHError::protocolError("unexpected NEWKEYS");
    }
    client_.transport_.codec().inbound = std::move(phase->inbound);
    if (strictKex_) {
        client_.transport_.codec().recvSeq = 0;
    }
    negotiated_ = phase->negotiated;
    kexPhase_.state = KexPhase::Idle{};
    client_.transport_.codec().resetKeyPeriodCounters();
    const bool wasDone = initialKexDone_;
    initialKexDone_ = true;
    if (wasDone) {
        ++rekeyCount_;
    }
    if (kexToken_) {
        kexToken_->succeed({{"kex", std::string(rawValue(negotiated_->kex))},
                            {"cipher", std::string(rawValue(negotiated_->cipherC2S))}});
        kexToken_.reset();
    }
    if (!wasDone) {
        auto waiters = std::exchange(kexWaiters_, {});
        for (auto& waiter : waiters) {
            waiter.setValue();
        }
    }
    releasePendingOutbound();
}

void SSHKeyExchange::releasePendingOutbound()
{
    auto pending = std::exchange(pendingOutbound_, {});
    for (const auto& [message, body] : pending) {
        client_.transport_.writePacket(message, body);
    }
}

void SSHKeyExchange::verifyHostKey(Lock& lock, const SSHHostKey& key)
{
    LogParams params = client_.logParams_;
    params["type"] = key.algorithm;
    params["fingerprint"] = key.fingerprintSHA256();
    // A revoked key is refused before anyone is asked.
    if (client_.knownHosts_->isRevoked(key)) {
        Log::error(LogCategory::ssh, "host key is revoked", params);
        throw SSHError::hostKeyRejected(params["fingerprint"]);
    }
    HostKeyStatus status = client_.knownHosts_->status(client_.options_.host, client_.options_.port, key);
    LogParams statusParams = params;
    statusParams["status"] = statusText(status);
    Log::info(LogCategory::ssh, "host key status", statusParams);

    // The time the user takes to decide does not count against the setup time.
    client_.watchdogTask_.cancel();
    bool accepted = false;
    lock.unlock();
    try {
        accepted = client_.verifier_ &&
                   client_.verifier_->verify(client_.options_.host, client_.options_.port, key, status);
    } catch (...) {
        lock.lock();
        throw;
    }
    lock.lock();
    if (!client_.handshakeDone_ && !client_.closedError_) {
        client_.armWatchdog();
    }
    if (!accepted) {
        Log::warning(LogCategory::ssh, "host key rejected", params);
        throw SSHError::hostKeyRejected(params["fingerprint"]);
    }
    Log::info(LogCategory::ssh, "host key accepted", params);
}

void SSHKeyExchange::waitForInitial()
{
    Future<void> done;
    {
        Lock lock(client_.mutex_);
        if (client_.closedError_) {
            throw *client_.closedError_;
        }
        if (initialKexDone_) {
            return;
        }
        Promise<void> waiter;
        done = waiter.future();
        kexWaiters_.push_back(std::move(waiter));
    }
    done.get();
}

void SSHKeyExchange::noteInbound(std::uint8_t type)
{
    if (!initialKexDone_) {
        if (type != 20 && !receivedAnyPacket_) {
            sawNonKexBeforeInit_ = true;
        }
        if (strictKex_ && type != 1 && type != 20 && type != 21 && !isKexMethodMessage(type)) {
            throw SSHError::protocolError("strict KEX violation: unexpected message " + std::to_string(type) +
                                          " during initial key exchange");
        }
    }
    receivedAnyPacket_ = true;
}

void SSHKeyExchange::handleMethodMessage(Lock& lock, std::uint8_t type, const Bytes& payload)
{
    if (ignoreNextKexPacket_) {
        ignoreNextKexPacket_ = false;
    } else if (type == 31) {
        handleECDHReply(lock, payload);
    } else {
        throw SSHError::protocolError("unexpected key exchange message " + std::to_string(type));
    }
}

void SSHKeyExchange::fail(const SSHError& error)
{
    if (kexToken_) {
        LogParams params;
        if (const auto& offer = error.offer()) {
            // What OpenSSH's client prints beside the same failure: both sides' offers for the kind.
            params = {{"kind", error.detail()},
                      {"client", SSHError::offeredText(offer->client)},
                      {"server", SSHError::offeredText(offer->server)}};
        }
        kexToken_->fail(std::make_exception_ptr(error), params);
        kexToken_.reset();
    }
    auto failure = std::make_exception_ptr(error);
    auto kexWaiters = std::exchange(kexWaiters_, {});
    for (auto& waiter : kexWaiters) {
        waiter.setError(failure);
    }
    pendingOutbound_.clear();
}

} // namespace sorvel::ssh
