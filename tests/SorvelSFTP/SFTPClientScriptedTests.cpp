// The client against a scripted server: what it learns at connection (version, extensions, limits),
// what it does without an extension, its logged actions, the in-flight limit and the round-trip time.
#include <gtest/gtest.h>

#include <regex>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/ScriptedSFTPServer.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
using Recorder = sorvel::testing::LogRecorder;

namespace {

// The event of an action that ended.
LogEvent ended(Recorder& log, const std::string& action)
{
    // An action logs one event when it starts and another when it ends. The first ended one is
    // returned, so a test that runs the same action twice gets the earlier run. When there is
    // none, the test is marked as failed and receives an empty event.
    for (const auto& event : log.withAction(action)) {
        if (event.outcome && *event.outcome != "started") {
            return event;
        }
    }
    ADD_FAILURE() << action << " did not end";
    return {};
}

// Builds a NAME reply with each name as both the short and the long form and with default
// attributes. An empty list gives a reply without entries.
SFTPResponse nameReply(std::vector<std::string> names)
{
    SFTPResponse::Name reply;
    for (auto& name : names) {
        reply.entries.push_back({name, name, {}});
    }
    return {reply};
}

} // namespace

TEST(SFTPClientScripted, AServerWithoutExtensionsGetsDefaultsAndNoExtensionRequests)
{
    Recorder log;
    ScriptedSession s;
    // The recorder is created before the session, because the connection is made, and its action
    // logged, while the session is being constructed.
    auto connect = ended(log, "sftp.connect");
    EXPECT_EQ(connect.outcome, "succeeded");
    EXPECT_EQ(connect.params->at("maxInFlight"), "16");
    EXPECT_EQ(connect.params->at("version"), "3");
    EXPECT_EQ(connect.params->at("extensions"), "");
    EXPECT_EQ(connect.params->at("maxRead"), "32768");
    EXPECT_EQ(connect.params->at("maxWrite"), "32768");
    EXPECT_EQ(connect.params->at("maxHandles"), "0");
    EXPECT_EQ(s.client->limits(), SFTPLimits::defaults());

    // The two optional operations report a missing extension through their result: statvfs has no
    // value and fsync is false. Hard links and copies have no such way out and throw.
    EXPECT_FALSE(s.client->statvfs("/"));
    EXPECT_FALSE(s.client->fsync(SFTPHandle({1})));
    // Status 8 is the protocol's "operation unsupported", here raised by the client itself, as the
    // origin says. The error carries the new path, /b, not the existing one.
    EXPECT_EQ(sftpErrorOf([&] { s.client->hardlink("/a", "/b"); }),
              SFTPError(SFTPStatusCode(8), "hardlink@openssh.com", "/b", false, SFTPError::Origin::client));
    // The refusal comes before the action begins, so not even a start is logged.
    EXPECT_TRUE(log.withAction("sftp.hardlink").empty());
    EXPECT_EQ(sftpErrorOf([&] { s.client->copyData(SFTPHandle({1}), 0, 1, SFTPHandle({2}), 0); }),
              SFTPError(SFTPStatusCode(8), "copy-data", std::nullopt, false, SFTPError::Origin::client));
    // None of the above sent anything: the first request the server sees is the home folder's.
    auto home = spawn([&] { return s.client->homeDirectory(); });
    s.server.reply(s.expect(SFTPRequest::realpath(".")), nameReply({"/home/u"}));
    EXPECT_EQ(home.get(), "/home/u");
}

TEST(SFTPClientScripted, AnyVersionIsAcceptedAndALaterPairOfANameWins)
{
    Recorder log;
    std::vector<SFTPExtensionPair> pairs{SFTPExtensionPair::text("z@x", "1"), SFTPExtensionPair::text("a@x", "1"),
                                         SFTPExtensionPair::text("z@x", "2")};
    ScriptedSession s(5, pairs);
    // The session announces version 5 instead of the usual 3, and the client keeps that number
    // rather than refusing it.
    EXPECT_EQ(s.client->version(), 5u);
    EXPECT_EQ(s.client->extensions(), (std::map<std::string, std::string>{{"a@x", "1"}, {"z@x", "2"}}));
    EXPECT_TRUE(s.client->supports("a@x"));
    EXPECT_FALSE(s.client->supports("b@x"));
    // The names are logged in sorted order, not in the order sent: z@x came first from the server.
    EXPECT_EQ(ended(log, "sftp.connect").params->at("extensions"), "a@x,z@x");
    EXPECT_EQ(ended(log, "sftp.connect").params->at("version"), "5");
}

