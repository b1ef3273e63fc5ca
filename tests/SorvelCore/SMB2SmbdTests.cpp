// The session set-up against Samba's smbd in a private network namespace (only its loopback up),
// across the dialects smbd may be limited to, its signing settings, guest and user logins, checked
// against what smbclient does with the same server; plus a refused password, an unknown share,
// required encryption, signed requests after the set-up, and a capture of our frames that tshark
// must decode without a malformed packet.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "tests/SorvelCore/TestSupport/LoopbackPort.h"
#include "tests/SorvelCore/TestSupport/LoopbackSMBD.h"
#include "tests/SorvelCore/TestSupport/SMB2Failure.h"
#include "tests/SorvelCore/TestSupport/SMB2FakeServer.h"
#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::core;
using sorvel::testing::readFile;
using sorvel::testing::runTool;

namespace {

using sorvel::testing::credential;
using sorvel::testing::credentialFor;
using sorvel::testing::enterPrivateNetwork;
using sorvel::testing::LoopbackSMBD;
using sorvel::testing::mountOf;
using sorvel::testing::password;
using sorvel::testing::smbPort;
using sorvel::testing::user;

// What a set-up ends with: "connected" or the SMB2Error's description.
std::string outcome(const std::function<void()>& body)
{
    const std::string failure = sorvel::testing::smb2Failure(body);
    return failure == "no SMB2Error" ? "connected" : failure;
}

// A CREATE of the share's root and its CLOSE, as the next two requests of the session, signed
// when the session signs; the statuses of the two replies, whose signatures must hold.
std::pair<std::uint32_t, std::uint32_t> openAndCloseRoot(SMB2Client& client)
{
    SMB2Header create;
    create.creditCharge = 1;
    create.command = static_cast<std::uint16_t>(SMB2Command::create);
    create.creditRequestOrResponse = 8;
    create.messageId = client.nextMessageId();
    create.treeId = client.treeId();
    create.sessionId = client.sessionId();
    SMB2Header close = create;
    close.command = static_cast<std::uint16_t>(SMB2Command::close);
    close.messageId = create.messageId + 1;
    close.flags = SMB2HeaderFlags::relatedOperation;
    SMB2Bytes closeBody = {0x18, 0, 0, 0, 0, 0, 0, 0};
    appendBytes(closeBody, SMB2FileID::compoundRelated().bytes);
    const SMB2Bytes compound = SMB2Wire::buildCompound(
        {{create, SMB2Wire::encodeCreateBody("", true, 1)}, {close, closeBody}}, client.signingKey());
    client.transport().send(SMB2Wire::frame(compound));
    std::vector<std::uint32_t> statuses;
    while (statuses.size() < 2) {
        const SMB2Bytes frame = client.transport().receiveFrame();
        std::size_t offset = 0;
        for (;;) {
            const auto header = SMB2Header::decode(frame, offset);
            const std::size_t end = header.nextCommand != 0 ? offset + header.nextCommand : frame.size();
            client.checkReplySignature(SMB2View(frame).subspan(offset, end - offset), header);
            if (!(header.status == SMB2Status::pending && (header.flags & SMB2HeaderFlags::asyncResponse))) {
                statuses.push_back(header.status);
            }
            if (header.nextCommand == 0) {
                break;
            }
            offset = end;
        }
    }
    return {statuses[0], statuses[1]};
}

struct Server {
    const char* maxProtocol;
    const char* signing;
};

class SMB2Smbd : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override { enterPrivateNetwork(); }
};

} // namespace

