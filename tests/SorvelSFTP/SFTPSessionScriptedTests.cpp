// The session engine and its request helpers against a scripted server: the handshake's failures,
// ids and their wrap, replies for unknown ids, malformed frames, the end of the channel with requests
// out, shutdown, cancelled waits, the reply rules of each helper, listings, folder creation and renames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/ScriptedSFTPServer.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;

namespace {

using Origin = SFTPError::Origin;

// A connection on which neither the handshake nor the loops have run, for tests that drive those
// steps themselves. It logs to the shared logger, whose messages the LogRecorders below pick up.
std::shared_ptr<SFTPConnection> newConnection(ScriptedSFTPServer& server, std::int64_t limit = 16)
{
    return std::make_shared<SFTPConnection>(server.channel(), limit, SorvelLogger::shared().shared_from_this());
}

// The longname imitates a line of `ls -l` and the attributes are left empty. Listings are compared
// with these values, so a change here also changes the byte count that the "/fat" listing depends
// on.
SFTPDirectoryEntry entry(const std::string& name)
{
    return {name, "-rw-r--r-- 1 u g 0 Jan  1 00:00 " + name, {}};
}

// Numbering starts at the given first value, so successive batches join up: names(0, 100) ends
// with "f99" and names(100, 100) starts with "f100".
SFTPResponse names(int first, int count)
{
    SFTPResponse::Name reply;
    for (int i = first; i < first + count; ++i) {
        reply.entries.push_back(entry("f" + std::to_string(i)));
    }
    return {reply};
}

// The default bytes must match those of handle() below: the scripts answer an open with this reply
// and then expect requests that carry the same handle.
SFTPResponse handleReply(std::string bytes = "h1")
{
    return {SFTPResponse::Handle{SFTPHandle(Bytes(bytes.begin(), bytes.end()))}};
}

SFTPHandle handle(std::string bytes = "h1")
{
    return SFTPHandle(Bytes(bytes.begin(), bytes.end()));
}

// Sets the permissions alone. The file type travels in the same number, so 040755 describes a
// folder, 0100644 a regular file and 0120777 a link.
SFTPAttributes mode(std::uint32_t permissions)
{
    SFTPAttributes attrs;
    attrs.permissions = permissions;
    return attrs;
}

SFTPResponse attrsReply(std::uint32_t permissions)
{
    return {SFTPResponse::Attrs{mode(permissions)}};
}

// The error a task's body threw.
template <typename T> SFTPError errorOf(Task<T>& task)
{
    // get() rethrows on the test's thread what the body threw, which is where sftpErrorOf can
    // catch it.
    return sftpErrorOf([&] { task.get(); });
}

} // namespace

TEST(SFTPSessionHandshake, AnyVersionIsAcceptedWithItsPairsAndTheBytesAfterIt)
{
    ScriptedSFTPServer server;
    auto connection = newConnection(server);
    // handshake() blocks until the server answers, so it runs in a task while this thread plays
    // the server.
    auto handshake = spawn([&] { return connection->handshake(); });
    auto init = server.next();
    // The client offers version 3 and no extensions of its own; the answer below may still name
    // another version.
    EXPECT_EQ(init, (SFTPPacket{SFTPPacket::Initialize{3, {}}}));
    // VERSION and a reply in one write: the reply stays in the decoder for the reader.
    Bytes both = SFTPPacket{SFTPPacket::Version{6, extensionsNamed({"b", "a"})}}.encodeFramed();
    // No request with id 77 was made. That makes the reply easy to follow: once the reader gets to
    // it, it can only be logged as unknown.
    Bytes reply = SFTPPacket::encodeFramed(77, SFTPResponse::status(SFTPStatusCode::ok));
    both.insert(both.end(), reply.begin(), reply.end());
    server.sendRaw(both);
    auto result = handshake.get();
    EXPECT_EQ(result.version, 6u);
    EXPECT_EQ(result.extensions, extensionsNamed({"b", "a"}));
    // The complete frame is left over, its length prefix included, so the reader can decode it
    // like bytes from the channel.
    EXPECT_EQ(result.decoder.leftover(), reply);

    sorvel::testing::LogRecorder log;
    // The decoder has to be handed on with its leftover bytes. The server sends nothing more, so
    // the message awaited below can come only from them.
    connection->startLoops(std::move(result.decoder));
    ASSERT_TRUE(waitUntil([&] { return !log.withMessage("Response for unknown request id").empty(); }));
    EXPECT_EQ(log.withMessage("Response for unknown request id").front().params->at("id"), "77");
    connection->shutdown();
}

