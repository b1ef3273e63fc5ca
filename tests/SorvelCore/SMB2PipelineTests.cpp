// Compounds and the pipeline against the scripted server (tests/peers/smb2_fake_server.py): replies
// of several compounds in one frame handed out in completion order, interim replies and stray
// credits, the window of compounds in flight and the credit balance, statuses and the first failure,
// the drain after a failing result handler; the upload's credit charges, its streamed files open at
// once and a short CREATE reply.
#include <algorithm>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "tests/SorvelCore/TestSupport/SMB2Failure.h"
#include "tests/SorvelCore/TestSupport/SMB2FakeServer.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::core;

namespace {

using FakeServer = sorvel::testing::SMB2FakeServer;

constexpr std::uint16_t createCode = 0x0005;
constexpr std::uint16_t closeCode = 0x0006;

// CREATE then CLOSE of the file it opened: the folder compound of the fast copy.
std::vector<SMB2Request> createAndClose(const int&)
{
    return {{SMB2Command::create, SMB2Wire::encodeCreateBody("a", true, 2)},
            {SMB2Command::close, SMB2Wire::encodeCloseBody(SMB2FileID::compoundRelated())}};
}

std::vector<int> numbers(int count)
{
    std::vector<int> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(i)] = i;
    }
    return out;
}

// The compound requests the server logged (the set-up's and the closing ones left out), by batch.
std::map<int, std::vector<nlohmann::json>> batches(const std::vector<nlohmann::json>& requests)
{
    std::map<int, std::vector<nlohmann::json>> out;
    for (const auto& request : requests) {
        if (request.contains("batch") &&
            (request["command"] == createCode || request["command"] == closeCode)) {
            out[request["batch"].get<int>()].push_back(request);
        }
    }
    return out;
}

} // namespace

// 100 compounds against a server that answers whatever arrived together in one frame, last first:
// never more than 64 in flight, results in completion order, headers as the pipeline writes them, and
// a second run sends the same requests in the same order.
TEST(SMB2Pipeline, WindowCompletionOrderAndHeaders)
{
    std::vector<std::vector<nlohmann::json>> runs;
    for (int run = 0; run < 2; ++run) {
        FakeServer server({"--batch-idle", "0.2", "--reverse"});
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        const std::uint64_t firstId = client->nextMessageId();
        std::vector<int> order;
        client->pipeline<int>(numbers(100), createAndClose,
                              [&](const int& item, std::optional<std::uint32_t> failure) {
                                  EXPECT_FALSE(failure);
                                  order.push_back(item);
                              });
        EXPECT_EQ(client->nextMessageId(), firstId + 200);
        client.reset();
        const auto requests = server.requests();
        const auto byBatch = batches(requests);

        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, numbers(100));
        std::size_t before = 0;
        for (const auto& [batch, messages] : byBatch) {
            EXPECT_LE(messages.size(), 2 * SMB2Client::pipelineWindow) << "batch " << batch;
            // The batch's compounds come back last first.
            ASSERT_LE(before + messages.size() / 2, order.size());
            EXPECT_EQ(order[before], static_cast<int>(before + messages.size() / 2 - 1)) << "batch " << batch;
            before += messages.size() / 2;
        }
        std::vector<nlohmann::json> sent;
        for (const auto& [batch, messages] : byBatch) {
            for (const auto& message : messages) {
                sent.push_back(
                    {message["command"], message["messageId"], message["flags"], message["creditCharge"]});
            }
        }
        ASSERT_EQ(sent.size(), 200u);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i][0], i % 2 == 0 ? createCode : closeCode);
            EXPECT_EQ(sent[i][1], firstId + i);
            EXPECT_EQ(sent[i][2], i % 2 == 0 ? 0 : 4);
            EXPECT_EQ(sent[i][3], 1);
        }
        runs.push_back(sent);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// With one credit and none coming back, each compound goes out alone once nothing is in flight, even
// one of three messages; the balance never goes below zero.
TEST(SMB2Pipeline, WithoutCreditsOneCompoundAtATime)
{
    FakeServer server({"--credits", "1", "--reply-credits", "0", "--batch-idle", "0.1"});
    auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
    ASSERT_EQ(client->availableCredits(), 1);
    int results = 0;
    const auto build = [](const int& item) {
        auto requests = createAndClose(item);
        requests.push_back(requests.back());
        return requests;
    };
    client->pipeline<int>(numbers(3), build, [&](const int&, std::optional<std::uint32_t>) { ++results; });
    EXPECT_EQ(results, 3);
    EXPECT_EQ(client->availableCredits(), 0);
    client.reset();
    const auto byBatch = batches(server.requests());
    ASSERT_EQ(byBatch.size(), 3u);
    for (const auto& [batch, messages] : byBatch) {
        EXPECT_EQ(messages.size(), 3u) << "batch " << batch;
    }
}