// We connect where smbclient does, except to SMB 3.0 with mandatory signing, which the client does
// not sign and refuses as unsupported; a 2.x session with mandatory signing signs every request
// after the set-up and smbd accepts them.
TEST_P(SMB2Smbd, ConnectsWhereSmbclientDoes)
{
    const auto server = GetParam();
    LoopbackSMBD smbd(server.maxProtocol, server.signing);
    const bool mandatory = std::string(server.signing) == "mandatory";
    const bool smb3 = std::string(server.maxProtocol) == "SMB3_00";
    for (const bool guest : {true, false}) {
        SCOPED_TRACE(guest ? "guest" : "user");
        const std::string share = guest ? "public" : "work";
        const bool reference = smbd.smbclientConnects(share, guest, server.maxProtocol);
        std::unique_ptr<SMB2Client> client;
        const std::string result = outcome([&] { client = SMB2Client::connect(mountOf(share, guest), credentialFor(guest), 3); });
        if (smb3 && mandatory && !guest) {
            EXPECT_TRUE(reference);
            EXPECT_EQ(result, "unsupported");
            continue;
        }
        EXPECT_EQ(result == "connected", reference) << result;
        if (!client) {
            continue;
        }
        EXPECT_EQ(client->dialectRevision() >> 8, smb3 ? 3 : 2);
        EXPECT_GE(client->availableCredits(), 1);
        EXPECT_LE(client->availableCredits(), 512);
        EXPECT_GE(client->maxWriteSize(), 65'536u);
        EXPECT_EQ(client->signingKey().has_value(), mandatory && !smb3 && !guest);
        const auto [createStatus, closeStatus] = openAndCloseRoot(*client);
        EXPECT_EQ(createStatus, 0u);
        EXPECT_EQ(closeStatus, 0u);
        client->disconnect();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SMB2Smbd,
                         ::testing::Values(Server{"SMB2_02", "auto"}, Server{"SMB2_02", "mandatory"},
                                           Server{"SMB2_10", "auto"}, Server{"SMB2_10", "mandatory"},
                                           Server{"SMB3_00", "auto"}, Server{"SMB3_00", "mandatory"}),
                         [](const auto& info) {
                             return std::string(info.param.maxProtocol) + "_" + info.param.signing;
                         });

TEST(SMB2SmbdRefusals, PasswordShareAndEncryption)
{
    enterPrivateNetwork();
    {
        LoopbackSMBD smbd("SMB3_00", "auto");
        const SMBCredential wrong{"", user, "not the password"};
        EXPECT_EQ(outcome([&] { SMB2Client::connect(mountOf("work", false), wrong, 3); }), "ntStatus(0xC000006D)");
        EXPECT_EQ(outcome([&] { SMB2Client::connect(mountOf("nosuchshare", false), credential, 3); }),
                  "ntStatus(0xC00000CC)");
        // A share that alone requires encryption says so in its TREE_CONNECT reply.
        EXPECT_EQ(outcome([&] { SMB2Client::connect(mountOf("sealed", false), credential, 3); }), "unsupported");
    }
    LoopbackSMBD smbd("SMB3_00", "auto", "server smb encrypt = required\n");
    EXPECT_EQ(outcome([&] { SMB2Client::connect(mountOf("work", false), credential, 3); }), "unsupported");
}

// The requests a capture holds, one string per TCP connection: "command/message id/signed" for each
// request in order, such as "0/0/- 1/1/- 1/2/- 3/3/S".
std::vector<std::string> requestsIn(const std::string& capture)
{
    const std::string port = std::to_string(smbPort);
    const auto fields = runTool({"tshark", "-r", capture, "-d", "tcp.port==" + port + ",nbss", "-Y",
                                 "smb2 && tcp.dstport==" + port, "-T", "fields", "-E", "separator=;", "-e", "tcp.stream",
                                 "-e", "smb2.cmd", "-e", "smb2.msg_id", "-e", "smb2.flags.signature"});
    const auto split = [](const std::string& text, char separator) {
        std::vector<std::string> parts;
        std::string part;
        for (char c : text + separator) {
            if (c == separator) {
                parts.push_back(part);
                part.clear();
            } else {
                part.push_back(c);
            }
        }
        return parts;
    };
    std::map<int, std::string> streams;
    for (const auto& line : split(fields.output, '\n')) {
        const auto columns = split(line, ';');
        if (columns.size() != 4 || columns[0].empty()) {
            continue;
        }
        // A compound request gives each field's values separated by commas.
        const auto commands = split(columns[1], ',');
        const auto ids = split(columns[2], ',');
        const auto signatures = split(columns[3], ',');
        std::string& stream = streams[std::stoi(columns[0])];
        for (std::size_t i = 0; i < commands.size() && i < ids.size() && i < signatures.size(); ++i) {
            const bool isSigned = signatures[i] == "1" || signatures[i] == "True";
            stream += (stream.empty() ? "" : " ") + commands[i] + "/" + ids[i] + "/" + (isSigned ? "S" : "-");
        }
    }
    std::vector<std::string> out;
    for (const auto& [index, requests] : streams) {
        out.push_back(requests);
    }
    return out;
}

// Our frames, captured on the loopback interface: the set-up takes message ids 0 to 3, a signed 2.1
// session signs every request from its TREE_CONNECT on (CREATE and CLOSE included), disconnecting
// twice sends one TREE_DISCONNECT and one LOGOFF, a guest session signs nothing; and tshark decodes
// every frame we sent without a malformed packet.
TEST(SMB2SmbdCapture, RequestsInOrderAndNoMalformedPacket)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB2_10", "mandatory");
    const std::string capture = smbd.dir() + "/smb2.pcapng";
    sorvel::testing::PeerProcess dumpcap({"dumpcap", "-q", "-i", "lo", "-f", "tcp port " + std::to_string(smbPort),
                                          "-w", capture},
                                         smbd.dir() + "/dumpcap.log");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readFile(capture).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(readFile(capture).empty()) << readFile(smbd.dir() + "/dumpcap.log");
    {
        auto client = SMB2Client::connect(mountOf("work", false), credential, 3);
        ASSERT_TRUE(client->signingKey());
        EXPECT_EQ(client->nextMessageId(), 4u);
        client->disconnect();
        client->disconnect();
        EXPECT_TRUE(client->transport().isClosed());
    }
    {
        auto client = SMB2Client::connect(mountOf("work", false), credential, 3);
        const auto [createStatus, closeStatus] = openAndCloseRoot(*client);
        EXPECT_EQ(createStatus, 0u);
        EXPECT_EQ(closeStatus, 0u);
    }
    auto guest = SMB2Client::connect(mountOf("public", true), std::nullopt, 3);
    EXPECT_EQ(guest->nextMessageId(), 4u);
    guest->disconnect();
    const std::vector<std::string> expected = {"0/0/- 1/1/- 1/2/- 3/3/S 4/4/S 2/5/S",
                                               "0/0/- 1/1/- 1/2/- 3/3/S 5/4/S 6/5/S",
                                               "0/0/- 1/1/- 1/2/- 3/3/- 4/4/- 2/5/-"};
    // dumpcap writes what it captured in its own time.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (requestsIn(capture) != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    dumpcap.stop();
    EXPECT_EQ(requestsIn(capture), expected);

    // Only what we sent is judged: tshark finds fault with smbd's own negotiate reply.
    const auto malformed = runTool({"tshark", "-r", capture, "-d", "tcp.port==" + std::to_string(smbPort) + ",nbss",
                                    "-T", "fields", "-e", "frame.number", "-Y",
                                    "tcp.dstport==" + std::to_string(smbPort) +
                                        " && (_ws.malformed || _ws.expert.severity >= error)"});
    EXPECT_EQ(malformed.status, 0);
    EXPECT_EQ(malformed.output.find_first_of("0123456789"), std::string::npos) << malformed.output;
}

// A share mounted through its DNS-SD service is reached through the address cached for it; an
// address that no longer answers is dropped from the cache.
TEST(SMB2SmbdCache, ServiceReachedThroughItsCachedAddress)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    const SMBMountInfo::BonjourService service{"Sorvel Test", "_smb._tcp", "local."};
    const std::string key = SMBResolvedEndpointCache::key(service);
    auto mount = mountOf("public", true);
    mount.host = "Sorvel Test._smb._tcp.local";
    mount.bonjourService = service;
    SMBResolvedEndpointCache::store(key, {"127.0.0.1", smbPort});
    EXPECT_EQ(outcome([&] { SMB2Client::connect(mount, std::nullopt, 3)->disconnect(); }), "connected");
    EXPECT_TRUE(SMBResolvedEndpointCache::lookup(key));

    SMBResolvedEndpointCache::store(key, {"127.0.0.1", static_cast<std::uint16_t>(smbPort + 1)}); // nothing listens
    EXPECT_EQ(outcome([&] { SMB2Client::connect(mount, std::nullopt, 1); }).rfind("connectionFailed(", 0), 0u);
    EXPECT_FALSE(SMBResolvedEndpointCache::lookup(key));
}

