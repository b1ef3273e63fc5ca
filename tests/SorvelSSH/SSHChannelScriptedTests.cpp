// Session channels against the scripted server: opens refused or late, the server's channel opens,
// windows and packet sizes in both directions, standard error, channel requests of the server, end of
// file, closes on either side and the end of the connection under waiting callers.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <future>
#include <thread>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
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
using test::message;
using test::ServerChannel;
using test::setUpSession;

// The data sizes of the CHANNEL_DATA packets among what the client sent before the sync.
std::vector<std::size_t> dataUntilSynced(FakeSSHSession& session)
{
    // Each packet is taken apart in wire order: message number, recipient channel, then the data
    // string whose length is recorded. The check on the number doesn't stop the loop, so a packet
    // of another kind fails the test and is still parsed as if it held data.
    std::vector<std::size_t> sizes;
    for (const auto& packet : test::packetsUntilSynced(session)) {
        EXPECT_EQ(packet[0], 94);
        SSHReader reader(packet);
        reader.byte();
        reader.uint32();
        sizes.push_back(reader.string().size());
    }
    return sizes;
}

// The message numbers the client sent before the sync.
std::vector<std::uint8_t> messagesUntilSynced(FakeSSHSession& session)
{
    // Tests also call this and drop the result, using it as a barrier: once the sync has been
    // answered, the client has handled what the script sent before it.
    std::vector<std::uint8_t> numbers;
    for (const auto& packet : test::packetsUntilSynced(session)) {
        numbers.push_back(packet[0]);
    }
    return numbers;
}

using ChannelScripted = test::ScriptedConnection;

// Takes the server through both halves of an open: it confirms the channel, then answers the exec
// or subsystem request that follows. The client's openExec waits for both, so a script needs one
// call here for each channel the test opens. The window and maximum packet are the limits put on
// what the client sends; the defaults are 2 MiB and 32 KiB.
ServerChannel openedChannel(FakeSSHSession& session, std::uint32_t window = 2'097'152,
                            std::uint32_t maxPacket = 32'768)
{
    auto channel = session.acceptChannel(window, maxPacket);
    session.answerChannelRequest(channel);
    return channel;
}

// The server sends CHANNEL_OPEN (90) for an "x11" channel it numbers 7, and the client has to
// answer with CHANNEL_OPEN_FAILURE (92).
TEST_F(ChannelScripted, ChannelsTheServerOpensAreRefused)
{
    testing::LogRecorder log;
    Bytes refusal;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        session.send(message(90, [](SSHWriter& w) { w.string("x11").uint32(7).uint32(1000).uint32(100); }));
        refusal = session.expect(92);
    });
    auto client = connect(server);
    // The script fills in the refusal, so it has to be finished before the packet is parsed here.
    server.finish();
    SSHReader reader(refusal);
    reader.byte();
    // The failure is addressed to the server's own number for the channel, 7. Reason code 1 is
    // "administratively prohibited" in the SSH protocol, and the empty string after the
    // description is the language tag.
    EXPECT_EQ(reader.uint32(), 7u);
    EXPECT_EQ(reader.uint32(), 1u);
    EXPECT_EQ(reader.utf8(), "administratively prohibited");
    EXPECT_EQ(reader.utf8(), "");
    auto events = log.withMessage("refusing server channel");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params->at("type"), "x11");
}