// Interim replies and a reply nobody waits for add their credits to the result; the balance is capped.
TEST(SMB2Pipeline, InterimAndStrayCreditsCount)
{
    {
        FakeServer server({"--credits", "1", "--reply-credits", "2", "--compound-interim", "--stray", "5"});
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        ASSERT_EQ(client->availableCredits(), 1);
        client->pipeline<int>(numbers(1), createAndClose, {});
        // 1 - 2 spent, floored at 0, then 2 interim × 2 + 2 final × 2 + 5 stray.
        EXPECT_EQ(client->availableCredits(), 13);
    }
    {
        FakeServer server({"--credits", "1", "--reply-credits", "400"});
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        client->pipeline<int>(numbers(3), createAndClose, {});
        EXPECT_EQ(client->availableCredits(), SMB2Client::maxCredits);
    }
}

// A compound's statuses in message id order and its earliest failure, read directly; the pipeline
// hands the same first failure to its handler.
TEST(SMB2Pipeline, StatusesAndFirstFailure)
{
    FakeServer server({"--status", "1=0xC0000022", "--status", "2=0xC0000034"});
    auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
    std::vector<SMB2Message> messages;
    for (int i = 0; i < 3; ++i) {
        SMB2Header header;
        header.creditCharge = 1;
        header.command = i == 0 ? createCode : closeCode;
        header.flags = i == 0 ? 0 : SMB2HeaderFlags::relatedOperation;
        header.messageId = client->takeMessageIds(1);
        header.treeId = client->treeId();
        header.sessionId = client->sessionId();
        messages.emplace_back(header, SMB2Bytes{4, 0, 0, 0});
    }
    client->keepReplyOf.insert(messages[0].first.messageId);
    const std::uint64_t first = client->sendCompound(messages);
    const SMB2CompoundResult result = client->receiveCompoundResponse();
    EXPECT_EQ(result.messageId, first);
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected = {
        {createCode, 0}, {closeCode, 0xC0000022}, {closeCode, 0xC0000034}};
    EXPECT_EQ(result.statuses, expected);
    EXPECT_EQ(result.firstFailureStatus, 0xC0000022u);
    // Only the asked-for reply is kept, whole: the CREATE reply with its file id.
    ASSERT_EQ(client->keptReplies.size(), 1u);
    EXPECT_EQ(client->keptReplies.begin()->first, first);
    EXPECT_GE(client->keptReplies.begin()->second.size(), 144u);
    EXPECT_TRUE(client->keepReplyOf.empty());

    std::vector<std::optional<std::uint32_t>> failures;
    client->pipeline<int>(numbers(2), createAndClose, [&](const int&, std::optional<std::uint32_t> failure) {
        failures.push_back(failure);
    });
    EXPECT_EQ(failures, (std::vector<std::optional<std::uint32_t>>{0xC0000022u, 0xC0000022u}));
}