TEST(SFTPSessionHandshake, FailuresBeforeTheVersion)
{
    {
        ScriptedSFTPServer server;
        auto connection = newConnection(server);
        auto handshake = spawn([&] { return connection->handshake(); });
        // Taking the client's INIT first makes sure that the hang-up falls into the wait for
        // VERSION.
        server.next();
        server.hangUp();
        auto error = errorOf(handshake);
        EXPECT_EQ(error, SFTPError::connectionLost("channel closed during SFTP handshake"));
    }
    {
        ScriptedSFTPServer server;
        auto connection = newConnection(server);
        auto handshake = spawn([&] { return connection->handshake(); });
        server.next();
        server.status(1, SFTPStatusCode::ok);
        auto error = errorOf(handshake);
        EXPECT_EQ(error.code(), SFTPStatusCode::badMessage);
        // The message describes the packet that came instead of VERSION. The code is the client's
        // own judgement, hence the origin below.
        EXPECT_EQ(error.message(), "expected VERSION, got response(id: 1, status SSH_FX_OK)");
        EXPECT_EQ(error.origin(), Origin::client);
    }
    {
        // A malformed first frame is the codec's error, unchanged.
        ScriptedSFTPServer server;
        auto connection = newConnection(server);
        auto handshake = spawn([&] { return connection->handshake(); });
        server.next();
        // A length prefix of zero announces a frame without even a type byte. Once the loops run,
        // the same bytes end the session with an SFTPError instead, as
        // AMalformedFrameFailsEveryOutstandingRequest shows.
        server.sendRaw(Bytes{0, 0, 0, 0});
        EXPECT_THROW(handshake.get(), SFTPCodecError);
    }
}

TEST(SFTPSession, IdsCountFromOneAndPassOverOutstandingOnesAfterTheWrap)
{
    ScriptedSession s;
    auto& connection = s.connection();
    auto first = connection.start(SFTPRequest::realpath("/a"));
    auto second = connection.start(SFTPRequest::realpath("/b"));
    EXPECT_EQ(s.server.nextRequest().id, 1u);
    EXPECT_EQ(s.server.nextRequest().id, 2u);
    // Jumps to the last 32-bit id, so the wrap is reached without four billion requests.
    connection.setNextRequestID(0xFFFFFFFF);
    auto last = connection.start(SFTPRequest::realpath("/c"));
    auto wrapped = connection.start(SFTPRequest::realpath("/d"));
    auto after = connection.start(SFTPRequest::realpath("/e"));
    EXPECT_EQ(s.server.nextRequest().id, 0xFFFFFFFFu);
    // 1 and 2 are still outstanding: passed over, never overwritten.
    EXPECT_EQ(s.server.nextRequest().id, 3u);
    // After 0xFFFFFFFF the count skips 0 as well: 1 and 2 are taken, so the next two requests get
    // 3 and 4. Reusing a taken id would hand one caller the other's reply.
    EXPECT_EQ(s.server.nextRequest().id, 4u);
    // Answered in reverse order, each with a name made from its id, so a reply matched by arrival
    // instead of by id would give the wrong name.
    for (std::uint32_t id : {4u, 3u, 0xFFFFFFFFu, 2u, 1u}) {
        s.server.reply(id, {SFTPResponse::Name{{entry("for" + std::to_string(id))}}});
    }
    EXPECT_EQ(first->value().as<SFTPResponse::Name>()->entries[0].filename, "for1");
    EXPECT_EQ(second->value().as<SFTPResponse::Name>()->entries[0].filename, "for2");
    EXPECT_EQ(last->value().as<SFTPResponse::Name>()->entries[0].filename, "for4294967295");
    EXPECT_EQ(wrapped->value().as<SFTPResponse::Name>()->entries[0].filename, "for3");
    EXPECT_EQ(after->value().as<SFTPResponse::Name>()->entries[0].filename, "for4");
    EXPECT_EQ(connection.limiter().inUse(), 0);
}

TEST(SFTPSession, StrayPacketsAreLoggedAndDropped)
{
    ScriptedSession s;
    sorvel::testing::LogRecorder log;
    auto pending = s.connection().start(SFTPRequest::realpath("."));
    auto id = s.server.nextRequest().id;
    // The three strays go out before the real reply. The reader takes packets in order, so once
    // value() returns they have been dealt with and the log can be read without waiting.
    s.server.status(id + 100, SFTPStatusCode::ok);
    s.server.sendVersion(3);
    s.server.send({SFTPPacket::Request{5, SFTPRequest::stat("/x")}});
    s.server.reply(id, {SFTPResponse::Name{{entry("/home/u")}}});
    EXPECT_EQ(pending->value().as<SFTPResponse::Name>()->entries[0].filename, "/home/u");
    EXPECT_EQ(log.withMessage("Response for unknown request id").at(0).params->at("id"), std::to_string(id + 100));
    auto unexpected = log.withMessage("Unexpected packet from server");
    // The VERSION and the request from the server. The reply with the unknown id is logged under
    // its own message and does not count here.
    ASSERT_EQ(unexpected.size(), 2u);
    EXPECT_EQ(unexpected[0].level, "warning");
    EXPECT_EQ(unexpected[0].params->at("packet"), "version(version: 3, extensions: [])");
    EXPECT_FALSE(s.connection().sessionFailure());
}

