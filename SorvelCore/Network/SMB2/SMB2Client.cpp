#include "SorvelCore/Network/SMB2/SMB2Client.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>

#include <QUuid>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelCore/Network/SMB2/NTLMSSP.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

namespace {

using Clock = SMB2NWTransport::Clock;

constexpr std::uint16_t creditRequest = 64;
constexpr std::uint8_t sessionFlagGuest = 0x1;
constexpr std::uint8_t sessionFlagNull = 0x2;
constexpr std::uint8_t sessionFlagEncrypt = 0x4;
constexpr std::uint8_t securityModeSigningRequired = 0x2;
// SMB2_SHAREFLAG_ENCRYPT_DATA: a share that takes only encrypted requests (0x800 only forces level II oplocks).
constexpr std::uint32_t shareFlagEncrypt = 0x8000;

// The transport the set-up starts on, chosen as the mount asks: a DNS-SD service through its cached
// address, the service itself, then its resolved address; a host directly.
std::unique_ptr<SMB2NWTransport> openTransport(const SMBMountInfo& mount, double timeout,
                                               const SMB2NWTransport::StopCheck& stop)
{
    const double quick = std::min(timeout, SMB2Client::cachedAddressSeconds);
    if (mount.bonjourService) {
        const std::string key = SMBResolvedEndpointCache::key(*mount.bonjourService);
        if (const auto cached = SMBResolvedEndpointCache::lookup(key)) {
            try {
                return SMB2NWTransport::openDirect(cached->host, cached->port, quick, stop).transport;
            } catch (const SMB2Error&) {
                // The address no longer answers: ask the service again.
            }
        }
        SMBResolvedEndpointCache::remove(key);
        auto service = std::make_unique<SMB2NWTransport>(*mount.bonjourService, timeout, std::nullopt, stop);
        const auto resolved = service->resolvedHostPort();
        const auto host = resolved ? SMB2NWTransport::directHost(resolved->host) : std::nullopt;
        if (!host) {
            return service;
        }
        SMBResolvedEndpointCache::store(key, {*host, resolved->port});
        try {
            auto direct = SMB2NWTransport::openDirect(*host, resolved->port, quick, stop).transport;
            service->close();
            return direct;
        } catch (const SMB2Error&) {
            return service;
        }
    }
    if (SMB2NWTransport::directHost(mount.host)) {
        return SMB2NWTransport::openDirect(mount.host, mount.port, timeout, stop).transport;
    }
    if (mount.port == 0) {
        throw SMB2Error::connectionFailed("Invalid port " + std::to_string(mount.port));
    }
    return std::make_unique<SMB2NWTransport>(SMB2NWTransport::HostPort{mount.host, mount.port}, timeout, std::nullopt,
                                            stop);
}

struct Reply {
    SMB2Bytes bytes;
    SMB2Header header;
};

} // namespace

namespace SMB2SetupReply {

Negotiated negotiate(SMB2View reply)
{
    const SMB2Reader reader(reply);
    if (reader.size() < 104) {
        throw SMB2Error::ntStatus(0);
    }
    const std::uint16_t dialect = reader.readLE16(68);
    if (std::find(std::begin(SMB2Wire::offeredDialects), std::end(SMB2Wire::offeredDialects), dialect) ==
        std::end(SMB2Wire::offeredDialects)) {
        // A server that picks what the client never offered speaks a protocol the client does not.
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", dialect);
        throw SMB2Error::protocolError(std::string("Dialect ") + text + " was not offered");
    }
    return {reader.readU8(66), dialect, std::max<std::size_t>(reader.readLE32(100), SMB2Client::minWriteSize)};
}

SMB2View securityBuffer(SMB2View reply)
{
    const SMB2Reader reader(reply);
    if (reader.size() < 72) {
        throw SMB2Error::protocolError("Short SESSION_SETUP challenge");
    }
    const std::size_t offset = reader.readLE16(68);
    const std::size_t length = reader.readLE16(70);
    if (!reader.has(offset, length)) {
        throw SMB2Error::protocolError("Invalid security buffer: offset " + std::to_string(offset) + ", length " +
                                       std::to_string(length) + " in a reply of " + std::to_string(reader.size()) +
                                       " bytes");
    }
    return reader.view(offset, length);
}

std::uint8_t sessionFlags(SMB2View reply)
{
    const SMB2Reader reader(reply);
    return reader.size() >= 68 ? reader.readU8(66) : 0;
}

std::uint32_t shareFlags(SMB2View reply)
{
    const SMB2Reader reader(reply);
    if (reader.size() < 80) {
        throw SMB2Error::ntStatus(0);
    }
    return reader.readLE32(68);
}

} // namespace SMB2SetupReply