// A handler that throws on the first result stops the issuing; the compounds in flight are still
// received (each one's kept reply arrives) without calling it again, then the error is thrown.
// An empty list sends nothing.
TEST(SMB2Pipeline, HandlerErrorDrainsAndEmptyListSendsNothing)
{
    FakeServer server({"--batch-idle", "0.3"});
    auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
    int builds = 0;
    client->pipeline<int>({},
                          [&](const int& item) {
                              ++builds;
                              return createAndClose(item);
                          },
                          {});
    EXPECT_EQ(builds, 0);

    const std::uint64_t firstId = client->nextMessageId();
    for (std::uint64_t id = firstId; id < firstId + 20; ++id) {
        client->keepReplyOf.insert(id);
    }
    int calls = 0;
    EXPECT_THROW(client->pipeline<int>(numbers(10), createAndClose,
                                       [&](const int&, std::optional<std::uint32_t>) {
                                           ++calls;
                                           throw std::runtime_error("stop");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    const auto requests = batches(server.lines());
    std::size_t sent = 0;
    for (const auto& [batch, messages] : requests) {
        sent += messages.size();
    }
    // Every message that went out before the first result had its reply received.
    EXPECT_EQ(client->nextMessageId() - firstId, sent);
    EXPECT_EQ(client->keptReplies.size(), sent);
}

namespace {

constexpr std::uint16_t writeCode = 0x0009;

std::vector<SMB2UploadJob> filesOf(const std::string& dir, const std::vector<std::size_t>& sizes)
{
    std::vector<SMB2UploadJob> jobs;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string path = dir + "/f" + std::to_string(i);
        sorvel::testing::writeFile(path, std::string(sizes[i], 'x'));
        jobs.push_back({path, "f" + std::to_string(i), static_cast<std::int64_t>(sizes[i]), 1e9, nullptr});
    }
    return jobs;
}

// The upload's requests after the set-up: (command, credit charge, message id).
std::vector<std::tuple<int, int, std::uint64_t>> uploadRequests(const std::vector<nlohmann::json>& requests)
{
    std::vector<std::tuple<int, int, std::uint64_t>> out;
    for (const auto& request : requests) {
        if (request.contains("batch") && request["command"] != 2 && request["command"] != 4) {
            out.emplace_back(request["command"].get<int>(), request["creditCharge"].get<int>(),
                             request["messageId"].get<std::uint64_t>());
        }
    }
    return out;
}

} // namespace

// The credit charge of a WRITE and the message ids it takes, by dialect: from 2.1 on a chunk of
// 1 MiB charges 16, before it every WRITE charges 1. A file of one chunk is one compound; one byte
// more is streamed as a chunk and a byte.
TEST(SMB2UploadFakeServer, CreditChargesAndTheChunkBoundary)
{
    struct Case {
        const char* dialect;
        int fullCharge;
    };
    for (const Case c : {Case{"0x0300", 16}, Case{"0x0202", 1}}) {
        SCOPED_TRACE(c.dialect);
        sorvel::testing::ScratchDir dir;
        FakeServer server({"--dialect", c.dialect, "--max-write", "8388608"});
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        const auto jobs = filesOf(dir.path(), {SMB2Client::maxChunk, SMB2Client::maxChunk + 1});
        int completed = 0;
        SMB2UploadCallbacks callbacks;
        callbacks.onComplete = [&](const SMB2UploadJob&, const std::optional<SMB2UploadFailure>& failure) {
            EXPECT_FALSE(failure);
            ++completed;
        };
        client->putFiles(jobs, callbacks);
        EXPECT_EQ(completed, 2);
        client.reset();
        const auto requests = uploadRequests(server.requests());
        std::vector<std::pair<int, int>> commands;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const auto [command, charge, id] = requests[i];
            commands.emplace_back(command, charge);
            if (i + 1 < requests.size()) {
                EXPECT_EQ(std::get<2>(requests[i + 1]), id + static_cast<std::uint64_t>(charge));
            }
        }
        const std::vector<std::pair<int, int>> expected = {{createCode, 1},
                                                           {writeCode, c.fullCharge},
                                                           {0x11, 1},
                                                           {closeCode, 1}, // the chunk-sized file
                                                           {createCode, 1},
                                                           {writeCode, c.fullCharge},
                                                           {writeCode, 1},
                                                           {0x11, 1},
                                                           {closeCode, 1}};
        EXPECT_EQ(commands, expected);
    }
}

// Streamed files above 4 MiB go alone; smaller ones are open up to 8 at a time.
TEST(SMB2UploadFakeServer, StreamedFilesOpenAtOnce)
{
    struct Case {
        std::vector<std::size_t> sizes;
        int mostOpen;
    };
    for (const Case& c : {Case{{5u << 20, 5u << 20}, 1}, Case{std::vector<std::size_t>(9, 2u << 20), 8}}) {
        sorvel::testing::ScratchDir dir;
        FakeServer server({});
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        int completed = 0;
        SMB2UploadCallbacks callbacks;
        callbacks.onComplete = [&](const SMB2UploadJob&, const std::optional<SMB2UploadFailure>& failure) {
            EXPECT_FALSE(failure);
            ++completed;
        };
        client->putFiles(filesOf(dir.path(), c.sizes), callbacks);
        EXPECT_EQ(completed, static_cast<int>(c.sizes.size()));
        client.reset();
        int open = 0;
        int most = 0;
        for (const auto& [command, charge, id] : uploadRequests(server.requests())) {
            open += command == createCode ? 1 : command == closeCode ? -1 : 0;
            most = std::max(most, open);
        }
        EXPECT_EQ(most, c.mostOpen);
        EXPECT_EQ(open, 0);
    }
}

// A CREATE reply too short to hold a file id ends the whole call.
TEST(SMB2UploadFakeServer, ShortCreateReplyEndsTheCall)
{
    sorvel::testing::ScratchDir dir;
    FakeServer server({"--create-reply-size", "120"});
    auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
    int completed = 0;
    SMB2UploadCallbacks callbacks;
    callbacks.onComplete = [&](const SMB2UploadJob&, const std::optional<SMB2UploadFailure>&) {
        ++completed;
    };
    EXPECT_EQ(
        sorvel::testing::smb2Failure([&] { client->putFiles(filesOf(dir.path(), {2u << 20}), callbacks); }),
        "protocolError(Short CREATE response)");
    EXPECT_EQ(completed, 0);
}

// The files an upload may leave incomplete without an onComplete: those in flight when the
// connection goes (a streamed file with its handle known created, a small compound or an unanswered
// CREATE not known either way), and a streamed file stopped after onComplete threw.
TEST(SMB2UploadFakeServer, FilesLeftBehindAreNamed)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::vector<std::string> options;
        bool throwOnFirst;
        std::vector<std::string> completed;
        std::vector<std::string> leftBehind;
        std::string error;
    };
    const std::size_t streamed = 3u << 20;
    const std::vector<Case> cases = {
        {"small compounds in flight", {10, 10, 10, 10}, {"--drop-at", "3"}, false, {"f0", "f1"},
         {"f2 maybe", "f3 maybe"}, "connectionFailed(EOF)"},
        {"streamed file with its handle", {streamed}, {"--drop-at", "3"}, false, {}, {"f0 created"},
         "connectionFailed(EOF)"},
        {"CREATE without its reply", {streamed}, {"--drop-at", "1"}, false, {}, {"f0 maybe"},
         "connectionFailed(EOF)"},
        {"streamed file after a handler error", {10, streamed}, {}, true, {"f0"}, {"f1 created"}, "stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sorvel::testing::ScratchDir dir;
        FakeServer server(c.options);
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        std::vector<std::string> completed;
        std::vector<std::string> leftBehind;
        SMB2UploadCallbacks callbacks;
        callbacks.onComplete = [&](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>&) {
            completed.push_back(job.relativeSMBPath);
            if (c.throwOnFirst && completed.size() == 1) {
                throw std::runtime_error("stop");
            }
        };
        callbacks.onLeftBehind = [&](const SMB2UploadJob& job, bool created, bool owed) {
            leftBehind.push_back(job.relativeSMBPath + (created ? " created" : " maybe") +
                                 (owed ? " owed" : ""));
        };
        std::string error;
        try {
            client->putFiles(filesOf(dir.path(), c.sizes), callbacks);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(completed, c.completed);
        std::sort(leftBehind.begin(), leftBehind.end());
        EXPECT_EQ(leftBehind, c.leftBehind);
    }
}

namespace {

// One file's end as a line: "ok", the failure's kind, and for a short write what was confirmed.
std::string endOf(const std::optional<SMB2UploadFailure>& failure)
{
    if (!failure) {
        return "ok";
    }
    std::string out = failure->what();
    if (failure->kind() == SMB2UploadFailure::Kind::shortWrite) {
        out += " " + std::to_string(failure->confirmed()) + " of " + std::to_string(failure->sent());
    }
    return out + (failure->created() ? " created" : "");
}

} // namespace

// A file is whole only when the server's WRITE replies confirmed every byte it was sent: a reply of
// "success, N bytes" with N short fails that file alone (a small one, already closed by its compound,
// as created, for the caller to remove; a streamed one closed without its time), and the running
// total counts only confirmed bytes. A reply that lacks its count or confirms more than it was sent
// ends the call, and every file in flight, the one of that reply first, is named as left behind.
TEST(SMB2UploadFakeServer, WriteCountsDecideWhatIsConfirmed)
{
    const std::size_t streamed = 3u << 20;
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> ends; // for f0 (10 bytes), f1 (streamed), f2 (empty)
        std::int64_t confirmed;
        std::string error;
        std::vector<std::string> leftBehind;
    };
    // The replies come in the order of the requests: f0's ends the call; those of f1's CREATE and
    // f2's compound are waited out, not believed.
    const std::vector<std::string> allInFlight = {"f0 maybe", "f1 maybe", "f2 maybe"};
    const std::vector<Case> cases = {
        {{}, {"ok", "ok", "ok"}, 10 + static_cast<std::int64_t>(streamed), "no SMB2Error", {}},
        {{"--write-count", "0"},
         {"shortWrite 0 of 10 created", "shortWrite 0 of " + std::to_string(streamed) + " created", "ok"},
         0,
         "no SMB2Error",
         {}},
        {{"--write-count", "1"},
         {"shortWrite 1 of 10 created", "shortWrite 3 of " + std::to_string(streamed) + " created", "ok"},
         4,
         "no SMB2Error",
         {}},
        {{"--write-over"}, {}, 0, "protocolError(WRITE reply confirms 11 bytes of 10 sent)", allInFlight},
        {{"--write-reply", "bare"}, {}, 0, "protocolError(Short WRITE response)", allInFlight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "full counts" : c.options.front());
        sorvel::testing::ScratchDir dir;
        FakeServer server(c.options);
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        const auto jobs = filesOf(dir.path(), {10, streamed, 0});
        std::map<std::string, std::string> ends;
        std::vector<std::string> leftBehind;
        std::int64_t confirmed = 0;
        SMB2UploadCallbacks callbacks;
        callbacks.onBytes = [&](std::int64_t total) { confirmed = total; };
        callbacks.onComplete = [&](const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure) {
            ends[job.relativeSMBPath] = endOf(failure);
        };
        callbacks.onLeftBehind = [&](const SMB2UploadJob& job, bool created, bool owed) {
            leftBehind.push_back(job.relativeSMBPath + (created ? " created" : " maybe") +
                                 (owed ? " owed" : ""));
        };
        EXPECT_EQ(sorvel::testing::smb2Failure([&] { client->putFiles(jobs, callbacks); }), c.error);
        std::sort(leftBehind.begin(), leftBehind.end());
        EXPECT_EQ(leftBehind, c.leftBehind);
        client.reset();
        if (!c.ends.empty()) {
            EXPECT_EQ(ends, (std::map<std::string, std::string>{{"f0", c.ends[0]}, {"f1", c.ends[1]}, {"f2", c.ends[2]}}));
            EXPECT_EQ(confirmed, c.confirmed);
        }
        // A streamed file that was not confirmed whole gets no time: only a complete copy carries it.
        int times = 0;
        for (const auto& [command, charge, id] : uploadRequests(server.requests())) {
            times += command == 0x11 ? 1 : 0;
        }
        if (!c.ends.empty()) {
            EXPECT_EQ(times, c.ends[1] == "ok" ? 3 : 2);
        }
    }
}