TEST(SFTPSession, AMalformedFrameFailsEveryOutstandingRequest)
{
    // Lengths and counts on the wire are four bytes, highest first: be32(9) gives 0, 0, 0, 9.
    auto be32 = [](std::uint32_t v) {
        return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    struct Case {
        Bytes frame;
        std::string message;
    };
    // A NAME reply (type 104) to id 1 whose length is correct: 1 byte of type, 4 of id and 4 of
    // count. Only the count of 1,000,001 is out of bounds, and it must be refused before room is
    // made for the entries.
    Bytes nameCount = be32(9);
    nameCount.push_back(104);
    for (auto b : be32(1)) nameCount.push_back(b);
    for (auto b : be32(1'000'001)) nameCount.push_back(b);
    // The second frame is just a length, one byte over 8 MiB, and no body follows: it has to be
    // refused from the prefix, or the session would wait for the rest. The fourth announces a
    // 9-byte handle and ends there.
    for (const auto& c : std::vector<Case>{
             {be32(0), "invalid packet: empty packet"},
             {be32(8'388'609), "packet too large (8388609 bytes)"},
             {Bytes{0, 0, 0, 5, 99, 0, 0, 0, 1}, "unknown packet type 99"},
             {Bytes{0, 0, 0, 9, 102, 0, 0, 0, 1, 0, 0, 0, 9}, "truncated packet"},
             {nameCount, "invalid packet: NAME count 1000001"},
         }) {
        ScriptedSession s;
        sorvel::testing::LogRecorder log;
        auto a = s.connection().start(SFTPRequest::stat("/a"));
        auto b = s.connection().start(SFTPRequest::stat("/b"));
        s.server.nextRequest();
        s.server.nextRequest();
        s.server.sendRaw(c.frame);
        auto expected = SFTPError::badMessage(c.message);
        EXPECT_EQ(sftpErrorOf([&] { a->value(); }), expected);
        EXPECT_EQ(sftpErrorOf([&] { b->value(); }), expected);
        // After the failure start() itself throws, with the error that ended the session, so a
        // late caller learns the cause too.
        EXPECT_EQ(sftpErrorOf([&] { s.connection().start(SFTPRequest::stat("/c")); }), expected);
        EXPECT_EQ(s.connection().limiter().inUse(), 0);
        auto failed = log.withMessage("SFTP session failed with requests in flight");
        // One message for the whole session with the number of requests it took down, not one per
        // request.
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].params->at("inFlight"), "2");
        EXPECT_EQ(failed[0].error->code, 5);
    }
}

TEST(SFTPSession, TheEndOfTheChannelFailsTheRequestsOutWithCode7)
{
    ScriptedSession s;
    sorvel::testing::LogRecorder log;
    std::vector<std::shared_ptr<SFTPPending>> out;
    for (const char* path : {"/a", "/b", "/c"}) {
        out.push_back(s.connection().start(SFTPRequest::lstat(path)));
        // Waits until the server has the request, so the hang-up comes after the three have been
        // sent.
        s.server.nextRequest();
    }
    EXPECT_EQ(s.connection().limiter().inUse(), 3);
    s.server.hangUp();
    auto expected = SFTPError::connectionLost("channel closed by peer");
    for (auto& pending : out) {
        EXPECT_EQ(sftpErrorOf([&] { pending->value(); }), expected);
    }
    EXPECT_EQ(s.connection().limiter().inUse(), 0);
    EXPECT_EQ(sftpErrorOf([&] { s.connection().start(SFTPRequest::lstat("/d")); }), expected);
    // A start() that is refused must not keep a slot; otherwise callers retrying on a dead session
    // would use up the limit.
    EXPECT_EQ(s.connection().limiter().inUse(), 0);
    auto failed = log.withMessage("SFTP session failed with requests in flight");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, "error");
    EXPECT_EQ(failed[0].params->at("inFlight"), "3");
}

TEST(SFTPSession, ShutdownFailsWhatIsOutAndLaterRequests)
{
    ScriptedSession s;
    sorvel::testing::LogRecorder log;
    auto out = s.connection().start(SFTPRequest::lstat("/a"));
    s.server.nextRequest();
    s.client->shutdown();
    auto closed = SFTPError::connectionLost("SFTP session closed");
    // The waiting caller is released with an error although the server sent no reply and did not
    // hang up.
    EXPECT_EQ(sftpErrorOf([&] { out->value(); }), closed);
    EXPECT_EQ(sftpErrorOf([&] { s.client->stat("/b"); }), closed);
    EXPECT_EQ(s.server.closes(), 1);
    EXPECT_EQ(log.withMessage("SFTP session failed with requests in flight").size(), 1u);
    EXPECT_EQ(log.withMessage("SFTP session shutdown").size(), 1u);
    // Again: nothing recorded changes, the channel is closed again.
    s.client->shutdown();
    EXPECT_EQ(s.server.closes(), 2);
    // Still one: the second shutdown finds nothing outstanding and must not report the first
    // failure again.
    EXPECT_EQ(log.withMessage("SFTP session failed with requests in flight").size(), 1u);
}