TEST(SFTPClientScripted, TheServersLimitsAndAnUnusableReply)
{
    auto withLimits = extensionsNamed({"limits@openssh.com"});
    {
        SFTPLimits announced{262'144, 1'048'576, 261'120, 512, true};
        Recorder log;
        ScriptedSession s(3, withLimits, SFTPResponse{SFTPResponse::ExtendedReply{SFTPExtensionPayload::encodeLimits(announced)}});
        EXPECT_EQ(s.client->limits(), announced);
        // Reads are cut into pieces of 261120 bytes although the server allows reads of 1048576;
        // the log below still shows the announced number.
        EXPECT_EQ(s.client->limits().readChunkSize(), 261'120);
        EXPECT_EQ(ended(log, "sftp.connect").params->at("maxRead"), "1048576");
        EXPECT_EQ(ended(log, "sftp.connect").params->at("maxHandles"), "512");
    }
    // Two ways to be unusable: the server refuses the request, or it answers with three bytes, too
    // few for the numbers the reply must hold. Either costs one warning and the defaults, not the
    // connection.
    for (const auto& reply : {SFTPResponse::status(SFTPStatusCode::opUnsupported),
                              SFTPResponse{SFTPResponse::ExtendedReply{{1, 2, 3}}}}) {
        Recorder log;
        ScriptedSession s(3, withLimits, reply);
        EXPECT_EQ(s.client->limits(), SFTPLimits::defaults());
        auto notes = log.withMessage("limits@openssh.com reply unusable, using defaults");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].level, "warning");
        EXPECT_EQ(ended(log, "sftp.connect").outcome, "succeeded");
    }
}

TEST(SFTPClientScripted, AFailedConnectionEndsItsActionAndItsSession)
{
    Recorder log;
    ScriptedSFTPServer server;
    // The constructor waits for the server's answer, so it runs in a task while the test plays the
    // server.
    auto connecting = spawn([&] { return std::make_shared<SFTPClient>(server.channel(), 16); });
    // Taking the client's first message before hanging up makes sure that the end falls inside the
    // handshake.
    server.next();
    server.hangUp();
    EXPECT_EQ(sftpErrorOf([&] { connecting.get(); }), SFTPError::connectionLost("channel closed during SFTP handshake"));
    auto connect = ended(log, "sftp.connect");
    EXPECT_EQ(connect.outcome, "failed");
    // Status 7 is the protocol's "connection lost".
    EXPECT_EQ(connect.error->code, 7);
    // The constructor threw, so no client object exists that could close the channel later; it has
    // been closed already, and once only.
    EXPECT_EQ(server.closes(), 1);
}

TEST(SFTPClientScripted, TheInFlightLimitAndTheRoundTripTime)
{
    Recorder log;
    ScriptedSession s;
    s.client->setMaxInFlight(0);
    // A limit of zero would let no request out, so it is raised to 1. The log shows the value
    // asked for, not the one in force.
    EXPECT_EQ(s.client->maxInFlight(), 1);
    EXPECT_EQ(log.withMessage("maxInFlight changed").at(0).params->at("maxInFlight"), "0");
    // Back to 16, because the end of this test needs two requests out at the same time.
    s.client->setMaxInFlight(16);

    // Connecting leaves no round-trip time behind; the first recorded sample does.
    EXPECT_FALSE(s.client->lastRTT());
    // The first sample is taken as it is. Later ones weigh 0.3 against 0.7 for the value so far:
    // 0.3 * 0.2 + 0.7 * 0.1 = 0.13, then 0.3 * 0.1 + 0.7 * 0.13 = 0.121.
    for (auto [sample, smoothed] : std::vector<std::pair<double, double>>{{0.1, 0.1}, {0.2, 0.13}, {0.1, 0.121}}) {
        s.client->recordRTT(sample);
        EXPECT_NEAR(*s.client->lastRTT(), smoothed, 1e-9);
        EXPECT_EQ(s.client->cachedRTT(), s.client->lastRTT());
    }
    auto ping = spawn([&] { return s.client->ping(); });
    s.server.reply(s.expect(SFTPRequest::realpath(".")), nameReply({"/"}));
    // ping() returns its own raw sample, and feeds it into the same smoothing, which goes on from
    // 0.121.
    double sample = ping.get();
    EXPECT_NEAR(*s.client->lastRTT(), 0.3 * sample + 0.7 * 0.121, 1e-9);
    auto pings = log.withMessage("ping");
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_TRUE(std::regex_match(pings[0].params->at("rtt_ms"), std::regex("[0-9]+\\.[0-9]{2}")))
        << pings[0].params->at("rtt_ms");

    // The high-water mark counts the requests out at once.
    auto a = s.client->connection()->start(SFTPRequest::stat("/a"));
    // start() comes back without waiting for the reply, so the second request goes out while the
    // first is unanswered.
    auto b = s.client->connection()->start(SFTPRequest::stat("/b"));
    EXPECT_GE(s.client->inFlightHighWaterMark(), 2);
    s.server.status(s.server.nextRequest().id, SFTPStatusCode::ok);
    s.server.status(s.server.nextRequest().id, SFTPStatusCode::ok);
    // Waits for both replies, so that nothing is in flight when the mark is reset and it can be
    // read as 0.
    a->value();
    b->value();
    s.client->resetInFlightHighWaterMark();
    EXPECT_EQ(s.client->inFlightHighWaterMark(), 0);
}