// The set-up's one linear pass, with the credit balance it keeps on the way.
struct SMB2SessionSetup {
    SMB2Client& client;
    const SMB2Client::Limits& limits;
    long long credits = 0;

    void send(const SMB2Header& header, const SMB2Bytes& body, bool countCredit = true)
    {
        SMB2Bytes message = header.encode();
        appendBytes(message, body);
        if (client.signingKey_) {
            SMB2Wire::signSMB2(message, *client.signingKey_);
        }
        client.transport_->send(SMB2Wire::frame(message), Clock::now() + limits.send);
        if (countCredit) {
            --credits;
        }
    }

    // The final reply to the request of `command` with `messageId`: interim replies are skipped and
    // their credits counted; a reply for another command or message is refused, and a final reply of
    // a signed session must carry its signature.
    Reply receive(SMB2Command command, std::uint64_t messageId)
    {
        const auto deadline = Clock::now() + limits.setupReply;
        for (;;) {
            SMB2Bytes frame = client.transport_->receiveFrame(deadline);
            SMB2Header header = SMB2Header::decode(frame, 0);
            SMB2Wire::checkAnswers(header, static_cast<std::uint16_t>(command), messageId);
            credits += header.creditRequestOrResponse;
            if (header.status == SMB2Status::pending) {
                if ((header.flags & SMB2HeaderFlags::asyncResponse) != 0) {
                    continue;
                }
                throw SMB2Error::ntStatus(header.status);
            }
            client.checkReplySignature(frame, header);
            return {std::move(frame), std::move(header)};
        }
    }

    SMB2Header request(SMB2Command command, std::uint64_t messageId) const
    {
        SMB2Header header;
        header.creditCharge = 1;
        header.command = static_cast<std::uint16_t>(command);
        header.creditRequestOrResponse = creditRequest;
        header.messageId = messageId;
        header.sessionId = client.sessionId_;
        return header;
    }

    void run(const SMBMountInfo& mount, const std::optional<SMBCredential>& credential)
    {
        // NEGOTIATE.
        const QUuid uuid = QUuid::createUuid();
        const QByteArray guid = uuid.toRfc4122();
        send(request(SMB2Command::negotiate, 0),
             SMB2Wire::encodeNegotiateBody(SMB2View(reinterpret_cast<const std::uint8_t*>(guid.data()),
                                                    static_cast<std::size_t>(guid.size()))),
             false);
        const Reply negotiate = receive(SMB2Command::negotiate, 0);
        if (negotiate.header.status != SMB2Status::success) {
            throw SMB2Error::ntStatus(negotiate.header.status);
        }
        const auto negotiated = SMB2SetupReply::negotiate(negotiate.bytes);
        client.dialectRevision_ = negotiated.dialectRevision;
        client.maxWriteSize_ = negotiated.maxWriteSize;

        // First SESSION_SETUP.
        send(request(SMB2Command::sessionSetup, 1),
             SMB2Wire::encodeSessionSetupBody(NTLMSSP::wrapSPNEGOInit(NTLMSSP::makeNegotiateMessage())));
        const Reply first = receive(SMB2Command::sessionSetup, 1);
        client.sessionId_ = first.header.sessionId;
        if (first.header.status == SMB2Status::success) {
            if ((SMB2SetupReply::sessionFlags(first.bytes) & sessionFlagEncrypt) != 0) {
                throw SMB2Error::unsupported();
            }
            client.nextMessageId_ = 2;
        } else if (first.header.status == SMB2Status::moreProcessingRequired) {
            authenticate(first, credential, negotiated.securityMode);
        } else {
            throw SMB2Error::ntStatus(first.header.status);
        }

        // TREE_CONNECT.
        const std::string server = mount.bonjourService ? mount.bonjourService->name : mount.host;
        const std::uint64_t treeMessage = client.nextMessageId_++;
        send(request(SMB2Command::treeConnect, treeMessage),
             SMB2Wire::encodeTreeConnectBody("\\\\" + server + "\\" + mount.share));
        const Reply tree = receive(SMB2Command::treeConnect, treeMessage);
        if (tree.header.status != SMB2Status::success) {
            throw SMB2Error::ntStatus(tree.header.status);
        }
        if ((SMB2SetupReply::shareFlags(tree.bytes) & shareFlagEncrypt) != 0) {
            throw SMB2Error::unsupported();
        }
        client.treeId_ = tree.header.treeId;
        client.availableCredits_ = static_cast<int>(std::clamp<long long>(credits, 1, SMB2Client::maxCredits));
    }