TEST(SFTPSession, AShutdownWithNothingOutLogsNoFailureAndKeepsAnEarlierOne)
{
    {
        ScriptedSession s;
        sorvel::testing::LogRecorder log;
        s.client->shutdown();
        EXPECT_TRUE(log.withMessage("SFTP session failed with requests in flight").empty());
    }
    ScriptedSession s;
    s.server.hangUp();
    // The reader notices the end of the channel on its own thread. Without this wait shutdown()
    // could come first, and its "SFTP session closed" would be the error recorded.
    ASSERT_TRUE(waitUntil([&] { return s.connection().sessionFailure() != nullptr; }));
    s.client->shutdown();
    // The first cause is kept: the shutdown after it does not replace the error that later
    // requests get.
    EXPECT_EQ(sftpErrorOf([&] { s.client->realpath("."); }), SFTPError::connectionLost("channel closed by peer"));
}

TEST(SFTPSession, AShutdownFromACompletionOnTheReaderDoesNotWaitForItself)
{
    ScriptedSession s;
    std::atomic<bool> ran{false};
    auto client = s.client;
    // The completion runs on the reader's thread. If shutdown() waited there for the reader to
    // finish, it would wait for itself and "ran" would stay false. The captured copy of the
    // pointer keeps the client alive during the call.
    s.connection().start(SFTPRequest::realpath("."), [&, client](const SFTPOutcome&) {
        client->shutdown();
        ran = true;
    });
    s.server.reply(s.server.nextRequest().id, names(0, 1));
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(sftpErrorOf([&] { s.client->realpath("."); }), SFTPError::connectionLost("SFTP session closed"));
}

TEST(SFTPSession, ReleasingAClientWithoutShutdownEndsTheSessionsThreads)
{
    ScriptedSession s;
    std::weak_ptr<SFTPConnection> weak = s.client->connection();
    s.client.reset();
    // Checked at once, without polling: when reset() returns, none of the session's threads may
    // still hold the connection. The close counted below comes from this release, since shutdown()
    // was not called.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(s.server.closes(), 1);
}

TEST(SFTPSession, ACancelledWaitLeavesTheRequestOutstandingUntilItsReply)
{
    ScriptedSession s;
    std::atomic<int> completions{0};
    auto pending =
        s.connection().start(SFTPRequest::stat("/a"), [&](const SFTPOutcome&) { completions.fetch_add(1); });
    // Taken before the cancel, so the request has already reached the server and can no longer be
    // withdrawn.
    auto id = s.server.nextRequest().id;
    auto waiting = spawn([&] { pending->value(); });
    waiting.cancel();
    EXPECT_THROW(waiting.get(), CancellationError);
    // Cancelling ends the wait, not the request. The server will still answer, so the id and the
    // slot stay taken until then; freeing the id early could let a new request receive this reply.
    EXPECT_EQ(s.connection().limiter().inUse(), 1);
    EXPECT_EQ(s.connection().outstandingCount(), 1u);
    s.server.reply(id, attrsReply(0100644));
    ASSERT_TRUE(waitUntil([&] { return completions.load() == 1; }));
    // Read straight after the completion was seen, so the slot has to be given back before the
    // completion runs.
    EXPECT_EQ(s.connection().limiter().inUse(), 0);
}

TEST(SFTPSession, StatusRepliesAndRequestsAreLoggedWithTheirParameters)
{
    ScriptedSession s;
    sorvel::testing::LogRecorder log;
    auto& connection = s.connection();
    // The results of these calls are dropped on purpose: the session itself holds a request until
    // its reply, whether or not someone waits for it.
    connection.start(SFTPRequest::open("/o", {SFTPOpenFlags::read, SFTPOpenFlags::write, SFTPOpenFlags::create,
                                              SFTPOpenFlags::truncate}));
    connection.start(SFTPRequest::write(handle(), 65'536, Bytes(32'768, 1)));
    connection.start(SFTPRequest::extended("statvfs@openssh.com", {}));
    connection.start(SFTPRequest::rename("/from", "/to"));
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(s.server.nextRequest().id);
    }
    s.server.status(ids[0], SFTPStatusCode::ok);
    s.server.status(ids[1], SFTPStatusCode::eof);
    s.server.status(ids[2], SFTPStatusCode(40), "odd");
    s.server.status(ids[3], SFTPStatusCode::failure, "Failure");
    // The loop below reads the log only after the last reply has been handled; the statuses arrive
    // on the reader's thread.
    ASSERT_TRUE(waitUntil([&] { return connection.outstandingCount() == 0; }));

    auto requests = log.withMessage("request");
    ASSERT_EQ(requests.size(), 4u);
    // Flags are logged in hex: read 1, write 2, create 8 and truncate 10 add up to 1b. The offset
    // and length of the write below are decimal, and its data is left out.
    EXPECT_EQ(*requests[0].params, (LogParams{{"type", "open"}, {"id", std::to_string(ids[0])}, {"path", "/o"}, {"flags", "1b"}}));
    EXPECT_EQ(*requests[1].params,
              (LogParams{{"type", "write"}, {"id", std::to_string(ids[1])}, {"offset", "65536"}, {"length", "32768"}}));
    EXPECT_EQ(*requests[2].params, (LogParams{{"type", "extended:statvfs@openssh.com"}, {"id", std::to_string(ids[2])}}));
    EXPECT_EQ(*requests[3].params,
              (LogParams{{"type", "rename"}, {"id", std::to_string(ids[3])}, {"path", "/from"}, {"to", "/to"}}));
    EXPECT_EQ(requests[0].level, "debug");

    auto statuses = log.withMessage("status");
    // Four statuses were sent but three logged: a plain "ok" is not worth a line.
    ASSERT_EQ(statuses.size(), 3u);
    // A write names a handle and not a path, so the path is empty. The type comes from the
    // request, since a status reply carries only the id.
    EXPECT_EQ(*statuses[0].params, (LogParams{{"id", std::to_string(ids[1])}, {"type", "write"}, {"code", "SSH_FX_EOF"},
                                             {"message", ""}, {"path", ""}}));
    // A code without a name is logged by its number instead of being refused.
    EXPECT_EQ(statuses[1].params->at("code"), "SSH_FX_40");
    // For a rename the path logged is the source.
    EXPECT_EQ(statuses[2].params->at("path"), "/from");
}