namespace {

struct UploadOutcome {
    std::map<std::string, std::optional<SMB2UploadFailure>> completed;
    std::vector<std::string> started;
    std::int64_t confirmed = 0;
};

// Uploads the jobs, recording every callback; `stopAt` makes shouldContinue say false once that many
// bytes were confirmed.
UploadOutcome upload(SMB2Client& client, const std::vector<SMB2UploadJob>& jobs, std::int64_t stopAt = -1)
{
    UploadOutcome out;
    SMB2UploadCallbacks callbacks;
    callbacks.shouldContinue = [&] { return stopAt < 0 || out.confirmed < stopAt; };
    callbacks.onStart = [&](const SMB2UploadJob& job) { out.started.push_back(job.relativeSMBPath); };
    callbacks.onBytes = [&](std::int64_t total) {
        EXPECT_GE(total, out.confirmed);
        out.confirmed = total;
    };
    callbacks.onComplete = [&](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure) {
        EXPECT_EQ(out.completed.count(job.relativeSMBPath), 0u) << job.relativeSMBPath;
        out.completed[job.relativeSMBPath] = failure;
    };
    client.putFiles(jobs, callbacks);
    return out;
}

// A source file of `size` bytes of a pattern that differs per file, with an old time.
SMB2UploadJob sourceFile(const std::string& dir, const std::string& name, std::size_t size)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 31 + name.size() * 7 + static_cast<unsigned char>(name.back())) & 0xFF);
    }
    const std::string path = dir + "/" + name;
    sorvel::testing::writeFile(path, data);
    const timespec times[2] = {{1'500'000'000, 250'000'000}, {1'500'000'000, 250'000'000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return {path, "up\\" + name, static_cast<std::int64_t>(size), 1'500'000'000.25, nullptr};
}

double mtimeOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

} // namespace

// Folders through the pipeline, then small, chunk-sized and streamed files over a signed 2.1 session:
// the share holds the same bytes and times; an existing name fails that file alone with EEXIST and
// keeps its content; the server confirmed every byte.
TEST(SMB2SmbdUpload, FilesArriveWholeWithTheirTimes)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB2_10", "mandatory");
    sorvel::testing::ScratchDir source;
    auto client = SMB2Client::connect(mountOf("work", false), credential, 3);
    ASSERT_TRUE(client->signingKey());

    // Folders by depth, each depth one pipeline of CREATE and CLOSE.
    std::map<std::string, std::optional<std::uint32_t>> folderResults;
    for (const std::vector<std::string>& depth : {std::vector<std::string>{"up"}, std::vector<std::string>{"up\\deep"}}) {
        client->pipeline<std::string>(
            depth,
            [](const std::string& folder) {
                return std::vector<SMB2Request>{{SMB2Command::create, SMB2Wire::encodeCreateBody(folder, true, 2)},
                                                {SMB2Command::close, SMB2Wire::encodeCloseBody(SMB2FileID::compoundRelated())}};
            },
            [&](const std::string& folder, std::optional<std::uint32_t> failure) { folderResults[folder] = failure; });
    }
    EXPECT_FALSE(folderResults["up"]);
    EXPECT_FALSE(folderResults["up\\deep"]);

    const std::size_t chunk = std::min<std::size_t>(client->maxWriteSize(), SMB2Client::maxChunk);
    std::vector<SMB2UploadJob> jobs = {sourceFile(source.path(), "empty", 0), sourceFile(source.path(), "chunk", chunk),
                                       sourceFile(source.path(), "chunk+1", chunk + 1),
                                       sourceFile(source.path(), "large", 5 * 1024 * 1024 + 17),
                                       sourceFile(source.path(), "taken", 10)};
    for (int i = 0; i < 40; ++i) {
        jobs.push_back(sourceFile(source.path(), "small" + std::to_string(i), 4096));
    }
    jobs.push_back(sourceFile(source.path(), "deep-file", 3));
    jobs.back().relativeSMBPath = "up\\deep\\deep-file";
    // Listed small, grown past what one WRITE may carry (smbd takes 8 MiB) by the time it is read:
    // it arrives whole.
    jobs.push_back(sourceFile(source.path(), "grown", 9 * 1024 * 1024 + 5));
    jobs.back().size = 10;
    const std::string share = smbd.dir() + "/work/";
    sorvel::testing::writeFile(share + "up/taken", "there before");

    const auto outcome = upload(*client, jobs);
    std::int64_t expectedBytes = 0;
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.relativeSMBPath);
        ASSERT_EQ(outcome.completed.count(job.relativeSMBPath), 1u);
        const auto& failure = outcome.completed.at(job.relativeSMBPath);
        std::string local = job.relativeSMBPath;
        std::replace(local.begin(), local.end(), '\\', '/');
        if (job.relativeSMBPath == "up\\taken") {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), SMB2UploadFailure::Kind::remote);
            EXPECT_EQ(failure->posixErrno(), EEXIST);
            EXPECT_FALSE(failure->created());
            EXPECT_EQ(readFile(share + local), "there before");
            continue;
        }
        EXPECT_FALSE(failure) << failure->what();
        EXPECT_EQ(readFile(share + local), readFile(job.sourcePath));
        EXPECT_NEAR(mtimeOf(share + local), job.mtimeUnix, 1e-3);
        expectedBytes += static_cast<std::int64_t>(readFile(job.sourcePath).size());
    }
    EXPECT_EQ(outcome.confirmed, expectedBytes);
    client->disconnect();
}

