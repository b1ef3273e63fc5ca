// The scripted server's side of one connection; it uses nothing of the test framework, so that fuzz
// targets can drive it too.
#include "tests/SorvelSSH/FakeSSHServer.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Kex/KexEphemeral.h"
#include "SorvelSSH/Kex/KexMath.h"
#include "SorvelSSH/Kex/KexNegotiation.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh::test {

namespace {

// The patience as poll() wants it, in milliseconds: 30 seconds become 30000.
int waitMillis()
{
    return static_cast<int>(std::chrono::milliseconds(FakeSSHSession::patience).count());
}

} // namespace

// Takes over fd, which the destructor closes, but keeps only the address of the host key, so the
// key must outlive the session.
FakeSSHSession::FakeSSHSession(int fd, const testing::Ed25519TestKey& hostKey) : fd_(fd), hostKey_(&hostKey) {}

FakeSSHSession::~FakeSSHSession()
{
    ::close(fd_);
}

void FakeSSHSession::writeRaw(ByteView bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of a
        // SIGPIPE that would end the whole test process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("fake server: write failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

// Does a single read, which either adds bytes to the codec's buffer or sets ended_. Callers loop:
// they first try to take a whole line or packet from the buffer, then look at ended_, and only
// then call this.
void FakeSSHSession::fill()
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMillis()) != 1) {
        throw std::runtime_error("fake server: nothing arrived in time");
    }
    std::uint8_t buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A reset by the client counts as the end of the stream, so receiveOrEnd() returns nothing for
    // it rather than throwing.
    if (n < 0 && errno == ECONNRESET) {
        n = 0;
    }
    if (n < 0) {
        throw std::runtime_error("fake server: read failed");
    }
    if (n == 0) {
        ended_ = true;
        return;
    }
    codec_.buffer.append(ByteView(buffer, static_cast<std::size_t>(n)));
}

std::string FakeSSHSession::exchangeIdentification(const std::string& ours)
{
    // Kept without the line end that goes over the wire, because the exchange hash takes the bare
    // line.
    identifyAs(ours);
    writeRaw(ours + "\r\n");
    return readClientIdentification();
}

std::string FakeSSHSession::readClientIdentification()
{
    for (;;) {
        if (auto newline = codec_.buffer.firstNewline()) {
            // Takes the line only; packet bytes that came in the same read stay in the buffer for
            // codec_.open().
            Bytes raw = codec_.buffer.take(*newline + 1);
            clientLine_.assign(raw.begin(), raw.end());
            // For "SSH-2.0-X\r\n", clientLine_ keeps everything and clientVersion_ becomes
            // "SSH-2.0-X", the form the exchange hash needs. A line ending in a bare newline gives
            // the same version.
            clientVersion_ = clientLine_.substr(0, clientLine_.size() - 1);
            if (!clientVersion_.empty() && clientVersion_.back() == '\r') {
                clientVersion_.pop_back();
            }
            return clientVersion_;
        }
        if (ended_) {
            throw std::runtime_error("fake server: the client ended before its identification");
        }
        fill();
    }
}

void FakeSSHSession::send(ByteView payload)
{
    writeRaw(codec_.seal(payload));
}

std::optional<Bytes> FakeSSHSession::receiveOrEnd()
{
    for (;;) {
        // Buffered packets are handed out before ended_ is looked at, so what the client sent just
        // before closing is still received.
        if (auto packet = codec_.open()) {
            lastSeq_ = packet->seq;
            // Message 1 is DISCONNECT. It is noted in disconnect_ and still returned, so a script
            // can also wait for it with expect(1).
            if (!packet->payload.empty() && packet->payload[0] == 1) {
                SSHReader reader(packet->payload);
                reader.byte();
                ReceivedDisconnect received;
                received.reason = reader.uint32();
                received.description = reader.utf8();
                disconnect_ = received;
            }
            return std::move(packet->payload);
        }
        if (ended_) {
            return std::nullopt;
        }
        fill();
    }
}

Bytes FakeSSHSession::receive()
{
    auto packet = receiveOrEnd();
    if (!packet) {
        throw std::runtime_error("fake server: the client ended the connection");
    }
    return std::move(*packet);
}