TEST(SFTPRequestHelpers, EachAcceptsItsReplyAndTurnsOthersIntoErrors)
{
    ScriptedSession s;
    auto& c = s.connection();
    // One exchange: the helper called, the request it must send, the server's answer and the error
    // the caller must get.
    struct Case {
        std::function<void()> call;
        SFTPRequest request;
        SFTPResponse reply;
        SFTPError error;
    };
    auto unexpected = [](const char* type) { return SFTPError::badMessage(std::string("unexpected response ") + type); };
    // The rows cover replies of the wrong type, a NAME without entries, and refusals. Refusals
    // carry the path where the request has one; a write or a close by handle has none.
    // lstatIfExists swallows "no such file" alone, so code 3 still reaches the caller.
    std::vector<Case> cases{
        {[&] { c.realpath("."); }, SFTPRequest::realpath("."), {SFTPResponse::Name{}}, unexpected("name")},
        {[&] { c.readlink("/l"); }, SFTPRequest::readlink("/l"), attrsReply(0), unexpected("attrs")},
        {[&] { c.stat("/missing"); }, SFTPRequest::stat("/missing"),
         SFTPResponse::status(SFTPStatusCode::noSuchFile, "No such file"), {SFTPStatusCode(2), "No such file", "/missing"}},
        {[&] { c.lstatIfExists("/p"); }, SFTPRequest::lstat("/p"), SFTPResponse::status(SFTPStatusCode(3), "denied"),
         {SFTPStatusCode(3), "denied", "/p"}},
        {[&] { c.ok(SFTPRequest::write(handle(), 0, {1})); }, SFTPRequest::write(handle(), 0, {1}),
         SFTPResponse::status(SFTPStatusCode::failure, "full"), {SFTPStatusCode(4), "full"}},
        {[&] { c.ok(SFTPRequest::remove("/r")); }, SFTPRequest::remove("/r"),
         SFTPResponse::status(SFTPStatusCode::failure), {SFTPStatusCode(4), "", "/r"}},
        {[&] { c.close(handle()); }, SFTPRequest::close(handle()), SFTPResponse::status(SFTPStatusCode::failure),
         {SFTPStatusCode(4), ""}},
        {[&] { c.close(handle(), "/f"); }, SFTPRequest::close(handle()), handleReply(), unexpected("handle")},
        {[&] { c.open("/o", SFTPOpenFlags::read); }, SFTPRequest::open("/o", SFTPOpenFlags::read),
         {SFTPResponse::Data{{1}}}, unexpected("data")},
        {[&] { c.lstat("/x"); }, SFTPRequest::lstat("/x"), {SFTPResponse::ExtendedReply{}}, unexpected("extendedReply")},
    };
    for (auto& test : cases) {
        auto task = spawn([&] { test.call(); });
        // expect() checks the request and returns its id. The ids run on through the loop because
        // the rows share one session, which none of these replies may end.
        s.server.reply(s.expect(test.request), test.reply);
        EXPECT_EQ(errorOf(task), test.error) << test.request.typeName();
    }
    auto missing = spawn([&] { return c.lstatIfExists("/missing"); });
    s.server.status(s.expect(SFTPRequest::lstat("/missing")), SFTPStatusCode::noSuchFile);
    EXPECT_FALSE(missing.get());
    auto home = spawn([&] { return c.realpath("."); });
    s.server.reply(s.expect(SFTPRequest::realpath(".")), {SFTPResponse::Name{{entry("/home/u"), entry("/x")}}});
    // The first entry is the answer and further ones are ignored.
    EXPECT_EQ(home.get(), "/home/u");
}

