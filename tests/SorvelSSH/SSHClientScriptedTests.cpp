// The connection against a scripted server that misbehaves on purpose: identification lines, the setup
// watchdog and the keepalive limit, bad packets, messages out of order, strict key exchange broken,
// transport messages the client must answer or refuse, and rekeying with the outbound gate.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/SorvelSSH/FakeSSHServer.h"
#include "tests/SorvelSSH/ScriptedConnection.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/Support/LogRecorder.h"

namespace sorvel::ssh {
namespace {

using namespace std::chrono_literals;
using test::FakeSSHServer;
using test::FakeSSHSession;
using test::ReceivedDisconnect;
using test::closedErrorOf;
using test::message;
using test::ServerKexSettings;
using test::setUpSession;

using Scripted = test::ScriptedConnection;

// Identification lines the server may send, and what the client makes of them.
struct IdentificationCase {
    // Becomes the last part of the test name through the generator lambda at the suite, so it has
    // to be unique within the suite and made of characters GoogleTest accepts there.
    const char* name;
    std::string sent;
    std::optional<std::string> error; // nothing: accepted
    // The line the client should end up with, without its line ending and without banner lines.
    // Version199 overrides the default because its sent line differs.
    std::string identification = "SSH-2.0-FakeSSH_1.0";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. A failure then shows the case name instead of a dump of the struct.
void PrintTo(const IdentificationCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdentificationLines : public test::ScriptedConnection, public ::testing::WithParamInterface<IdentificationCase> {};

// The script in the lambda plays the server while the test body drives the client. Refused cases
// expect connect to throw; accepted cases go through key exchange and login and then compare the
// stored identification.
TEST_P(IdentificationLines, AreAcceptedOrRefusedWithTheirError)
{
    const auto& c = GetParam();
    // Filled by the server script and read after server.finish(), so the two sides do not touch it
    // at the same time.
    std::optional<ReceivedDisconnect> disconnect;
    FakeSSHServer server([&](FakeSSHSession& session) {
        session.readClientIdentification();
        // The whole line, its 20 bytes with CR LF.
        EXPECT_EQ(session.clientIdentificationLine(), "SSH-2.0-Sorvel_1.0\r\n");
        // The SSH exchange hash covers the server's identification without CR LF. The session has
        // to know the same text the client parses out of the raw bytes below, or the two hashes
        // would differ.
        session.identifyAs(c.identification);
        session.writeRaw(c.sent);
        if (c.error) {
            disconnect = session.receiveUntilEnd();
            return;
        }
        session.keyExchange();
        session.acceptNoneLogin();
        session.receiveUntilEnd();
    });
    if (c.error) {
        // Compares the whole error, so the text in the case has to match exactly, including the
        // offending line in "unsupported protocol version: SSH-1.5-Old".
        EXPECT_EQ(test::thrownSSHError([&] { connect(server); }), SSHError::protocolError(*c.error));
        server.finish();
        ASSERT_TRUE(disconnect.has_value());
        EXPECT_EQ(disconnect->reason, 2u);
        // The server is told a general text while the caller of connect gets the precise one.
        EXPECT_EQ(disconnect->description, "connection setup failed");
        return;
    }
    auto client = connect(server);
    EXPECT_EQ(client->serverIdentification(), c.identification);
    client->disconnect();
    server.finish();
}

std::string bannerLines(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "banner line " + std::to_string(i) + "\r\n";
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    , IdentificationLines,
    ::testing::Values(
        IdentificationCase{"CRLF", "SSH-2.0-FakeSSH_1.0\r\n", std::nullopt},
        IdentificationCase{"BareLineFeed", "SSH-2.0-FakeSSH_1.0\n", std::nullopt},
        IdentificationCase{"Version199", "SSH-1.99-Compat\r\n", std::nullopt, "SSH-1.99-Compat"},
        IdentificationCase{"SixtyFourBannerLines", bannerLines(64) + "SSH-2.0-FakeSSH_1.0\r\n", std::nullopt},
        IdentificationCase{"SixtyFiveBannerLines", bannerLines(65) + "SSH-2.0-FakeSSH_1.0\r\n",
                           "no SSH identification received"},
        IdentificationCase{"OtherVersion", "SSH-1.5-Old\r\n", "unsupported protocol version: SSH-1.5-Old"},
        IdentificationCase{"NoLineFeed", std::string(8193, 'x'), "identification line too long"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes that follow the line feed in the same read already belong to the packet layer. A client
// that dropped them with the line would wait for a KEXINIT that does not come again.
TEST_F(Scripted, AKexInitInTheSameChunkAsTheIdentificationIsHandled)
{
    FakeSSHServer server([](FakeSSHSession& session) {
        session.readClientIdentification();
        session.identifyAs("SSH-2.0-FakeSSH_1.0");
        // The identification line and the KEXINIT packet leave in one write.
        Bytes ours = session.serverKexInit({}).encode();
        // Sealed by hand instead of sent, so that the packet can be joined to the line. The
        // unsealed payload is kept because completeKeyExchange needs it afterwards.
        Bytes packet = session.codec().seal(ours);
        std::string line = "SSH-2.0-FakeSSH_1.0\r\n";
        Bytes both(line.begin(), line.end());
        both.insert(both.end(), packet.begin(), packet.end());
        session.writeRaw(both);
        session.completeKeyExchange(ours);
        session.acceptNoneLogin();
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    EXPECT_TRUE(client->isConnected());
    client->disconnect();
    server.finish();
}

// The server identifies itself but sends no KEXINIT, so connect can end only through its own time
// limit. The short timeout keeps the test quick.
TEST_F(Scripted, ASilentServerTripsTheSetupWatchdog)
{
    testing::LogRecorder log;
    std::optional<ReceivedDisconnect> disconnect;
    FakeSSHServer server([&](FakeSSHSession& session) {
        session.exchangeIdentification();
        disconnect = session.receiveUntilEnd();
    });
    EXPECT_EQ(test::thrownSSHError([&] { connect(server, [](auto& o) { o.connectTimeout = 0.3; }); }),
              SSHError::timeout());
    server.finish();
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->reason, 11u);
    EXPECT_EQ(disconnect->description, "timeout");
    // Exactly one entry: the timeout must not be reported a second time while the connection is
    // torn down.
    EXPECT_EQ(log.withMessage("connection setup timed out").size(), 1u);
}

// After a normal setup the server reads everything and answers nothing. Each keepalive asks for a
// reply, so the unanswered ones add up until the client closes the connection itself.
TEST_F(Scripted, ASilentServerIsGivenUpAfterTheKeepaliveLimit)
{
    testing::LogRecorder log;
    std::optional<ReceivedDisconnect> disconnect;
    int keepAlives = 0;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        // The script needs to look at each packet to count the keepalives, so it runs its own
        // loop, which ends when receiveOrEnd returns nothing.
        for (;;) {
            auto packet = session.receiveOrEnd();
            if (!packet) {
                return;
            }
            // The first payload byte is the message number: 80 is a global request, 1 a
            // DISCONNECT. Other messages are passed over.
            if ((*packet)[0] == 80) {
                SSHReader reader(*packet);
                reader.byte();
                EXPECT_EQ(reader.utf8(), "keepalive@openssh.com");
                EXPECT_TRUE(reader.boolean());
                ++keepAlives;
            } else if ((*packet)[0] == 1) {
                SSHReader reader(*packet);
                reader.byte();
                // The braces matter: they guarantee evaluation from left to right, so the reason
                // is read before the description. As ordinary function arguments the two reads
                // could happen in either order.
                disconnect = ReceivedDisconnect{reader.uint32(), reader.utf8()};
            }
        }
    });
    auto client = connect(server, [](auto& o) { o.keepAliveInterval = 0.05; });
    EXPECT_EQ(closedErrorOf(*client), SSHError::timeout());
    server.finish();
    // The client sends exactly the permitted number and then closes instead of sending one more.
    EXPECT_EQ(keepAlives, SSHClient::maxOutstandingKeepAlives);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->reason, 11u);
    EXPECT_EQ(disconnect->description, "keepalive timeout");
    EXPECT_EQ(log.withMessage("keepalive timeout").size(), 1u);
}

// What the server sends once the connection is up, and how the client ends the connection for it.
struct BadInputCase {
    const char* name;
    // Runs after the setup, so whatever goes through the session's codec is sealed with the
    // negotiated keys, while writeRaw bypasses the codec.
    std::function<void(FakeSSHSession&)> send;
    SSHError::Kind kind;
    // Searched for within the error detail, not compared with all of it. An empty string would
    // match any error.
    std::string detailPart;
    std::uint32_t reason;
    // Used for the setup before the bad input. FailedMAC needs it to get a cipher with a separate
    // MAC; the other cases keep the defaults.
    ServerKexSettings kex = {};
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadInput : public test::ScriptedConnection, public ::testing::WithParamInterface<BadInputCase> {};

// The setup succeeds here, so connect returns a client and the error is taken from the closed
// connection rather than from an exception.
TEST_P(BadInput, EndsTheConnectionWithItsReason)
{
    const auto& c = GetParam();
    std::optional<ReceivedDisconnect> disconnect;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session, c.kex);
        c.send(session);
        disconnect = session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto error = closedErrorOf(*client);
    server.finish();
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_NE(error.detail().find(c.detailPart), std::string::npos) << error.what();
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->reason, c.reason);
    // Once the connection is up, the server receives the error's own description, unlike a failed
    // setup, which is reported with a general text.
    EXPECT_EQ(disconnect->description, error.errorDescription());
}

// Flips the lowest bit of the last byte, which lies in the tag or MAC at the end of a sealed
// packet. The length field stays intact, so the client reads the full packet and fails at
// authentication. The packet must not be empty.
Bytes corrupted(Bytes packet)
{
    packet.back() ^= 0x01;
    return packet;
}

// Encryption and authentication are negotiated separately here, which takes the client through the
// MAC check instead of the tag check of the default cipher. The remaining settings keep their
// defaults.
ServerKexSettings ctrWithMAC()
{
    ServerKexSettings settings;
    settings.cipher = "aes128-ctr";
    settings.mac = "hmac-sha2-256";
    return settings;
}

// Authentication failures end with reason 5, the other cases with reason 2. HugeLength starts with
// 7f ff ff ff, which as a big-endian length is 2147483647. TruncatedGlobalRequest has a name but
// no want-reply flag, and TruncatedDisconnect shows that a DISCONNECT without its fields counts as
// a protocol error and not as a regular goodbye.
INSTANTIATE_TEST_SUITE_P(
    , BadInput,
    ::testing::Values(
        BadInputCase{"HugeLength",
                     [](FakeSSHSession& s) { s.writeRaw(Bytes{0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 0}); },
                     SSHError::Kind::protocolError, "packet length", 2},
        BadInputCase{"FailedTag", [](FakeSSHSession& s) { s.writeRaw(corrupted(s.codec().seal(message(2)))); },
                     SSHError::Kind::protocolError, "message authentication failed", 5},
        BadInputCase{"FailedMAC", [](FakeSSHSession& s) { s.writeRaw(corrupted(s.codec().seal(message(2)))); },
                     SSHError::Kind::protocolError, "message authentication failed", 5, ctrWithMAC()},
        BadInputCase{"EmptyPayload", [](FakeSSHSession& s) { s.send({}); }, SSHError::Kind::protocolError,
                     "empty packet", 2},
        BadInputCase{"UnexpectedNewKeys", [](FakeSSHSession& s) { s.send(message(21)); },
                     SSHError::Kind::protocolError, "unexpected NEWKEYS", 2},
        BadInputCase{"UnexpectedReply", [](FakeSSHSession& s) { s.send(message(31)); },
                     SSHError::Kind::protocolError, "unexpected KEX_ECDH_REPLY", 2},
        BadInputCase{"OtherKexMethodMessage", [](FakeSSHSession& s) { s.send(message(32)); },
                     SSHError::Kind::protocolError, "unexpected key exchange message 32", 2},
        BadInputCase{"TruncatedDisconnect", [](FakeSSHSession& s) { s.send(message(1)); },
                     SSHError::Kind::protocolError, "truncated message", 2},
        BadInputCase{"TruncatedGlobalRequest",
                     [](FakeSSHSession& s) { s.send(message(80, [](SSHWriter& w) { w.string("x"); })); },
                     SSHError::Kind::protocolError, "truncated message", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The initial exchange of a server that announces strict key exchange and then breaks it, and of one
// that does not announce it.
struct StrictCase {
    const char* name;
    // Whether the server announces strict key exchange in its KEXINIT.
    bool strict;
    bool ignoreFirst; // an IGNORE before the KEXINIT rather than after it
    // Number of the additional message: 2 is IGNORE, 4 is DEBUG. Both are harmless in an ordinary
    // exchange.
    std::uint8_t extra;
    // The exact protocol error; nothing means that the connection must come up.
    std::optional<std::string> error;
};

void PrintTo(const StrictCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrictKex : public test::ScriptedConnection, public ::testing::WithParamInterface<StrictCase> {};

// The same extra message is sent with and without the announcement, so the strict rule alone
// decides between refusal and success.
TEST_P(StrictKex, RefusesWhatTheInitialExchangeMayNotCarry)
{
    const auto& c = GetParam();
    std::optional<ReceivedDisconnect> disconnect;
    FakeSSHServer server([&](FakeSSHSession& session) {
        session.exchangeIdentification();
        ServerKexSettings settings;
        settings.strict = c.strict;
        // The bodies are well formed, so a refusal cannot come from a decoding error. DEBUG
        // carries its display flag, text and language tag; IGNORE carries one string.
        Bytes extra = c.extra == 4 ? message(4, [](SSHWriter& w) { w.boolean(false).string("hello").string(""); })
                                   : message(c.extra, [](SSHWriter& w) { w.string("x"); });
        // At this point the client cannot yet know whether the server is strict, since that is
        // announced in the KEXINIT. It can judge this message only afterwards, which is why this
        // case has an error text of its own.
        if (c.ignoreFirst) {
            session.send(extra);
        }
        Bytes ours = session.sendKexInit(settings);
        if (!c.ignoreFirst) {
            session.send(extra);
        }
        if (c.error) {
            disconnect = session.receiveUntilEnd();
            return;
        }
        session.completeKeyExchange(ours);
        session.acceptNoneLogin();
        session.receiveUntilEnd();
    });
    if (!c.error) {
        auto client = connect(server);
        // The accepted cases all have strict off, and the client must not turn it on by itself.
        EXPECT_FALSE(client->strictKex());
        client->disconnect();
        server.finish();
        return;
    }
    EXPECT_EQ(test::thrownSSHError([&] { connect(server); }), SSHError::protocolError(*c.error));
    server.finish();
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->reason, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    , StrictKex,
    ::testing::Values(
        StrictCase{"IgnoreDuringExchange", true, false, 2,
                   "strict KEX violation: unexpected message 2 during initial key exchange"},
        StrictCase{"DebugDuringExchange", true, false, 4,
                   "strict KEX violation: unexpected message 4 during initial key exchange"},
        StrictCase{"IgnoreBeforeKexInit", true, true, 2, "strict KEX violation: KEXINIT was not the first packet"},
        StrictCase{"IgnoreWithoutStrict", false, false, 2, std::nullopt},
        StrictCase{"IgnoreFirstWithoutStrict", false, true, 2, std::nullopt},
        StrictCase{"DebugWithoutStrict", false, false, 4, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The server sends three unknown messages, two global requests and a bare DEBUG, then checks which
// of them are answered, in what order and with what content.
TEST_F(Scripted, UnknownMessagesGetUnimplementedAndGlobalRequestsAreRefused)
{
    std::vector<std::uint32_t> rejected;
    // UNIMPLEMENTED names the sequence number of the packet it rejects, so the numbers the server
    // used are kept for comparison.
    std::vector<std::uint32_t> sentSeqs;
    // Atomic because the test body polls it while the script is still running. The two vectors
    // need no such care: they are read after server.finish().
    std::atomic<int> failures = 0;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        for (std::uint8_t number : {std::uint8_t(0), std::uint8_t(8), std::uint8_t(200)}) {
            // Taken before the send, because sending moves the counter on to the next packet.
            sentSeqs.push_back(session.codec().sendSeq);
            session.send(Bytes{number, 1, 2, 3});
        }
        // This request does not want a reply and must get none. The next one does, so exactly one
        // refusal is expected for the pair.
        session.send(message(80, [](SSHWriter& w) { w.string("no-reply@example.com").boolean(false); }));
        session.send(message(80, [](SSHWriter& w) { w.string("tcpip-forward").boolean(true); }));
        // A DEBUG without its fields is no error.
        session.send(message(4));
        // The replies have to come in the order of the unknown messages, since the recorded
        // numbers are compared as a sequence at the end.
        for (int i = 0; i < 3; ++i) {
            Bytes reply = session.expect(3);
            SSHReader reader(reply);
            reader.byte();
            rejected.push_back(reader.uint32());
        }
        Bytes refusal = session.expect(82);
        ++failures;
        // The refusal consists of its message number and nothing more.
        EXPECT_EQ(refusal.size(), 1u);
        // Nothing else was answered: the next packet is the client's DISCONNECT.
        auto end = session.receiveUntilEnd();
        EXPECT_TRUE(end.has_value());
    });
    auto client = connect(server);
    // Waits until the server has seen the refusal, so that disconnecting does not cut the script
    // short. The check of closedError ends the loop if the connection fails first.
    while (failures == 0 && !client->closedError()) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(client->isConnected());
    client->disconnect();
    server.finish();
    EXPECT_EQ(rejected, sentSeqs);
    EXPECT_EQ(failures, 1);
}

TEST_F(Scripted, AServerDisconnectEndsTheConnectionAndNothingIsSentBack)
{
    bool clientSentSomething = false;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        session.send(message(1, [](SSHWriter& w) { w.uint32(11).string("").string(""); }));
        // Stays false if the connection ends without another packet, so an answering DISCONNECT
        // from the client would be noticed.
        clientSentSomething = session.receiveOrEnd().has_value();
    });
    auto client = connect(server);
    EXPECT_EQ(closedErrorOf(*client), SSHError::serverDisconnected(11, ""));
    // A call made after the end reports the same stored error, so the caller learns the server's
    // reason and not just that the connection is gone.
    EXPECT_EQ(test::thrownSSHError([&] { client->ping(); }), SSHError::serverDisconnected(11, ""));
    server.finish();
    EXPECT_FALSE(clientSentSomething);
}

struct ExtInfoCase {
    const char* name;
    // Counted from 0: position 63 is the 64th entry and the last one looked at, 64 is the first
    // one ignored.
    int position; // of "server-sig-algs" among 100 entries
    // Nothing means that no list was stored, which differs from an empty list.
    std::optional<std::vector<std::string>> expected;
};

void PrintTo(const ExtInfoCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtInfo : public test::ScriptedConnection, public ::testing::WithParamInterface<ExtInfoCase> {};

// Entries beyond the limit are skipped without an error: the login still succeeds in the
// SixtyFifth case.
TEST_P(ExtInfo, StoresServerSigAlgsFromTheFirst64Entries)
{
    const auto& c = GetParam();
    FakeSSHServer server([&](FakeSSHSession& session) {
        session.exchangeIdentification();
        ServerKexSettings settings;
        settings.extInfo = true;
        session.keyExchange(settings);
        // Sent before the login is answered, so the client has handled it by the time connect
        // returns and the list can be checked without waiting.
        session.send(message(7, [&](SSHWriter& w) {
            w.uint32(100);
            for (int i = 0; i < 100; ++i) {
                if (i == c.position) {
                    // The doubled comma holds an empty name, which the client must drop: the
                    // expected list has two names, not three.
                    w.string("server-sig-algs").string("rsa-sha2-256,,ssh-ed25519");
                } else {
                    w.string("ext" + std::to_string(i) + "@example.com").string("v");
                }
            }
        }));
        session.acceptNoneLogin();
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    EXPECT_EQ(client->serverSigAlgs(), c.expected);
    client->disconnect();
    server.finish();
}

INSTANTIATE_TEST_SUITE_P(, ExtInfo,
                         ::testing::Values(ExtInfoCase{"First", 0, std::vector<std::string>{"rsa-sha2-256",
                                                                                             "ssh-ed25519"}},
                                           ExtInfoCase{"SixtyFourth", 63,
                                                       std::vector<std::string>{"rsa-sha2-256", "ssh-ed25519"}},
                                           ExtInfoCase{"SixtyFifth", 64, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two promises fix the order: the server starts a rekey and sees the client's KEXINIT, the test
// writes to the channel, and only then does the server finish the exchange. The write therefore
// falls between the client's KEXINIT and its NEWKEYS, where channel data may not be sent.
TEST_F(Scripted, AServerRekeyHoldsChannelDataBackUntilTheNewKeys)
{
    testing::LogRecorder log;
    std::promise<void> clientKexSeen;
    std::promise<void> written;
    Bytes received;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session, ctrWithMAC());
        auto channel = session.acceptChannel();
        session.answerChannelRequest(channel);
        Bytes ours = session.sendKexInit(ctrWithMAC());
        Bytes theirs = session.expect(20, {});
        clientKexSeen.set_value();
        // Holds the exchange open until the write has been made; otherwise the data might go out
        // after the rekey and the test would prove nothing.
        written.get_future().wait();
        // Channel data before the client's NEWKEYS fails this exchange ("expected message 21").
        session.completeKeyExchange(ours, theirs);
        // The held data has to arrive now, under the new keys. After the message number and the
        // channel number comes the data itself.
        Bytes data = session.expect(94);
        SSHReader reader(data);
        reader.byte();
        reader.uint32();
        received = reader.string();
        // A strict connection starts counting from 0 after every NEWKEYS.
        EXPECT_EQ(session.lastReceivedSeq(), 0u);
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto channel = client->openExec("anything", 20);
    clientKexSeen.get_future().wait();
    // Has to return although the data cannot leave yet. The server waits for the promise set
    // below, so a write that blocked until the end of the rekey would hang both sides.
    channel->write(Bytes{'h', 'e', 'l', 'd'});
    written.set_value();
    // Lets the rekey complete before disconnecting, and stops waiting if the connection closes
    // instead.
    while (client->rekeyCount() == 0 && !client->closedError()) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(client->rekeyCount(), 1);
    EXPECT_TRUE(client->isConnected());
    client->disconnect();
    server.finish();
    EXPECT_EQ(test::text(received), "held");
    bool byServer = false;
    for (const auto& event : log.withAction("ssh.rekey")) {
        // The parameters are looked up only for a started event, because && stops before them
        // otherwise. One matching event is enough.
        byServer = byServer || (event.outcome == "started" && event.params->at("reason") == "server");
    }
    EXPECT_TRUE(byServer);
}

// The first exchange settles the host key for the whole connection. A different key in a rekey
// ends it, and the verifier is not consulted a second time.
TEST_F(Scripted, ARekeyWithAnotherHostKeyIsRefusedWithoutAsking)
{
    testing::LogRecorder log;
    testing::Ed25519TestKey otherKey;
    std::optional<ReceivedDisconnect> disconnect;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        // Swapped after the setup, so the first exchange used the original key and only the rekey
        // is signed with the other one.
        session.replaceHostKey(otherKey);
        Bytes ours = session.sendKexInit();
        Bytes theirs = session.expect(20, {});
        KexInitMessage offered = KexInitMessage::decode(theirs);
        // A rekey offers only the key type of the first exchange and no extension markers.
        EXPECT_EQ(offered.hostKey, std::vector<std::string>{"ssh-ed25519"});
        EXPECT_EQ(std::count(offered.kex.begin(), offered.kex.end(), "ext-info-c"), 0);
        EXPECT_EQ(std::count(offered.kex.begin(), offered.kex.end(), "kex-strict-c-v00@openssh.com"), 0);
        // The client refuses the reply signed with the other key instead of sending its NEWKEYS.
        try {
            // An exception here is expected to be possible and is swallowed, so that the script
            // still goes on to collect the DISCONNECT.
            session.completeKeyExchange(ours, theirs);
        } catch (const std::exception&) {
        }
        disconnect = session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto error = closedErrorOf(*client);
    server.finish();
    EXPECT_EQ(error.kind(), SSHError::Kind::hostKeyRejected);
    // The one key recorded comes from the first exchange; a second entry would mean that the
    // verifier had been asked about the new key.
    EXPECT_EQ(verifier_->keys().size(), 1u);
    EXPECT_EQ(log.withMessage("host key changed during re-exchange").size(), 1u);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->reason, 9u);
}

} // namespace
} // namespace sorvel::ssh