// A stop during a streamed file: its writes in flight are received, it is closed without the
// source's time and reported cancelled (created, for the caller to remove); a later large file,
// which waits for it, never starts.
TEST(SMB2SmbdUpload, StopDuringAStreamedFile)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    sorvel::testing::ScratchDir source;
    ::mkdir((smbd.dir() + "/work/up").c_str(), 0777);
    ::chmod((smbd.dir() + "/work/up").c_str(), 0777);
    auto client = SMB2Client::connect(mountOf("work", false), credential, 3);
    const std::vector<SMB2UploadJob> jobs = {sourceFile(source.path(), "large", 24 * 1024 * 1024),
                                             sourceFile(source.path(), "after", 5 * 1024 * 1024)};
    const auto outcome = upload(*client, jobs, 1);
    ASSERT_EQ(outcome.completed.size(), 1u);
    const auto& failure = outcome.completed.at("up\\large");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), SMB2UploadFailure::Kind::cancelled);
    EXPECT_TRUE(failure->created());
    EXPECT_EQ(outcome.started, std::vector<std::string>{"up\\large"});
    const std::string partial = smbd.dir() + "/work/up/large";
    struct stat info {};
    ASSERT_EQ(::stat(partial.c_str(), &info), 0);
    EXPECT_LT(info.st_size, 24 * 1024 * 1024);
    EXPECT_GT(std::abs(mtimeOf(partial) - jobs[0].mtimeUnix), 1000.0);
    EXPECT_NE(::access((smbd.dir() + "/work/up/after").c_str(), F_OK), 0);
    client->disconnect();
}