TEST(SFTPRequestHelpers, AListingReadsUntilEOFAndClosesItsHandle)
{
    ScriptedSession s;
    auto listing = spawn([&] { return s.connection().listDirectory("/d"); });
    s.server.reply(s.expect(SFTPRequest::opendir("/d")), handleReply());
    int first = 0;
    // The batch size says nothing about the end: after the short batch of 20 the client must ask
    // again, and only the EOF status stops it. 100 + 100 + 20 gives 220 entries, f0 to f219.
    for (int count : {100, 100, 20}) {
        s.server.reply(s.expect(SFTPRequest::readdir(handle())), names(first, count));
        first += count;
    }
    s.server.status(s.expect(SFTPRequest::readdir(handle())), SFTPStatusCode::eof);
    s.server.status(s.expect(SFTPRequest::close(handle())), SFTPStatusCode::ok);
    auto entries = listing.get();
    ASSERT_EQ(entries.size(), 220u);
    EXPECT_EQ(entries.front().filename, "f0");
    EXPECT_EQ(entries.back().filename, "f219");
    // The longnames are dropped unless the caller keeps them.
    EXPECT_EQ(entries.back().longname, "");
    auto kept = spawn([&] { return s.connection().listDirectory("/d", SFTPConnection::Longnames::keep); });
    s.server.reply(s.expect(SFTPRequest::opendir("/d")), handleReply());
    s.server.reply(s.expect(SFTPRequest::readdir(handle())), names(0, 2));
    s.server.status(s.expect(SFTPRequest::readdir(handle())), SFTPStatusCode::eof);
    s.server.status(s.expect(SFTPRequest::close(handle())), SFTPStatusCode::ok);
    // The comparison covers the longnames, which entry() fills in.
    EXPECT_EQ(kept.get(), (std::vector<SFTPDirectoryEntry>{entry("f0"), entry("f1")}));
}

TEST(SFTPRequestHelpers, AFailedListingClosesItsHandleFirst)
{
    ScriptedSession s;
    {
        auto listing = spawn([&] { return s.connection().listDirectory("/d"); });
        s.server.reply(s.expect(SFTPRequest::opendir("/d")), handleReply());
        s.server.status(s.expect(SFTPRequest::readdir(handle())), SFTPStatusCode(3), "denied");
        // The close must be sent although the readdir failed, or the handle would stay open on the
        // server. The caller then gets the readdir's error, with the folder's path added.
        s.server.status(s.expect(SFTPRequest::close(handle())), SFTPStatusCode::ok);
        EXPECT_EQ(errorOf(listing), SFTPError(SFTPStatusCode(3), "denied", "/d"));
    }
    {
        // The caller's cancellation ends the listing only after the close.
        auto listing = spawn([&] { return s.connection().listDirectory("/d"); });
        s.server.reply(s.expect(SFTPRequest::opendir("/d")), handleReply());
        // Waiting for the readdir places the cancel at a point where the handle is open and a
        // reply is due.
        auto readdir = s.expect(SFTPRequest::readdir(handle()));
        listing.cancel();
        auto close = s.expect(SFTPRequest::close(handle()));
        // The close is sent but not answered yet, and the task must wait for it despite being
        // cancelled.
        EXPECT_FALSE(listing.isFinished());
        s.server.status(close, SFTPStatusCode::ok);
        EXPECT_THROW(listing.get(), CancellationError);
        // The cancelled readdir is still outstanding, so its late reply is matched and dropped
        // here and does not disturb the listings that follow.
        s.server.reply(readdir, names(0, 1));
    }
    {
        // A listing past its cap fails with code 5 and closes the handle.
        auto listing = spawn([&] { return s.connection().listDirectory("/big", SFTPConnection::Longnames::drop, 250); });
        s.server.reply(s.expect(SFTPRequest::opendir("/big")), handleReply());
        s.server.reply(s.expect(SFTPRequest::readdir(handle())), names(0, 200));
        // 200 entries are within the cap of 250, and this batch brings them to 300. The next
        // request has to be the close, with no further readdir.
        s.server.reply(s.expect(SFTPRequest::readdir(handle())), names(200, 100));
        s.server.status(s.expect(SFTPRequest::close(handle())), SFTPStatusCode::ok);
        auto error = errorOf(listing);
        EXPECT_EQ(error.code(), SFTPStatusCode::badMessage);
        EXPECT_EQ(error.origin(), Origin::client);
        EXPECT_EQ(error.path(), "/big");
    }
    {
        // So does one past its byte budget: names, longnames and attributes as sent (47 bytes an entry
        // here), counted whether the longnames are kept or not.
        auto listing = spawn(
            [&] { return s.connection().listDirectory("/fat", SFTPConnection::Longnames::drop, 250, 200); });
        s.server.reply(s.expect(SFTPRequest::opendir("/fat")), handleReply());
        s.server.reply(s.expect(SFTPRequest::readdir(handle())), names(0, 4));
        // Four entries stay within the 200 bytes and the fifth goes over them. Five is far below
        // the cap of 250 entries, so only the byte budget can end this listing.
        s.server.reply(s.expect(SFTPRequest::readdir(handle())), names(4, 1));
        s.server.status(s.expect(SFTPRequest::close(handle())), SFTPStatusCode::ok);
        EXPECT_EQ(errorOf(listing), SFTPError(SFTPStatusCode::badMessage, "folder listing longer than 200 bytes",
                                              "/fat", false, Origin::client));
    }
    {
        // The close after EOF may fail: logged, and the entries are still returned.
        sorvel::testing::LogRecorder log;
        auto listing = spawn([&] { return s.connection().listDirectory("/d"); });
        s.server.reply(s.expect(SFTPRequest::opendir("/d")), handleReply());
        s.server.reply(s.expect(SFTPRequest::readdir(handle())), names(0, 3));
        s.server.status(s.expect(SFTPRequest::readdir(handle())), SFTPStatusCode::eof);
        s.server.status(s.expect(SFTPRequest::close(handle())), SFTPStatusCode::failure);
        // The entries were complete at EOF, so a failed close takes nothing away from them.
        EXPECT_EQ(listing.get().size(), 3u);
        auto warnings = log.withMessage("close after readdir failed");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(*warnings[0].params, (LogParams{{"path", "/d"}, {"code", "SSH_FX_FAILURE"}}));
    }
}