std::optional<ReceivedDisconnect> FakeSSHSession::receiveUntilEnd()
{
    try {
        // Runs only for the note receiveOrEnd() makes in disconnect_. A client that stays silent
        // past the patience still fails the script, since that runtime_error is not caught here.
        while (receiveOrEnd()) {
        }
    } catch (const SSHError&) {
        // Bytes that do not open (the client closed mid-packet) end the stream as well.
    }
    return disconnect_;
}

// By default IGNORE (2) and GLOBAL_REQUEST (80) are passed over, as a client may send them between
// the messages a script waits for. The key exchange passes an empty list, so there any other
// packet fails the script.
Bytes FakeSSHSession::expect(std::uint8_t type, std::vector<std::uint8_t> skipping)
{
    for (;;) {
        Bytes packet = receive();
        if (!packet.empty() && packet[0] == type) {
            return packet;
        }
        if (!packet.empty() && std::find(skipping.begin(), skipping.end(), packet[0]) != skipping.end()) {
            continue;
        }
        throw std::runtime_error("fake server: expected message " + std::to_string(type) + ", got " +
                                 std::to_string(packet.empty() ? -1 : packet[0]));
    }
}

KexInitMessage FakeSSHSession::serverKexInit(const ServerKexSettings& settings) const
{
    KexInitMessage message;
    message.cookie = secureRandomBytes(16);
    message.kex = {settings.kex};
    // The strict marker belongs to the first exchange only; a rekey leaves it out and goes on with
    // the strict_ settled then.
    if (!firstExchangeDone_ && settings.strict) {
        message.kex.emplace_back("kex-strict-s-v00@openssh.com");
    }
    if (settings.extInfo) {
        message.kex.emplace_back("ext-info-s");
    }
    message.hostKey = {"ssh-ed25519"};
    message.encC2S = message.encS2C = {settings.cipher};
    message.macC2S = message.macS2C = {settings.mac};
    message.compC2S = message.compS2C = {"none"};
    return message;
}

void FakeSSHSession::keyExchange(const ServerKexSettings& settings, std::optional<Bytes> clientKexInit)
{
    completeKeyExchange(sendKexInit(settings), std::move(clientKexInit));
}

Bytes FakeSSHSession::sendKexInit(const ServerKexSettings& settings)
{
    // The encoded bytes are returned because the exchange hash covers the payload exactly as sent;
    // encoding a second message would draw another random cookie and change the hash.
    Bytes payload = serverKexInit(settings).encode();
    send(payload);
    return payload;
}

void FakeSSHSession::completeKeyExchange(const Bytes& oursPayload, std::optional<Bytes> clientKexInit)
{
    KexInitMessage ours = KexInitMessage::decode(oursPayload);
    Bytes theirsPayload = clientKexInit ? *clientKexInit : expect(20, {});
    KexInitMessage theirs = KexInitMessage::decode(theirsPayload);
    NegotiatedKex negotiated = KexNegotiation::negotiate(theirs, ours, true);
    if (!firstExchangeDone_) {
        strict_ = negotiated.strict;
    }
    // Message 30 brings the client's ephemeral public key as its one string after the type byte.
    Bytes init = expect(30, {});
    SSHReader reader(init);
    reader.byte();
    Bytes clientPublic = reader.string();
    auto ephemeral = KexEphemeral::generate(negotiated.kex);
    Bytes secret = ephemeral.sharedSecret(clientPublic);
    Bytes hostKeyBlob = hostKey_->publicBlob();
    SSHHash hashKind = hashForKex(negotiated.kex);
    // The protocol fixes the order of these values. If one differs from what the client hashes,
    // the client refuses the host key's signature.
    Bytes exchangeHash = KexMath::exchangeHash(hashKind, {clientVersion_, serverVersion_, theirsPayload, oursPayload,
                                                          hostKeyBlob, clientPublic, ephemeral.publicKey(), secret});
    // The session ID is the hash of the first exchange and survives every rekey, while
    // exchangeHash is new each time; deriving the keys takes both.
    if (!sessionID_) {
        sessionID_ = exchangeHash;
    }
    SSHWriter reply(31, 512);
    reply.string(hostKeyBlob).string(ephemeral.publicKey()).string(hostKey_->signatureBlob(exchangeHash));
    send(reply.data());
    auto protections = KexMath::makeProtections(negotiated, hashKind, secret, exchangeHash, *sessionID_);
    const std::uint8_t newKeys = 21;
    // NEWKEYS itself still goes out under the old protection, so the outbound keys are switched
    // only after it.
    send(ByteView(&newKeys, 1));
    codec_.outbound = std::move(protections.s2c);
    // Strict key exchange restarts the sequence numbers at 0 after NEWKEYS, for each direction at
    // its own switch and in rekeys too.
    if (strict_) {
        codec_.sendSeq = 0;
    }
    // Until the client's own NEWKEYS has been read, its packets are under the old keys, so the
    // inbound side changes last.
    expect(21, {});
    codec_.inbound = std::move(protections.c2s);
    if (strict_) {
        codec_.recvSeq = 0;
    }
    firstExchangeDone_ = true;
}