    // The second SESSION_SETUP, after the server's challenge, and the signing decision.
    void authenticate(const Reply& challengeReply, const std::optional<SMBCredential>& credential, std::uint8_t securityMode)
    {
        const SMB2View buffer = SMB2SetupReply::securityBuffer(challengeReply.bytes);
        SMB2Bytes message;
        std::optional<SMB2Bytes> sessionKey;
        if (credential) {
            const auto challenge = NTLMSSP::parseChallenge(buffer);
            auto authenticate = NTLMSSP::makeNTLMv2AuthenticateMessage(*credential, challenge);
            message = std::move(authenticate.message);
            sessionKey = std::move(authenticate.sessionKey);
        } else {
            message = NTLMSSP::makeGuestAuthenticateMessage();
        }

        send(request(SMB2Command::sessionSetup, 2), SMB2Wire::encodeSessionSetupBody(NTLMSSP::wrapSPNEGOResp(message)));
        const Reply second = receive(SMB2Command::sessionSetup, 2);
        if (second.header.status != SMB2Status::success) {
            throw SMB2Error::ntStatus(second.header.status);
        }
        client.sessionId_ = second.header.sessionId;
        client.nextMessageId_ = 3;

        const std::uint8_t sessionFlags = SMB2SetupReply::sessionFlags(second.bytes);
        if ((sessionFlags & sessionFlagEncrypt) != 0) {
            throw SMB2Error::unsupported();
        }
        if ((sessionFlags & (sessionFlagGuest | sessionFlagNull)) != 0 || !sessionKey) {
            return;
        }
        const bool signingRequired = (securityMode & securityModeSigningRequired) != 0;
        if ((client.dialectRevision_ >> 8) < 3) {
            if (signingRequired) {
                client.signingKey_ = std::move(sessionKey);
            }
            return;
        }
        if (signingRequired) {
            throw SMB2Error::unsupported();
        }
    }
};

std::unique_ptr<SMB2Client> SMB2Client::connect(const SMBMountInfo& mount, const std::optional<SMBCredential>& credential,
                                                double timeout, const Limits& limits,
                                                const SMB2NWTransport::StopCheck& stop)
{
    if (mount.username && !credential) {
        throw SMB2Error::unsupported();
    }
    std::unique_ptr<SMB2Client> client(new SMB2Client());
    client->limits_ = limits;
    client->transport_ = openTransport(mount, timeout, stop);
    // From here a failure throws out through the client, whose transport closes with it.
    SMB2SessionSetup setup{*client, limits};
    setup.run(mount, credential);
    client->lastAnswer_ = Clock::now();
    client->waitingSince_ = client->lastAnswer_;
    return client;
}

SMB2Client::~SMB2Client()
{
    if (transport_) {
        transport_->close();
    }
}

void SMB2Client::checkReplySignature(SMB2View message, const SMB2Header& header) const
{
    if (!signingKey_) {
        return;
    }
    if (header.status == SMB2Status::pending && (header.flags & SMB2HeaderFlags::asyncResponse) != 0) {
        return;
    }
    if (!SMB2Wire::verifySMB2(message, *signingKey_)) {
        throw SMB2Error::protocolError("Missing or invalid SMB2 reply signature");
    }
}

