// A scripted SSH server for the tests that need a server to misbehave: bad packets, messages out of
// order, strict key exchange broken, silence. It listens on a free loopback port, takes one connection
// and runs a script against it on a thread of its own. The script drives a FakeSSHSession: raw bytes,
// the identification exchange, the server side of a curve25519 key exchange with an Ed25519 host key
// (any cipher and MAC the library knows), packets under the keys in force, the "none" login and session
// channels.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SorvelSSH/Kex/KexInitMessage.h"
#include "SorvelSSH/Transport/PacketCodec.h"
#include "SorvelSSH/Wire/Bytes.h"
#include "tests/Support/Ed25519TestKey.h"

namespace sorvel::ssh::test {

struct ServerKexSettings {
    std::string kex = "curve25519-sha256";
    std::string cipher = "aes128-gcm@openssh.com";
    std::string mac = "hmac-sha2-256-etm@openssh.com";
    // Announce "kex-strict-s-v00@openssh.com" in the first exchange.
    bool strict = true;
    // Announce "ext-info-s".
    bool extInfo = false;
};

// The client's end of one channel, as the server sees it.
struct ServerChannel {
    std::uint32_t clientID = 0;
    std::uint32_t serverID = 0;
};

// A DISCONNECT as the server received it.
struct ReceivedDisconnect {
    std::uint32_t reason = 0;
    std::string description;
};

class FakeSSHSession {
public:
    static constexpr auto patience = std::chrono::seconds(30);

    FakeSSHSession(int fd, const testing::Ed25519TestKey& hostKey);
    ~FakeSSHSession();
    FakeSSHSession(const FakeSSHSession&) = delete;
    FakeSSHSession& operator=(const FakeSSHSession&) = delete;

    void writeRaw(ByteView bytes);
    void writeRaw(std::string_view text) { writeRaw(asBytes(text)); }
    // Sends the server's identification line and returns the client's.
    std::string exchangeIdentification(const std::string& ours = "SSH-2.0-FakeSSH_1.0");
    // The two halves: the line the exchange hash takes as the server's (written by the script itself),
    // and reading the client's line.
    void identifyAs(const std::string& line) { serverVersion_ = line; }
    std::string readClientIdentification();
    // The client's line as it came, line end included.
    const std::string& clientIdentificationLine() const { return clientLine_; }

    // Packets under the protection in force.
    void send(ByteView payload);
    // The next packet; fails the script at the end of the stream or after `patience`.
    Bytes receive();
    // The next packet, or nothing at the end of the stream.
    std::optional<Bytes> receiveOrEnd();
    // Waits for the end of the stream, taking packets until then; the last DISCONNECT received.
    std::optional<ReceivedDisconnect> receiveUntilEnd();
    // The last DISCONNECT any receive took.
    const std::optional<ReceivedDisconnect>& lastDisconnect() const { return disconnect_; }
    // The next packet whose number is `type`; packets of the numbers in `skipping` are passed over.
    Bytes expect(std::uint8_t type, std::vector<std::uint8_t> skipping = {2, 80});
    // The sequence number the last received packet had.
    std::uint32_t lastReceivedSeq() const { return lastSeq_; }

    // The whole server side of a key exchange, beginning with the server's KEXINIT; `clientKexInit` is
    // the client's when it already came (a rekey the client started).
    void keyExchange(const ServerKexSettings& settings = {}, std::optional<Bytes> clientKexInit = std::nullopt);
    // The same in two steps: the server's KEXINIT (its payload is returned), then the rest of the
    // exchange, taking the client's KEXINIT first unless it is given.
    Bytes sendKexInit(const ServerKexSettings& settings = {});
    void completeKeyExchange(const Bytes& serverKexInit, std::optional<Bytes> clientKexInit = std::nullopt);

    // The server's KEXINIT for the settings.
    KexInitMessage serverKexInit(const ServerKexSettings& settings) const;
    bool strict() const { return strict_; }
    // Use another host key from the next exchange on.
    void replaceHostKey(const testing::Ed25519TestKey& key) { hostKey_ = &key; }

    // The service request and a "none" login that succeeds.
    void acceptNoneLogin();
    // Takes the client's CHANNEL_OPEN; the client's channel number.
    std::uint32_t expectChannelOpen();
    // Takes the client's CHANNEL_OPEN and confirms it with the given window and maximum packet.
    ServerChannel acceptChannel(std::uint32_t window = 2'097'152, std::uint32_t maxPacket = 32'768);
    // Takes the client's CHANNEL_REQUEST and answers it (success or failure).
    std::string answerChannelRequest(const ServerChannel& channel, bool success = true);
    void sendData(const ServerChannel& channel, ByteView data);
    void sendExitStatus(const ServerChannel& channel, std::uint32_t status, bool wantReply = false);
    void sendClose(const ServerChannel& channel);

    PacketCodec& codec() { return codec_; }

private:
    void fill();

    int fd_;
    const testing::Ed25519TestKey* hostKey_;
    PacketCodec codec_;
    std::string clientVersion_;
    std::string clientLine_;
    std::optional<ReceivedDisconnect> disconnect_;
    std::string serverVersion_;
    std::optional<Bytes> sessionID_;
    bool strict_ = false;
    bool firstExchangeDone_ = false;
    std::uint32_t lastSeq_ = 0;
    bool ended_ = false;
    std::uint32_t nextServerChannel_ = 100;
};

class FakeSSHServer {
public:
    using Script = std::function<void(FakeSSHSession&)>;

    explicit FakeSSHServer(Script script);
    ~FakeSSHServer();
    FakeSSHServer(const FakeSSHServer&) = delete;
    FakeSSHServer& operator=(const FakeSSHServer&) = delete;

    int port() const { return port_; }
    const testing::Ed25519TestKey& hostKey() const { return hostKey_; }
    // Waits for the script to end and reports its failures as test failures.
    void finish();

private:
    testing::Ed25519TestKey hostKey_;
    int listener_ = -1;
    int port_ = 0;
    Script script_;
    std::string failure_;
    std::thread thread_;
    bool finished_ = false;
};

} // namespace sorvel::ssh::test