// With requests in flight, the wait ends once none of them has had its final reply for the limit,
// however many interim replies, or replies for no request, keep coming in the meantime: in the
// upload as in the pipeline.
TEST(SMB2UploadFakeServer, RepliesThatAreNotFinalDoNotHoldTheWait)
{
    for (const char* kind : {"interim", "stray"}) {
        for (const bool upload : {true, false}) {
            SCOPED_TRACE(std::string(kind) + (upload ? " during an upload" : " during a pipeline"));
            sorvel::testing::ScratchDir dir;
            FakeServer server({"--hold-with", kind, "--hold-interval", "0.1"});
            SMB2Client::Limits limits;
            limits.finalReply = std::chrono::milliseconds(800);
            limits.drain = std::chrono::milliseconds(800);
            auto client = SMB2Client::connect(server.mount(), std::nullopt, 3, limits);
            const auto jobs = filesOf(dir.path(), {10, 2u << 20});
            const std::string failure = sorvel::testing::smb2FailureEndingWithin(
                std::chrono::seconds(60), std::string("the end of a wait that only ") + kind + " replies fed",
                [&] {
                    if (upload) {
                        client->putFiles(jobs, {});
                    } else {
                        client->pipeline<int>(numbers(3), createAndClose, {});
                    }
                },
                [&] { client->transport().close(); });
            EXPECT_EQ(failure, "connectionFailed(receive timeout)");
            // The server held the requests and went on replying: it was not a silent one.
            client.reset();
            const auto lines = server.requests();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.contains("held"); }));
        }
    }
}