std::uint64_t SMB2Client::takeMessageIds(std::uint16_t creditCharge)
{
    const std::uint64_t first = nextMessageId_;
    nextMessageId_ += std::max<std::uint16_t>(creditCharge, 1);
    return first;
}

void SMB2Client::addCredits(int granted)
{
    availableCredits_ = static_cast<int>(
        std::min<long long>(static_cast<long long>(availableCredits_) + granted, maxCredits));
}

void SMB2Client::spendCredits(int count)
{
    availableCredits_ = std::max(availableCredits_ - count, 0);
}

std::uint64_t SMB2Client::sendCompound(const std::vector<SMB2Message>& messages)
{
    if (messages.empty()) {
        throw SMB2Error::protocolError("Empty SMB2 compound");
    }
    SMB2Wire::buildFramedCompoundInto(sendBuffer_, messages, signingKey_);
    transport_->send(sendBuffer_);
    std::vector<std::pair<std::uint64_t, std::uint16_t>> expected;
    expected.reserve(messages.size());
    for (const auto& message : messages) {
        expected.emplace_back(message.first.messageId, message.first.command);
    }
    compounds_.expect(expected);
    return expected.front().first;
}

std::uint64_t SMB2Client::sendFramed(SMB2View frame, const SMB2Header& header)
{
    transport_->send(frame);
    compounds_.expect({{header.messageId, header.command}});
    return header.messageId;
}

SMB2CompoundResult SMB2Client::receiveCompoundResponse()
{
    // The wait starts with the call: the caller's own time between calls (a pause included) is no
    // silence of the server's. Only a final reply to a request restarts it.
    waitingSince_ = Clock::now();
    while (!compounds_.hasAnswered()) {
        const SMB2Bytes frame = transport_->receiveFrame(waitingSince_ + limits_.finalReply);
        if (compounds_.take(frame, [this](SMB2View message, const SMB2Header& header) {
                checkReplySignature(message, header);
            })) {
            lastAnswer_ = Clock::now();
            waitingSince_ = lastAnswer_;
        }
    }
    return compounds_.next();
}

namespace {

// A wait that neither the calling task's cancellation nor the transport's stop check ends: the
// wait-out after a stop, and the end of the connection.
template <typename F> void outsideTheStop(SMB2NWTransport& transport, F&& body)
{
    withoutCancellation([&] {
        const SMB2NWTransport::StopCheck stop = transport.stopCheck();
        transport.setStopCheck({});
        try {
            body();
        } catch (...) {
            transport.setStopCheck(stop);
            throw;
        }
        transport.setStopCheck(stop);
    });
}

} // namespace

bool SMB2Client::drainReplies()
{
    if (!waitOutEnd_) {
        waitOutEnd_ = Clock::now() + limits_.drain;
        if (compounds_.isWaiting() && !transport_->peerEnded()) {
            // So that the log says what a slow Cancel or failure waits for.
            Log::info(LogCategory::volumes, "waiting out the replies the SMB2 server still owes",
                      LogParams{{"boundMs", std::to_string(limits_.drain.count())}});
        }
    }
    outsideTheStop(*transport_, [&] {
        try {
            while (compounds_.isWaiting()) {
                const SMB2Bytes frame = transport_->receiveFrame(*waitOutEnd_);
                if (compounds_.take(frame, [this](SMB2View message, const SMB2Header& header) {
                        checkReplySignature(message, header);
                    })) {
                    lastAnswer_ = Clock::now();
                    silenceEnd_ = silenceEnd_.value_or(lastAnswer_);
                }
            }
        } catch (...) {
            // The connection ended, the bound passed, or a reply that breaks the protocol: the server
            // can no longer be waited for.
        }
    });
    silenceEnd_ = silenceEnd_.value_or(Clock::now());
    return !compounds_.isWaiting() || transport_->peerEnded();
}

SMB2NWTransport::Clock::duration SMB2Client::silence() const
{
    return silenceEnd_.value_or(Clock::now()) - waitingSince_;
}

bool SMB2Client::isOwed(std::uint64_t messageId) const
{
    return compounds_.isOpen(messageId) && !transport_->peerEnded();
}