// smbd behind the reply rewriter (tests/peers/smb2_reply_rewriter.py), on an unsigned 3.0 session:
// set-up replies that answer another request are refused; WRITE replies that confirm fewer bytes than
// smbd wrote fail their files alone; WRITE replies held back behind interim replies, or behind replies
// for no request, end the upload at the limit. Unrewritten, the same relay changes nothing.
TEST(SMB2SmbdRewritten, RepliesTheClientDoesNotBelieve)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ::mkdir((smbd.dir() + "/work/up").c_str(), 0777);
    ::chmod((smbd.dir() + "/work/up").c_str(), 0777);
    sorvel::testing::ScratchDir source;
    const std::size_t streamed = 3u << 20;
    const std::vector<SMB2UploadJob> jobs = {sourceFile(source.path(), "small", 10),
                                             sourceFile(source.path(), "streamed", streamed)};
    struct Case {
        std::vector<std::string> options;
        std::string failure; // of the set-up or the upload
        std::string small;
        std::string streamedEnd;
    };
    const std::vector<Case> cases = {
        {{}, "no SMB2Error", "ok", "ok"},
        {{"--setup", "id"},
         "protocolError(Reply of command 0x0001 for message 2 to a request of command 0x0001 for message 1)", "", ""},
        {{"--setup", "command"},
         "protocolError(Reply of command 0x0003 for message 1 to a request of command 0x0001 for message 1)", "", ""},
        {{"--write-count", "0"}, "no SMB2Error", "shortWrite 0 of 10", "shortWrite 0"},
        {{"--write-count", "1"}, "no SMB2Error", "shortWrite 1 of 10", "shortWrite"},
        {{"--hold-writes", "interim"}, "connectionFailed(receive timeout)", "", ""},
        {{"--hold-writes", "stray"}, "connectionFailed(receive timeout)", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "relayed unchanged" : c.options.front() + " " + c.options.back());
        for (const auto& job : jobs) {
            ::unlink((smbd.dir() + "/work/up/" + job.sourcePath.substr(job.sourcePath.rfind('/') + 1)).c_str());
        }
        std::vector<std::string> options = {"--server-port", std::to_string(smbPort), "--interval", "0.1"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        sorvel::testing::SMB2FakeServer rewriter(options, "smb2_reply_rewriter.py");
        SMBMountInfo mount = mountOf("work", false);
        mount.port = rewriter.port();
        SMB2Client::Limits limits;
        limits.finalReply = std::chrono::milliseconds(1500);
        limits.drain = std::chrono::milliseconds(1500);
        std::unique_ptr<SMB2Client> client;
        const std::string setUp =
            sorvel::testing::smb2Failure([&] { client = SMB2Client::connect(mount, credential, 3, limits); });
        if (!client) {
            EXPECT_EQ(setUp, c.failure);
            continue;
        }
        ASSERT_FALSE(client->signingKey());
        std::map<std::string, std::optional<SMB2UploadFailure>> ends;
        SMB2UploadCallbacks callbacks;
        callbacks.onComplete = [&](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure) {
            ends[job.relativeSMBPath] = failure;
        };
        const std::string failure = sorvel::testing::smb2FailureEndingWithin(
            std::chrono::seconds(90), "the end of an upload whose WRITE replies never come",
            [&] { client->putFiles(jobs, callbacks); }, [&] { client->transport().close(); });
        EXPECT_EQ(failure, c.failure);
        if (c.small.empty()) {
            continue;
        }
        const auto describe = [&](const std::string& name) -> std::string {
            if (!ends.contains(name)) {
                return "no end";
            }
            const auto& end = ends.at(name);
            if (!end) {
                return "ok";
            }
            if (end->kind() != SMB2UploadFailure::Kind::shortWrite) {
                return end->what();
            }
            EXPECT_TRUE(end->created());
            EXPECT_LT(end->confirmed(), end->sent());
            // How many WRITEs of a streamed file were in flight when the first short count came
            // depends on smbd's pace: only a count of none is exact.
            if (name == "up\\small") {
                return "shortWrite " + std::to_string(end->confirmed()) + " of " + std::to_string(end->sent());
            }
            return end->confirmed() == 0 ? "shortWrite 0" : "shortWrite";
        };
        EXPECT_EQ(describe("up\\small"), c.small);
        EXPECT_EQ(describe("up\\streamed"), c.streamedEnd);
        if (c.options.empty()) {
            for (const auto& job : jobs) {
                EXPECT_TRUE(sorvel::testing::sameBytes(job.sourcePath, smbd.dir() + "/work/up/" + job.relativeSMBPath.substr(3)))
                    << job.relativeSMBPath;
            }
        } else {
            // The relay did rewrite: smbd itself wrote every byte it was sent.
            EXPECT_FALSE(rewriter.lines().empty());
        }
        client->disconnect();
    }
}
