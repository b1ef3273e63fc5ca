// What the tests against the scripted server share: messages built in one line, the usual start of a
// session, a fixture that connects the client to the server, and a round trip that tells the script
// what the client had sent before it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/SorvelSSH/FakeSSHServer.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"

namespace sorvel::ssh::test {

inline Bytes message(std::uint8_t number, const std::function<void(SSHWriter&)>& fields = {})
{
    SSHWriter writer(number, 256);
    if (fields) {
        fields(writer);
    }
    return std::move(writer).data();
}

// Identification, key exchange and the "none" login.
inline void setUpSession(FakeSSHSession& session, const ServerKexSettings& settings = {})
{
    session.exchangeIdentification();
    session.keyExchange(settings);
    session.acceptNoneLogin();
}

// The packets the client sends until it answers the server's sync request (a global request with
// want-reply): everything the client had sent before the request arrived comes first.
inline std::vector<Bytes> packetsUntilSynced(FakeSSHSession& session)
{
    session.send(message(80, [](SSHWriter& w) { w.string("sync@example.com").boolean(true); }));
    std::vector<Bytes> packets;
    for (;;) {
        Bytes packet = session.receive();
        if (packet[0] == 82) {
            return packets;
        }
        packets.push_back(std::move(packet));
    }
}

// Waits until the connection has ended and returns its error.
inline SSHError closedErrorOf(SSHClient& client)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto error = client.closedError()) {
            return *error;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the connection did not end";
    return SSHError::protocolError("<still open>");
}

class ScriptedConnection : public ::testing::Test {
protected:
    // A client of the scripted server with the default "none" login and no keepalive.
    std::shared_ptr<SSHClient> connect(FakeSSHServer& server,
                                       const std::function<void(SSHConnectionOptions&)>& adjust = {})
    {
        SSHConnectionOptions options("127.0.0.1", server.port(), "tester", {}, 20, std::nullopt,
                                     knownHosts_.store());
        if (adjust) {
            adjust(options);
        }
        return SSHClient::connect(options, verifier_);
    }

    PrivateKnownHosts knownHosts_;
    std::shared_ptr<RecordingVerifier> verifier_ = std::make_shared<RecordingVerifier>();
};

} // namespace sorvel::ssh::test