TEST(SFTPRequestHelpers, FolderCreationTellsAnExistingItemApart)
{
    ScriptedSession s;
    auto exists = spawn([&] { s.connection().mkdirDetectingExists("/m"); });
    s.server.status(s.expect(SFTPRequest::mkdir("/m")), SFTPStatusCode::failure, "Failure");
    s.server.reply(s.expect(SFTPRequest::lstat("/m")), attrsReply(040755));
    // The last argument marks an existing item. The code and message are still those of the mkdir;
    // the lstat only decides the flag.
    EXPECT_EQ(errorOf(exists), SFTPError(SFTPStatusCode(4), "Failure", "/m", true));

    auto refused = spawn([&] { s.connection().mkdirDetectingExists("/m"); });
    s.server.status(s.expect(SFTPRequest::mkdir("/m")), SFTPStatusCode::failure, "Failure");
    s.server.status(s.expect(SFTPRequest::lstat("/m")), SFTPStatusCode::noSuchFile);
    // With nothing at the path the failure has another cause, and calling it "already exists"
    // would mislead the caller.
    EXPECT_EQ(errorOf(refused), SFTPError(SFTPStatusCode(4), "Failure", "/m", false));

    // Any other code: no follow-up.
    auto denied = spawn([&] { s.connection().mkdirDetectingExists("/m"); });
    s.server.status(s.expect(SFTPRequest::mkdir("/m")), SFTPStatusCode::permissionDenied, "no");
    EXPECT_EQ(errorOf(denied), SFTPError(SFTPStatusCode(3), "no", "/m"));
    auto next = spawn([&] { s.connection().mkdirDetectingExists("/n"); });
    // This also proves that no lstat followed the refusal above: it would be the next request in
    // line, and expect() would meet it instead of this mkdir.
    s.server.status(s.expect(SFTPRequest::mkdir("/n")), SFTPStatusCode::ok);
    next.get();
}

TEST(SFTPRequestHelpers, RenamesWithAndWithoutOverwrite)
{
    ScriptedSession s;
    auto& c = s.connection();
    // The last two arguments of rename() below are whether to overwrite and whether the server has
    // this extension.
    auto posix = SFTPRequest::extended("posix-rename@openssh.com", SFTPExtensionPayload::twoPaths("/a", "/b"));
    {
        auto rename = spawn([&] { c.rename("/a", "/b", true, true); });
        s.server.status(s.expect(posix), SFTPStatusCode::ok);
        rename.get();
    }
    {
        auto rename = spawn([&] { c.rename("/a", "/b", true, true); });
        s.server.status(s.expect(posix), SFTPStatusCode::failure);
        // A refused posix-rename is final. There is no fallback to removing the target, and the
        // error names the source.
        EXPECT_EQ(errorOf(rename), SFTPError(SFTPStatusCode(4), "", "/a"));
    }
    {
        auto rename = spawn([&] { c.rename("/a", "/b", false, true); });
        // Without overwrite the plain rename is used even though the extension is there, because
        // posix-rename would replace the target without asking.
        s.server.status(s.expect(SFTPRequest::rename("/a", "/b")), SFTPStatusCode::failure, "Failure");
        s.server.reply(s.expect(SFTPRequest::lstat("/b")), attrsReply(0100644));
        // The lstat found the target, so the error names "/b" and is marked as existing. In the
        // next block it finds nothing, and the error names the source "/a" instead.
        EXPECT_EQ(errorOf(rename), SFTPError(SFTPStatusCode(4), "Failure", "/b", true));
    }
    {
        auto rename = spawn([&] { c.rename("/a", "/b", true, false); });
        s.server.status(s.expect(SFTPRequest::rename("/a", "/b")), SFTPStatusCode::failure, "Failure");
        s.server.status(s.expect(SFTPRequest::lstat("/b")), SFTPStatusCode::noSuchFile);
        EXPECT_EQ(errorOf(rename), SFTPError(SFTPStatusCode(4), "Failure", "/a"));
    }
    {
        // An empty folder in the way is removed first.
        auto rename = spawn([&] { c.rename("/a", "/b", true, false); });
        s.server.status(s.expect(SFTPRequest::rename("/a", "/b")), SFTPStatusCode::failure);
        // The type bits of 040755 say folder, which leads to rmdir. A folder with contents would
        // make rmdir fail, so they cannot be lost this way. The rename is then tried a second
        // time.
        s.server.reply(s.expect(SFTPRequest::lstat("/b")), attrsReply(040755));
        s.server.status(s.expect(SFTPRequest::rmdir("/b")), SFTPStatusCode::ok);
        s.server.status(s.expect(SFTPRequest::rename("/a", "/b")), SFTPStatusCode::ok);
        rename.get();
    }
}