void SMB2Client::pipelineIndexed(
    std::size_t count, const std::function<std::vector<SMB2Request>(std::size_t)>& build,
    const std::function<void(std::size_t, std::optional<std::uint32_t>)>& onResult,
    const std::function<void(std::size_t, bool)>& onUnanswered)
{
    std::map<std::uint64_t, std::size_t> inFlight; // first message id → item index
    try {
        pipelineTurns(count, build, onResult, inFlight);
    } catch (...) {
        // What the server has not answered may still happen there: waited out before anything in
        // flight is named.
        drainReplies();
        for (const auto& [id, index] : inFlight) {
            onUnanswered(index, isOwed(id));
        }
        throw;
    }
}

void SMB2Client::pipelineTurns(std::size_t count,
                               const std::function<std::vector<SMB2Request>(std::size_t)>& build,
                               const std::function<void(std::size_t, std::optional<std::uint32_t>)>& onResult,
                               std::map<std::uint64_t, std::size_t>& inFlight)
{
    std::exception_ptr stored;
    std::size_t next = 0;
    for (;;) {
        while (next < count && !stored) {
            std::vector<SMB2Request> requests = build(next);
            if (requests.empty()) {
                ++next;
                continue;
            }
            if (!inFlight.empty() && (inFlight.size() >= pipelineWindow ||
                                      static_cast<std::size_t>(availableCredits_) < requests.size())) {
                break;
            }
            std::vector<SMB2Message> messages;
            messages.reserve(requests.size());
            for (auto& [command, body] : requests) {
                SMB2Header header;
                header.creditCharge = 1;
                header.command = static_cast<std::uint16_t>(command);
                header.creditRequestOrResponse = pipelineCreditRequest;
                header.flags = messages.empty() ? 0 : SMB2HeaderFlags::relatedOperation;
                header.messageId = takeMessageIds(1);
                header.treeId = treeId_;
                header.sessionId = sessionId_;
                messages.emplace_back(std::move(header), std::move(body));
            }
            const std::uint64_t first = sendCompound(messages);
            spendCredits(static_cast<int>(messages.size()));
            inFlight.emplace(first, next);
            ++next;
        }
        if (inFlight.empty()) {
            break;
        }
        const SMB2CompoundResult result = receiveCompoundResponse();
        addCredits(result.creditsGranted);
        const auto item = inFlight.find(result.messageId);
        if (item == inFlight.end()) {
            continue;
        }
        const std::size_t index = item->second;
        inFlight.erase(item);
        if (!stored) {
            try {
                onResult(index, result.firstFailureStatus);
            } catch (...) {
                stored = std::current_exception();
            }
        }
    }
    if (stored) {
        std::rethrow_exception(stored);
    }
}

bool SMB2Client::disconnect(bool confirmEnd)
{
    if (disconnected_) {
        return transport_->peerEnded() || !compounds_.isWaiting();
    }
    disconnected_ = true;
    const auto sendIgnoringErrors = [this](SMB2Command command, std::uint32_t treeId) {
        SMB2Header header;
        header.creditCharge = 1;
        header.command = static_cast<std::uint16_t>(command);
        header.creditRequestOrResponse = 1;
        header.messageId = nextMessageId_++;
        header.treeId = treeId;
        header.sessionId = sessionId_;
        SMB2Bytes message = header.encode();
        appendBytes(message, SMB2Wire::encodeSimple4Body());
        if (signingKey_) {
            SMB2Wire::signSMB2(message, *signingKey_);
        }
        try {
            transport_->send(SMB2Wire::frame(message));
        } catch (...) {
            // A session that is gone is as good as logged off.
        }
    };
    // Nothing owed, nothing that can still run: only a server that still owes replies is waited for.
    bool ended = transport_->peerEnded() || !compounds_.isWaiting();
    outsideTheStop(*transport_, [&] {
        sendIgnoringErrors(SMB2Command::treeDisconnect, treeId_);
        sendIgnoringErrors(SMB2Command::logoff, 0);
        if (confirmEnd && !ended) {
            ended = transport_->awaitPeerEnd(waitOutEnd_.value_or(Clock::now() + limits_.drain));
        }
    });
    transport_->close();
    return ended;
}

} // namespace sorvel::core