// One way for the server to refuse an open. The tail writes what follows the recipient channel in
// the failure packet, so a case can also leave fields out; expected is the text the client's error
// must carry.
struct OpenFailureCase {
    const char* name;
    std::function<void(SSHWriter&)> tail; // reason code and description
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it, a failing case would be
// shown as a dump of the struct's bytes.
void PrintTo(const OpenFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenFailures : public test::ScriptedConnection, public ::testing::WithParamInterface<OpenFailureCase> {};

// The script refuses the first open and accepts the second on the same connection, so this covers
// both the error's text and the client's ability to go on after a refusal.
TEST_P(OpenFailures, CarryTheServersReason)
{
    // Starts at a number that neither open uses, so the last check can't pass unless the script
    // reached the second channel.
    std::uint32_t secondID = 99;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        std::uint32_t id = session.expectChannelOpen();
        session.send(message(92, [&](SSHWriter& w) {
            w.uint32(id);
            GetParam().tail(w);
        }));
        auto next = session.acceptChannel();
        secondID = next.clientID;
        session.answerChannelRequest(next);
        // Keeps the server's side up until the client disconnects; returning earlier would end the
        // connection while the test still uses it.
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    EXPECT_EQ(test::thrownSSHError([&] { client->openExec("x", 20); }),
              SSHError::channelOpenFailed(GetParam().expected));
    // The failed open used up its id.
    auto channel = client->openExec("y", 20);
    EXPECT_EQ(channel->id(), 1u);
    client->disconnect();
    server.finish();
    EXPECT_EQ(secondID, 1u);
}

// The description is put in front of the code when there is one, as in "no way (code 2)". An empty
// description leaves just "code 2", and so does a packet that stops after the reason code: the
// absent strings must not turn the refusal into a parse error.
INSTANTIATE_TEST_SUITE_P(
    , OpenFailures,
    ::testing::Values(OpenFailureCase{"WithDescription", [](SSHWriter& w) { w.uint32(2).string("no way").string(""); },
                                      "no way (code 2)"},
                      OpenFailureCase{"EmptyDescription", [](SSHWriter& w) { w.uint32(2).string("").string(""); },
                                      "code 2"},
                      OpenFailureCase{"NoDescription", [](SSHWriter& w) { w.uint32(2); }, "code 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The write of 200,000 bytes is twice the window. The first 100,000 leave as three packets of
// 32,768 (98,304 bytes) and one of 1,696. The writer then waits until the adjust grants another
// 100,000, which are cut in the same way.
TEST_F(ChannelScripted, WritesAreCutToTheMaximumPacketAndWaitForTheWindow)
{
    std::vector<std::size_t> before;
    std::vector<std::size_t> after;
    std::promise<void> synced;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = openedChannel(session, 100'000, 32'768);
        session.expect(94);
        // One pump sent the packets the window allowed; the sync is answered after all of them.
        before = {32'768};
        auto rest = dataUntilSynced(session);
        before.insert(before.end(), rest.begin(), rest.end());
        // WINDOW_ADJUST (93) adds to the window. It is sent after the first sync, so that the
        // packets of the two windows end up in separate lists.
        session.send(message(93, [&](SSHWriter& w) { w.uint32(channel.clientID).uint32(100'000); }));
        after = dataUntilSynced(session);
        synced.set_value();
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto channel = client->openExec("x", 20);
    Bytes data(200'000, 'a');
    std::atomic<bool> done = false;
    auto writer = spawn([&] {
        channel->write(data);
        done = true;
    });
    // The write returns after its last byte has found room in the window, so this get would block
    // if the adjust were not taken into account.
    writer.get();
    EXPECT_TRUE(done);
    // Disconnecting before the second sync is over could cut off the packets the script is still
    // collecting.
    synced.get_future().wait();
    client->disconnect();
    server.finish();
    EXPECT_EQ(before, (std::vector<std::size_t>{32'768, 32'768, 32'768, 1'696}));
    EXPECT_EQ(after, (std::vector<std::size_t>{32'768, 32'768, 32'768, 1'696}));
}

// The server grants a window of 1,000 bytes but a maximum packet of 0. Cutting to pieces of size 0
// would never move the write forward, so the client sends one byte per packet: "abc" becomes three
// packets.
TEST_F(ChannelScripted, AMaximumPacketOfZeroCountsAsOne)
{
    std::vector<std::size_t> sizes;
    std::promise<void> synced;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        openedChannel(session, 1000, 0);
        session.expect(94, {});
        sizes = {1};
        auto rest = dataUntilSynced(session);
        sizes.insert(sizes.end(), rest.begin(), rest.end());
        synced.set_value();
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto channel = client->openExec("x", 20);
    channel->write(Bytes{'a', 'b', 'c'});
    synced.get_future().wait();
    client->disconnect();
    server.finish();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 1}));
}

// The client grants 65,536 bytes and the server sends 4 × 25,000. The third piece brings the total
// to 75,000 and passes the window, and the fourth is beyond it as well. All 100,000 bytes must
// still be readable, with one log entry for the channel and not one per packet.
TEST_F(ChannelScripted, DataBeyondTheWindowIsKeptAndLoggedOnce)
{
    testing::LogRecorder log;
    std::promise<void> allSent;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = openedChannel(session);
        for (int i = 0; i < 4; ++i) {
            session.sendData(channel, Bytes(25'000, static_cast<std::uint8_t>('a' + i)));
        }
        // CHANNEL_EOF (96) lets readAll below come to an end, as this script sends neither an exit
        // status nor a close.
        session.send(message(96, [&](SSHWriter& w) { w.uint32(channel.clientID); }));
        messagesUntilSynced(session);
        allSent.set_value();
        session.receiveUntilEnd();
    });
    auto client = connect(server, [](auto& o) { o.localWindowSize = 65'536; });
    auto channel = client->openExec("x", 20);
    // Nothing is read (and no window given back) before all of it arrived.
    allSent.get_future().wait();
    Bytes all = test::readAll(*channel);
    EXPECT_EQ(all.size(), 100'000u);
    // The last byte belongs to the fourth piece, which shows that data sent wholly beyond the
    // window was kept too.
    EXPECT_EQ(all.back(), 'd');
    client->disconnect();
    server.finish();
    EXPECT_EQ(log.withMessage("server exceeded channel window").size(), 1u);
}

// Extended data (95) of type 1 is standard error; type 2 has no reader here. Its bytes still used
// up window, so the client has to give them back itself, or the window would shrink with each such
// packet. The 40,000 bytes are more than half of the 65,536 granted, enough to bring an adjust
// without a read.
TEST_F(ChannelScripted, ExtendedDataOfOtherTypesIsDroppedButGivesItsWindowBack)
{
    std::uint32_t adjusted = 0;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = openedChannel(session);
        session.send(message(95, [&](SSHWriter& w) { w.uint32(channel.clientID).uint32(2).string(Bytes(40'000, 'x')); }));
        Bytes adjust = session.expect(93);
        SSHReader reader(adjust);
        reader.byte();
        reader.uint32();
        adjusted = reader.uint32();
        session.sendData(channel, asBytes("ok"));
        session.send(message(96, [&](SSHWriter& w) { w.uint32(channel.clientID); }));
        session.receiveUntilEnd();
    });
    auto client = connect(server, [](auto& o) { o.localWindowSize = 65'536; });
    auto channel = client->openExec("x", 20);
    // Neither stream may contain the dropped bytes: standard output holds just the "ok" sent after
    // them, and standard error is empty.
    EXPECT_EQ(test::text(test::readAll(*channel)), "ok");
    EXPECT_EQ(test::readAll(*channel, true).size(), 0u);
    client->disconnect();
    server.finish();
    EXPECT_EQ(adjusted, 40'000u);
}

// With a window of 1,000, the half is 500. Reading 499 bytes must bring no adjust; reading one
// more reaches 500, and the adjust then returns all 500 at once. The two pieces are separate
// packets because a read hands out one queued packet here, which lets the test stop right below
// the half.
TEST_F(ChannelScripted, TheWindowGoesBackOnceHalfOfItWasRead)
{
    std::promise<void> firstRead;
    std::promise<void> synced;
    std::vector<std::uint8_t> beforeHalf;
    std::uint32_t adjusted = 0;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = openedChannel(session);
        session.sendData(channel, Bytes(499, 'a'));
        session.sendData(channel, Bytes(1, 'b'));
        // The two promises put the steps in order. The sync starts after the 499 bytes were read,
        // so an adjust sent too early would show up in beforeHalf.
        firstRead.get_future().wait();
        beforeHalf = messagesUntilSynced(session);
        synced.set_value();
        Bytes adjust = session.expect(93);
        SSHReader reader(adjust);
        reader.byte();
        reader.uint32();
        adjusted = reader.uint32();
        session.receiveUntilEnd();
    });
    auto client = connect(server, [](auto& o) { o.localWindowSize = 1000; });
    auto channel = client->openExec("x", 20);
    EXPECT_EQ(channel->read()->size(), 499u);
    firstRead.set_value();
    // The second read waits for the sync to finish; otherwise its adjust could fall among the
    // messages counted as sent before the half.
    synced.get_future().wait();
    EXPECT_EQ(channel->read()->size(), 1u);
    client->disconnect();
    server.finish();
    EXPECT_TRUE(beforeHalf.empty());
    EXPECT_EQ(adjusted, 500u);
}

// Both channels are open before the server sends anything further. The first gets requests with
// and without a wish for a reply, the second an exit signal, and then come three messages that fit
// no channel state and must leave the connection working.
TEST_F(ChannelScripted, ServerRequestsAreAnsweredWithFailureWhenTheyAskForAReply)
{
    testing::LogRecorder log;
    std::vector<std::uint8_t> answers;
    std::promise<void> serverDone;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto first = openedChannel(session);
        auto second = openedChannel(session);
        session.send(message(98, [&](SSHWriter& w) { w.uint32(first.clientID).string("keepalive@openssh.com").boolean(true); }));
        session.sendExitStatus(first, 3, false);
        // The same exit status again, this time asking for a reply. It is answered with
        // CHANNEL_FAILURE (100) like the unknown keepalive request, although the client does make
        // use of the status.
        session.sendExitStatus(first, 3, true);
        session.send(message(98, [&](SSHWriter& w) {
            // After the signal's name come the core-dump flag, the error message and the language
            // tag. The name is the part that reaches the caller's error.
            w.uint32(second.clientID).string("exit-signal").boolean(false).string("TERM").boolean(false).string("").string("");
        }));
        // A SUCCESS nobody asked for and a message number past the channel range are only logged.
        session.send(message(99, [&](SSHWriter& w) { w.uint32(first.clientID); }));
        session.send(message(101, [&](SSHWriter& w) { w.uint32(first.clientID); }));
        // No channel was opened with the number 77, so this end of file is logged as meant for an
        // unknown channel.
        session.send(message(96, [&](SSHWriter& w) { w.uint32(77); }));
        answers = messagesUntilSynced(session);
        serverDone.set_value();
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto first = client->openExec("x", 20);
    auto second = client->openExec("y", 20);
    EXPECT_EQ(first->exitStatus(), 3);
    EXPECT_EQ(test::thrownSSHError([&] { second->exitStatus(); }),
              SSHError::disconnected("remote command killed by signal TERM"));
    serverDone.get_future().wait();
    client->disconnect();
    server.finish();
    // Of the four requests, two asked for a reply: the keepalive and the second exit status.
    EXPECT_EQ(answers, (std::vector<std::uint8_t>{100, 100}));
    EXPECT_EQ(log.withMessage("unexpected channel request reply").size(), 1u);
    EXPECT_EQ(log.withMessage("unhandled channel message").size(), 1u);
    EXPECT_EQ(log.withMessage("message for unknown channel").size(), 1u);
    EXPECT_EQ(log.withMessage("exit signal").size(), 1u);
}

// After the client has sent CHANNEL_CLOSE (97) it must send nothing more on that channel, not even
// the failure a request would otherwise get.
TEST_F(ChannelScripted, ARequestOnAChannelTheClientClosedGetsNoReply)
{
    testing::LogRecorder log;
    std::vector<std::uint8_t> answers;
    std::promise<void> closed;
    std::promise<void> serverDone;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = openedChannel(session);
        closed.get_future().wait();
        session.expect(97);
        session.send(message(98, [&](SSHWriter& w) { w.uint32(channel.clientID).string("whatever").boolean(true); }));
        answers = messagesUntilSynced(session);
        session.sendClose(channel);
        // A barrier: the client has handled the server's close before the test goes on to
        // disconnect, so that the second close event is in the log.
        messagesUntilSynced(session);
        serverDone.set_value();
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto channel = client->openExec("x", 20);
    channel->close();
    // Closing again does nothing. A second CHANNEL_CLOSE would come after the one the script
    // expects and appear in answers, which has to stay empty.
    channel->close();
    closed.set_value();
    serverDone.get_future().wait();
    client->disconnect();
    server.finish();
    EXPECT_TRUE(answers.empty());
    auto closes = log.withMessage("ssh.channel.close");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].params->at("by"), "client");
    EXPECT_EQ(closes[1].params->at("by"), "server");
}

// The server confirms the channel but closes it instead of answering the subsystem request. The
// waiting open must take that as a refusal, not wait out its 20 seconds, and the client must
// return the close.
TEST_F(ChannelScripted, AServerCloseBeforeTheRequestsReplyRefusesTheOpen)
{
    testing::LogRecorder log;
    std::promise<void> refused;
    std::promise<void> serverDone;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = session.acceptChannel();
        session.expect(98);
        session.sendClose(channel);
        session.expect(97);
        refused.get_future().wait();
        // The channel has left the client's table.
        session.sendData(channel, asBytes("late"));
        messagesUntilSynced(session);
        serverDone.set_value();
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    EXPECT_EQ(test::thrownSSHError([&] { client->openSubsystem("sftp", 20); }),
              SSHError::requestRefused("subsystem:sftp"));
    refused.set_value();
    serverDone.get_future().wait();
    client->disconnect();
    server.finish();
    EXPECT_EQ(log.withMessage("message for unknown channel").size(), 1u);
}

// The server sends everything at once: three pieces, end of file, exit status and close. Waiting
// for the status first makes sure the pieces are already queued when reading starts; they then
// come out one per read and in order.
TEST_F(ChannelScripted, QueuedDataIsReadBeforeTheEnd)
{
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = openedChannel(session);
        for (const char* piece : {"one", "two", "six"}) {
            session.sendData(channel, asBytes(piece));
        }
        session.send(message(96, [&](SSHWriter& w) { w.uint32(channel.clientID); }));
        session.sendExitStatus(channel, 0);
        session.sendClose(channel);
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto channel = client->openExec("x", 20);
    EXPECT_EQ(channel->exitStatus(), 0);
    EXPECT_EQ(test::text(*channel->read()), "one");
    EXPECT_EQ(test::text(*channel->read()), "two");
    EXPECT_EQ(test::text(*channel->read()), "six");
    EXPECT_FALSE(channel->read().has_value());
    // The end is lasting: reading again reports it once more and doesn't block.
    EXPECT_FALSE(channel->read().has_value());
    EXPECT_EQ(channel->exitStatus(), 0);
    client->disconnect();
    server.finish();
}

// With a window of 1,000, a write of 5,000 bytes sends 1,000 and leaves 4,000 queued. The end of
// file is asked for in that state and has to wait behind the queued bytes, while a new write is
// refused right away.
TEST_F(ChannelScripted, EndOfFileFollowsTheQueuedWritesAndStopsLaterOnes)
{
    std::vector<std::uint8_t> order;
    std::promise<void> firstPart;
    std::promise<void> eofAsked;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        auto channel = openedChannel(session, 1000, 32'768);
        session.expect(94);
        firstPart.set_value();
        eofAsked.get_future().wait();
        session.send(message(93, [&](SSHWriter& w) { w.uint32(channel.clientID).uint32(1 << 20); }));
        for (;;) {
            Bytes packet = session.receive();
            order.push_back(packet[0]);
            if (packet[0] == 96) {
                break;
            }
        }
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    auto channel = client->openExec("x", 20);
    Bytes data(5000, 'z');
    auto writer = spawn([&] { channel->write(data); });
    // The first data packet proves that the write was accepted before sendEOF; otherwise the write
    // itself could be refused.
    firstPart.get_future().wait();
    channel->sendEOF();
    channel->sendEOF();
    EXPECT_EQ(test::thrownSSHError([&] { channel->write(Bytes{1}); }), SSHError::disconnected("channel closed"));
    // The window opens again after the end of file was asked for and the late write refused, so
    // the remaining bytes can't have left before that.
    eofAsked.set_value();
    writer.get();
    client->disconnect();
    server.finish();
    // 4,000 bytes in one packet (the window allowed it), then the end of file.
    EXPECT_EQ(order, (std::vector<std::uint8_t>{94, 96}));
}

// Three callers wait for different things: data that is never sent, room in a window of 0, and an
// exit status that never comes. The script then returns, which ends the connection, and each of
// them must wake with the same error.
TEST_F(ChannelScripted, TheEndOfTheConnectionFailsEveryWaiterOfAChannel)
{
    std::promise<void> waiting;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        // No window: the write waits.
        openedChannel(session, 0, 32'768);
        waiting.get_future().wait();
    });
    auto client = connect(server);
    auto channel = client->openExec("x", 20);
    auto reader = spawn([&] { return test::thrownSSHError([&] { channel->read(); }); });
    auto writer = spawn([&] { return test::thrownSSHError([&] { channel->write(Bytes(10, 1)); }); });
    auto status = spawn([&] { return test::thrownSSHError([&] { channel->exitStatus(); }); });
    // Whether or not the three waits began before the end, each reports the connection's error.
    waiting.set_value();
    const auto expected = SSHError::disconnected("connection closed by server");
    EXPECT_EQ(reader.get(), expected);
    EXPECT_EQ(writer.get(), expected);
    EXPECT_EQ(status.get(), expected);
    server.finish();
}

// The confirmation is held back until openExec has given up after 0.2 seconds. By then no caller
// owns the channel, but the server believes it is open, so the client has to close it, or it would
// stay open on the server's side.
TEST_F(ChannelScripted, AnOpenThatTimesOutClosesTheChannelTheServerConfirmsLate)
{
    std::promise<void> gaveUp;
    std::promise<void> lateClosed;
    std::uint32_t closedServerChannel = 0;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        std::uint32_t id = session.expectChannelOpen();
        gaveUp.get_future().wait();
        // CHANNEL_OPEN_CONFIRMATION (91) names the client's id first and then the server's own
        // number, 555. The client's close must carry 555, since a message is addressed by the
        // receiver's number.
        session.send(message(91, [&](SSHWriter& w) { w.uint32(id).uint32(555).uint32(1 << 20).uint32(32'768); }));
        Bytes close = session.expect(97);
        SSHReader closeReader(close);
        closeReader.byte();
        closedServerChannel = closeReader.uint32();
        session.send(message(97, [&](SSHWriter& w) { w.uint32(id); }));
        lateClosed.set_value();
        auto next = session.acceptChannel();
        session.answerChannelRequest(next);
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    EXPECT_EQ(test::thrownSSHError([&] { client->openExec("slow", 0.2); }), SSHError::timeout());
    gaveUp.set_value();
    lateClosed.get_future().wait();
    auto next = client->openExec("fast", 20);
    // The open that timed out had id 0. That id isn't handed out again, so the late confirmation
    // can't be mistaken for the new channel's.
    EXPECT_EQ(next->id(), 1u);
    client->disconnect();
    server.finish();
    EXPECT_EQ(closedServerChannel, 555u);
}

// The test drops the handle it got from openExec without calling close. Letting go of it must send
// CHANNEL_CLOSE; the script sets its flag once that message has arrived.
TEST_F(ChannelScripted, AHandleLetGoWithoutCloseClosesItsChannel)
{
    bool closedByClient = false;
    FakeSSHServer server([&](FakeSSHSession& session) {
        setUpSession(session);
        openedChannel(session);
        session.expect(97);
        closedByClient = true;
        session.receiveUntilEnd();
    });
    auto client = connect(server);
    client->openExec("x", 20).reset();
    client->disconnect();
    server.finish();
    EXPECT_TRUE(closedByClient);
}

} // namespace
} // namespace sorvel::ssh