TEST(SFTPRequestHelpers, AnOverwrittenFileIsParkedAndPutBackWhenTheRenameIsRefused)
{
    ScriptedSession s;
    auto& c = s.connection();
    // A regular file and a link: both are set aside by a rename, unlike the folder above.
    for (std::uint32_t target : {0100644u, 0120777u}) {
        auto rename = spawn([&] { c.rename("/dir/new", "/dir/old", true, false); });
        s.server.status(s.expect(SFTPRequest::rename("/dir/new", "/dir/old")), SFTPStatusCode::failure);
        s.server.reply(s.expect(SFTPRequest::lstat("/dir/old")), attrsReply(target));
        // The parked name is made up by the client and cannot be predicted, so the request is
        // taken as it comes and its name is reused in the steps below.
        auto park = s.server.nextRequest();
        ASSERT_EQ(park.request.type, SFTPPacketType::rename);
        EXPECT_EQ(park.request.path, "/dir/old");
        const std::string parked = park.request.secondPath;
        // The item is parked in its own folder, so the move is a plain rename that stays in one
        // place. 36 characters follow the prefix, and they must be in lower case.
        EXPECT_EQ(parked.rfind("/dir/.sorvel-old-", 0), 0u) << parked;
        ASSERT_EQ(parked.size(), std::string("/dir/.sorvel-old-").size() + 36);
        std::string lower = parked;
        // The parameter is an unsigned char because tolower is undefined for negative values other
        // than EOF.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(parked, lower);
        s.server.status(park.id, SFTPStatusCode::ok);
        // The second rename is refused: the old item goes back where it was.
        s.server.status(s.expect(SFTPRequest::rename("/dir/new", "/dir/old")), SFTPStatusCode::failure, "busy");
        s.server.status(s.expect(SFTPRequest::rename(parked, "/dir/old")), SFTPStatusCode::ok);
        // The error is the one from the second rename, with its message and the source's path. The
        // put-back succeeded and must not hide it.
        EXPECT_EQ(errorOf(rename), SFTPError(SFTPStatusCode(4), "busy", "/dir/new"));
    }
    {
        auto rename = spawn([&] { c.rename("/dir/new", "/dir/old", true, false); });
        s.server.status(s.expect(SFTPRequest::rename("/dir/new", "/dir/old")), SFTPStatusCode::failure);
        s.server.reply(s.expect(SFTPRequest::lstat("/dir/old")), attrsReply(0100644));
        auto park = s.server.nextRequest();
        s.server.status(park.id, SFTPStatusCode::ok);
        s.server.status(s.expect(SFTPRequest::rename("/dir/new", "/dir/old")), SFTPStatusCode::ok);
        // The old file is deleted as the last step, once the new one is in its place. Deleting it
        // sooner would leave nothing to put back if the rename were refused.
        s.server.status(s.expect(SFTPRequest::remove(park.request.secondPath)), SFTPStatusCode::ok);
        rename.get();
    }
    {
        // Parking itself refused: nothing moved, its error names the target.
        auto rename = spawn([&] { c.rename("/dir/new", "/dir/old", true, false); });
        s.server.status(s.expect(SFTPRequest::rename("/dir/new", "/dir/old")), SFTPStatusCode::failure);
        s.server.reply(s.expect(SFTPRequest::lstat("/dir/old")), attrsReply(0100644));
        s.server.status(s.server.nextRequest().id, SFTPStatusCode::permissionDenied);
        // The path is the target because that is the item that could not be moved. The rename ends
        // here, without a second try or anything to put back.
        EXPECT_EQ(errorOf(rename), SFTPError(SFTPStatusCode(3), "", "/dir/old"));
    }
}