void FakeSSHSession::acceptNoneLogin()
{
    // SERVICE_REQUEST (5) is answered with SERVICE_ACCEPT (6), then USERAUTH_REQUEST (50) holds
    // user name, service and method. The first two are read just to reach the method.
    expect(5);
    SSHWriter accept(6);
    accept.string("ssh-userauth");
    send(accept.data());
    Bytes request = expect(50);
    SSHReader reader(request);
    reader.byte();
    reader.utf8();
    reader.utf8();
    if (reader.utf8() != "none") {
        throw std::runtime_error("fake server: expected the none method");
    }
    SSHWriter success(52);
    send(success.data());
}

std::uint32_t FakeSSHSession::expectChannelOpen()
{
    Bytes open = expect(90);
    SSHReader reader(open);
    reader.byte();
    // The channel type comes before the client's number and is skipped; window and maximum packet
    // after it are left unread.
    reader.utf8();
    return reader.uint32();
}

ServerChannel FakeSSHSession::acceptChannel(std::uint32_t window, std::uint32_t maxPacket)
{
    ServerChannel channel;
    channel.clientID = expectChannelOpen();
    // Server numbers count up from 100, so a script that accepts two channels gets 100 and 101.
    channel.serverID = nextServerChannel_++;
    SSHWriter confirm(91);
    confirm.uint32(channel.clientID).uint32(channel.serverID).uint32(window).uint32(maxPacket);
    send(confirm.data());
    return channel;
}

// Returns the name of the request, such as "exec". The request must be one that wants a reply: the
// flag after the name is not read, and 99 (success) or 100 (failure) goes out either way.
std::string FakeSSHSession::answerChannelRequest(const ServerChannel& channel, bool success)
{
    Bytes request = expect(98);
    SSHReader reader(request);
    reader.byte();
    reader.uint32();
    std::string name = reader.utf8();
    SSHWriter reply(success ? 99 : 100);
    reply.uint32(channel.clientID);
    send(reply.data());
    return name;
}

void FakeSSHSession::sendData(const ServerChannel& channel, ByteView data)
{
    // Everything goes out as one CHANNEL_DATA. The client's window and maximum packet are not
    // tracked here, so keeping to them is up to the script.
    SSHWriter message(94, 16 + data.size());
    message.uint32(channel.clientID).string(data);
    send(message.data());
}

void FakeSSHSession::sendExitStatus(const ServerChannel& channel, std::uint32_t status, bool wantReply)
{
    // An exit status is a CHANNEL_REQUEST sent by the server. With wantReply set, the client's
    // answer comes back as a packet the script has to take.
    SSHWriter message(98);
    message.uint32(channel.clientID).string("exit-status").boolean(wantReply).uint32(status);
    send(message.data());
}

void FakeSSHSession::sendClose(const ServerChannel& channel)
{
    // Sends the server's CLOSE only; the client's own CLOSE stays in the stream for the script to
    // receive.
    SSHWriter message(97);
    message.uint32(channel.clientID);
    send(message.data());
}

} // namespace sorvel::ssh::test