TEST(SFTPClientScripted, ReadsWritesAndHandleOperations)
{
    ScriptedSession s;
    SFTPHandle h({7});
    // The pattern of these tests: the call blocks until it is answered, so it runs in a task. The
    // test thread checks the request, replies to its id and then collects the result.
    auto partial = spawn([&] { return s.client->read(h, 0, 32'768); });
    s.server.reply(s.expect(SFTPRequest::read(h, 0, 32'768)), {SFTPResponse::Data{Bytes(10, 1)}});
    // A short reply is returned as it came; the client does not ask for the missing bytes, which
    // is left to the caller.
    EXPECT_EQ(partial.get(), Bytes(10, 1));
    auto atEnd = spawn([&] { return s.client->read(h, 10, 32'768); });
    s.server.status(s.expect(SFTPRequest::read(h, 10, 32'768)), SFTPStatusCode::eof);
    // The end of the file is a result without a value and not an error, which keeps it apart from
    // the failure below.
    EXPECT_FALSE(atEnd.get());
    auto failed = spawn([&] { return s.client->read(h, 0, 1); });
    s.server.status(s.expect(SFTPRequest::read(h, 0, 1)), SFTPStatusCode::failure, "io");
    // Status 4 is the protocol's general failure. A read knows only its handle, so the error names
    // no path.
    EXPECT_EQ(sftpErrorOf([&] { failed.get(); }), SFTPError(SFTPStatusCode(4), "io"));
    auto written = spawn([&] { s.client->write(h, 5, Bytes{1, 2}); });
    s.server.status(s.expect(SFTPRequest::write(h, 5, Bytes{1, 2})), SFTPStatusCode::ok);
    written.get();
    auto fstat = spawn([&] { return s.client->fstat(h); });
    SFTPAttributes attrs;
    attrs.size = 12;
    s.server.reply(s.expect(SFTPRequest::fstat(h)), {SFTPResponse::Attrs{attrs}});
    EXPECT_EQ(fstat.get(), attrs);
}

TEST(SFTPClientScripted, ExtensionsTheServerOffers)
{
    Recorder log;
    ScriptedSession s(3, extensionsNamed({"home-directory", "statvfs@openssh.com", "fsync@openssh.com",
                                          "posix-rename@openssh.com", "hardlink@openssh.com", "copy-data"}));
    {
        auto home = spawn([&] { return s.client->homeDirectory(); });
        s.server.reply(s.expect(SFTPRequest::extended("home-directory", SFTPExtensionPayload::path(""))),
                       nameReply({"/home/u"}));
        EXPECT_EQ(home.get(), "/home/u");
        // An empty answer falls back to the canonical ".".
        auto fallback = spawn([&] { return s.client->homeDirectory(); });
        s.server.reply(s.expect(SFTPRequest::extended("home-directory", SFTPExtensionPayload::path(""))),
                       nameReply({}));
        // The second request belongs to the same homeDirectory() call: a reply without names is
        // not an error but leads to the plain REALPATH.
        s.server.reply(s.expect(SFTPRequest::realpath(".")), nameReply({"/srv"}));
        EXPECT_EQ(fallback.get(), "/srv");
    }
    {
        SFTPStatVFS stats{4096, 4096, 10, 5, 4, 3, 2, 1, 9, 0, 255};
        auto statvfs = spawn([&] { return s.client->statvfs("/"); });
        s.server.reply(s.expect(SFTPRequest::extended("statvfs@openssh.com", SFTPExtensionPayload::path("/"))),
                       {SFTPResponse::ExtendedReply{SFTPExtensionPayload::encodeStatVFS(stats)}});
        EXPECT_EQ(statvfs.get(), stats);
        // One byte cannot be decoded as file system figures. The client then raises status 5, "bad
        // message", under its own origin, since the server itself reported no error.
        auto bad = spawn([&] { return s.client->statvfs("/"); });
        s.server.reply(s.server.nextRequest().id, {SFTPResponse::ExtendedReply{{1}}});
        EXPECT_EQ(sftpErrorOf([&] { bad.get(); }),
                  SFTPError(SFTPStatusCode(5), "statvfs reply", std::nullopt, false, SFTPError::Origin::client));
    }
    {
        auto fsync = spawn([&] { return s.client->fsync(SFTPHandle({3})); });
        s.server.status(s.expect(SFTPRequest::extended("fsync@openssh.com", SFTPExtensionPayload::handle(SFTPHandle({3})))),
                        SFTPStatusCode::ok);
        EXPECT_TRUE(fsync.get());
    }
    {
        auto rename = spawn([&] { s.client->rename("/a", "/b", true); });
        // Overwriting takes the extension because a plain RENAME does not promise to replace an
        // existing target.
        s.server.status(s.expect(SFTPRequest::extended("posix-rename@openssh.com", SFTPExtensionPayload::twoPaths("/a", "/b"))),
                        SFTPStatusCode::ok);
        rename.get();
        EXPECT_EQ(log.withMessage("using posix-rename@openssh.com").size(), 1u);
        EXPECT_EQ(ended(log, "sftp.rename").params->at("overwrite"), "true");
        // Without overwrite the plain RENAME goes, offered extension or not.
        auto plain = spawn([&] { s.client->rename("/a", "/b", false); });
        s.server.status(s.expect(SFTPRequest::rename("/a", "/b")), SFTPStatusCode::ok);
        plain.get();
    }
    {
        auto link = spawn([&] { s.client->hardlink("/a", "/b"); });
        s.server.status(s.expect(SFTPRequest::extended("hardlink@openssh.com", SFTPExtensionPayload::twoPaths("/a", "/b"))),
                        SFTPStatusCode::failure);
        // The server's refusal names the new path as well. Unlike the call without the extension,
        // this one was sent, so its action is logged and ends as failed.
        EXPECT_EQ(sftpErrorOf([&] { link.get(); }), SFTPError(SFTPStatusCode(4), "", "/b"));
        EXPECT_EQ(ended(log, "sftp.hardlink").outcome, "failed");
    }
    {
        // Copies 100 bytes from the start of the first handle's file to offset 50 of the second's.
        auto copy = spawn([&] { s.client->copyData(SFTPHandle({1}), 0, 100, SFTPHandle({2}), 50); });
        s.server.status(s.expect(SFTPRequest::extended("copy-data", SFTPExtensionPayload::copyData(
                                                                        SFTPHandle({1}), 0, 100, SFTPHandle({2}), 50))),
                        SFTPStatusCode::ok);
        copy.get();
    }
}

TEST(SFTPClientScripted, SymlinksAndLoggedChanges)
{
    Recorder log;
    ScriptedSession s;
    auto exists = spawn([&] { s.client->symlink("target", "/l"); });
    s.server.status(s.expect(SFTPRequest::symlink("target", "/l")), SFTPStatusCode::failure, "Failure");
    SFTPAttributes link;
    // The octal mode of a symbolic link: the file type 0120000 with permissions 0777.
    link.permissions = 0120777;
    // The general failure does not say why the link was refused, so the client asks whether
    // something is already at that path. LSTAT looks at the entry itself, so a link with a missing
    // target is found too. Its success sets the last value of the error below to true.
    s.server.reply(s.expect(SFTPRequest::lstat("/l")), {SFTPResponse::Attrs{link}});
    EXPECT_EQ(sftpErrorOf([&] { exists.get(); }), SFTPError(SFTPStatusCode(4), "Failure", "/l", true));
    auto symlink = ended(log, "sftp.symlink");
    EXPECT_EQ(symlink.outcome, "failed");
    EXPECT_EQ(*symlink.params, (LogParams{{"path", "/l"}, {"target", "target"}}));

    auto listing = spawn([&] { return s.client->listDirectory("/d"); });
    s.server.reply(s.expect(SFTPRequest::opendir("/d")), {SFTPResponse::Handle{SFTPHandle({9})}});
    // The client reads until the server answers eof and then closes the handle. The entries "."
    // and ".." are kept at this level, so the count is 3 and callers have to skip them.
    s.server.reply(s.expect(SFTPRequest::readdir(SFTPHandle({9}))), nameReply({".", "..", "a"}));
    s.server.status(s.expect(SFTPRequest::readdir(SFTPHandle({9}))), SFTPStatusCode::eof);
    s.server.status(s.expect(SFTPRequest::close(SFTPHandle({9}))), SFTPStatusCode::ok);
    EXPECT_EQ(listing.get().size(), 3u);
    EXPECT_EQ(log.withMessage("listed").at(0).params->at("count"), "3");
    EXPECT_EQ(ended(log, "sftp.list").outcome, "succeeded");

    auto removal = spawn([&] { s.client->remove("/gone"); });
    s.server.status(s.expect(SFTPRequest::remove("/gone")), SFTPStatusCode::noSuchFile, "No such file");
    // Status 2, "no such file", is an error here, whereas the provider's removal counts an entry
    // already gone as deleted.
    EXPECT_EQ(sftpErrorOf([&] { removal.get(); }), SFTPError(SFTPStatusCode(2), "No such file", "/gone"));
    EXPECT_EQ(ended(log, "sftp.remove").error->code, 2);
}
