// Key exchange in the connection: the outbound gate that holds ordinary messages back while keys
// change, the rekey test, the four steps of an exchange and the host-key check of the first one.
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
bool passesKexGate(std::uint8_t t)
{
    return (t >= 1 && t <= 4) || t == 20 || t == 21 || (t >= 30 && t <= 49);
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

void SSHClient::sendLocked(ByteView message, ByteView body)
{
    if (closedError_) {
        throw *closedError_;
    }
    if (!kexPhase_.isIdle() && (message.empty() || !passesKexGate(message[0]))) {
        pendingOutbound_.emplace_back(Bytes(message.begin(), message.end()), Bytes(body.begin(), body.end()));
        return;
    }
    writePacket(message, body);
    checkRekey();
}

void SSHClient::writePacket(ByteView message, ByteView body)
{
    socket_->send(codec_.seal(message, body));
}

void SSHClient::checkRekey()
{
    if (initialKexDone_ && kexPhase_.isIdle() && !closedError_ &&
        codec_.reachedRekeyLimit(options_.rekeyBytesThreshold, options_.rekeyPacketThreshold)) {
        startKex("volume");
    }
}

KexInitMessage SSHClient::makeKexInit() const
{
    AlgorithmPreferences preferences = options_.algorithms;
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
        auto known = knownHosts_->knownKeyTypes(options_.host, options_.port);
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

void SSHClient::startKex(const std::string& reason)
{
    if (!kexPhase_.isIdle()) {
        return;
    }
    KexInitMessage message = makeKexInit();
    Bytes payload = message.encode();
    LogParams params = logParams_;
    params["reason"] = reason;
    params["bytesOut"] = std::to_string(codec_.bytesOut);
    params["bytesIn"] = std::to_string(codec_.bytesIn);
    kexToken_ = SorvelLogger::shared().begin(initialKexDone_ ? "ssh.rekey" : "ssh.kex", LogCategory::ssh, params);
    kexPhase_.state = KexPhase::SentInit{std::move(message), payload};
    writePacket(payload);
    checkRekey();
}

void SSHClient::handleKexInit(const Bytes& payload)
{
    if (kexPhase_.isIdle()) {
        startKex("server");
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
    writePacket(init.data());
    checkRekey();
}

void SSHClient::handleECDHReply(Lock& lock, const Bytes& payload)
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
                            serverIdentification_,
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
        if (closedError_) {
            throw *closedError_;
        }
        hostKey_ = key;
    } else if (key.algorithm != hostKey_->algorithm || key.blob != hostKey_->blob) {
        Log::error(LogCategory::ssh, "host key changed during re-exchange", logParams_);
        throw SSHError::hostKeyRejected(key.fingerprintSHA256());
    }
    if (!sessionID_) {
        sessionID_ = exchangeHash;
    }
    auto protections = KexMath::makeProtections(negotiated, hashKind, secret, exchangeHash, *sessionID_);
    const std::uint8_t newKeys = 21;
    writePacket(ByteView(&newKeys, 1));
    checkRekey();
    codec_.outbound = std::move(protections.c2s);
    if (strictKex_) {
        codec_.sendSeq = 0;
    }
    kexPhase_.state = KexPhase::AwaitingNewKeys{std::move(protections.s2c), negotiated};
    releasePendingOutbound();
}

void SSHClient::handleNewKeys()
{
    auto* phase = kexPhase_.as<KexPhase::AwaitingNewKeys>();
    if (!phase) {
        throw SSHError::protocolError("unexpected NEWKEYS");
    }
    codec_.inbound = std::move(phase->inbound);
    if (strictKex_) {
        codec_.recvSeq = 0;
    }
    negotiated_ = phase->negotiated;
    kexPhase_.state = KexPhase::Idle{};
    codec_.resetKeyPeriodCounters();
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

void SSHClient::releasePendingOutbound()
{
    auto pending = std::exchange(pendingOutbound_, {});
    for (const auto& [message, body] : pending) {
        writePacket(message, body);
    }
}

void SSHClient::verifyHostKey(Lock& lock, const SSHHostKey& key)
{
    LogParams params = logParams_;
    params["type"] = key.algorithm;
    params["fingerprint"] = key.fingerprintSHA256();
    // A revoked key is refused before anyone is asked.
    if (knownHosts_->isRevoked(key)) {
        Log::error(LogCategory::ssh, "host key is revoked", params);
        throw SSHError::hostKeyRejected(params["fingerprint"]);
    }
    HostKeyStatus status = knownHosts_->status(options_.host, options_.port, key);
    LogParams statusParams = params;
    statusParams["status"] = statusText(status);
    Log::info(LogCategory::ssh, "host key status", statusParams);

    // The time the user takes to decide does not count against the setup time.
    watchdogTask_.cancel();
    bool accepted = false;
    lock.unlock();
    try {
        accepted = verifier_ && verifier_->verify(options_.host, options_.port, key, status);
    } catch (...) {
        lock.lock();
        throw;
    }
    lock.lock();
    if (!handshakeDone_ && !closedError_) {
        armWatchdog();
    }
    if (!accepted) {
        Log::warning(LogCategory::ssh, "host key rejected", params);
        throw SSHError::hostKeyRejected(params["fingerprint"]);
    }
    Log::info(LogCategory::ssh, "host key accepted", params);
}

} // namespace sorvel::ssh
