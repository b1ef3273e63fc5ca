// Logged actions: the events of one action from beginning to its one end, notes, the wrapping of a
// body, and the shared logger's single-event calls.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LogTestSupport.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"

using namespace sorvel;
using namespace sorvel::testing;
using nlohmann::json;

namespace {

class LogAction : public ::testing::Test {
protected:
    void SetUp() override
    {
        logger = SorvelLogger::create(folder.path(), mirror.sink());
        logger->setMinimumLevel(LogLevel::debug);
    }

    // Each journal line as JSON, after the queue has written everything.
    std::vector<json> journal()
    {
        logger->flush();
        std::vector<json> lines;
        for (const auto& name : journalNames(folder.path())) {
            for (const auto& line : readLines(folder / name)) {
                lines.push_back(json::parse(line));
            }
        }
        return lines;
    }

    TempFolder folder;
    RecordingMirror mirror;
    std::shared_ptr<SorvelLogger> logger;
};

} // namespace

TEST_F(LogAction, BeginAndSucceedWriteTwoLinesOfOneAction)
{
    LogParams params{{"tag", "Red"}, {"color", "6"}, {"count", "2"}, {"paths", "/a/b"}};
    auto token = logger->begin("tags.add", LogCategory::tags, params);
    token->succeed();

    auto lines = journal();
    ASSERT_EQ(lines.size(), 2u);
    const auto id = token->id().toString(QUuid::WithoutBraces).toUpper().toStdString();
    for (const auto& line : lines) {
        EXPECT_EQ(line["action"], "tags.add");
        EXPECT_EQ(line["actionID"], id);
        EXPECT_EQ(line["category"], "tags");
        EXPECT_EQ(line["level"], "info");
        EXPECT_EQ(line["message"], "tags.add");
        EXPECT_EQ(line["params"].get<LogParams>(), params);
        EXPECT_FALSE(line.contains("error"));
    }
    EXPECT_EQ(lines[0]["outcome"], "started");
    EXPECT_FALSE(lines[0].contains("duration_ms"));
    EXPECT_EQ(lines[1]["outcome"], "succeeded");
    EXPECT_GE(lines[1]["duration_ms"].get<double>(), 0.0);
    EXPECT_EQ(id.size(), 36u);
    expectCanonicalJournal(folder / journalNames(folder.path()).at(0));

    auto mirrored = mirror.lines();
    ASSERT_EQ(mirrored.size(), 2u);
    EXPECT_EQ(mirrored[0].text, "tags.add [started] color=6 count=2 paths=/a/b tag=Red");
    EXPECT_EQ(mirrored[0].category, "tags");
    EXPECT_TRUE(mirrored[1].text.starts_with("tags.add [succeeded] color=6 count=2 paths=/a/b tag=Red ("));
}

TEST_F(LogAction, OnlyTheFirstEndIsLogged)
{
    auto a = logger->begin("a", "app");
    a->succeed();
    a->succeed({{"again", "1"}});
    a->fail(std::make_exception_ptr(std::runtime_error("late")));
    auto b = logger->begin("b", "app");
    b->fail(std::make_exception_ptr(std::runtime_error("first")));
    b->cancel();

    auto lines = journal();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1]["outcome"], "succeeded");
    EXPECT_FALSE(lines[1].contains("params"));
    EXPECT_EQ(lines[3]["outcome"], "failed");
    EXPECT_EQ(lines[3]["error"]["message"], "first");
}

TEST_F(LogAction, FailTellsCancellationFromFailure)
{
    logger->begin("x.cancelled", "app")->fail(std::make_exception_ptr(CancellationError()));
    logger->begin("x.failed", "app")
        ->fail(std::make_exception_ptr(std::system_error(EACCES, std::generic_category(), "open")));

    auto lines = journal();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1]["outcome"], "cancelled");
    EXPECT_EQ(lines[1]["level"], "notice");
    EXPECT_FALSE(lines[1].contains("error"));
    EXPECT_EQ(lines[3]["outcome"], "failed");
    EXPECT_EQ(lines[3]["level"], "error");
    EXPECT_EQ(lines[3]["error"]["domain"], "posix");
    EXPECT_EQ(lines[3]["error"]["code"], EACCES);
    EXPECT_TRUE(lines[3]["error"]["message"].is_string());
}

TEST_F(LogAction, EndParamsMergeOverTheBeginningsAndEmptyMapsAreOmitted)
{
    auto token = logger->begin("local.copy", "fileops", {{"count", "3"}, {"to", "/dst"}});
    token->note("halfway", LogLevel::debug, {{"done", "1"}});
    token->succeed({{"count", "2"}, {"skipped", "1"}});
    token->note("after the end");
    logger->begin("empty", "app", {})->cancel({});

    auto lines = journal();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0]["params"], json({{"count", "3"}, {"to", "/dst"}}));
    EXPECT_EQ(lines[1]["params"], json({{"done", "1"}}));
    EXPECT_EQ(lines[1]["level"], "debug");
    EXPECT_EQ(lines[1]["message"], "halfway");
    EXPECT_FALSE(lines[1].contains("outcome"));
    EXPECT_EQ(lines[2]["params"], json({{"count", "2"}, {"skipped", "1"}, {"to", "/dst"}}));
    EXPECT_EQ(lines[3]["message"], "after the end");
    EXPECT_EQ(lines[3]["actionID"], lines[0]["actionID"]);
    EXPECT_FALSE(lines[3].contains("outcome"));
    EXPECT_FALSE(lines[3].contains("params"));
    for (int i : {4, 5}) {
        EXPECT_FALSE(lines[i].contains("params")) << i;
    }
    EXPECT_EQ(lines[5]["outcome"], "cancelled");
}

TEST_F(LogAction, AtTheDefaultLevelOnlyAFailureIsJournalled)
{
    logger->setMinimumLevel(LogLevel::error);
    logger->begin("ok", "app")->succeed();
    logger->begin("bad", "app")->fail(std::make_exception_ptr(std::runtime_error("x")));

    auto lines = journal();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["action"], "bad");
    EXPECT_EQ(lines[0]["outcome"], "failed");
}

TEST_F(LogAction, ConcurrentEndsLogExactlyOneEnd)
{
    auto token = logger->begin("race", "app");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (i % 2 == 0) {
                token->succeed({{"by", std::to_string(i)}});
            } else {
                token->cancel({{"by", std::to_string(i)}});
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    auto lines = journal();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].contains("outcome"));
}

TEST_F(LogAction, WrappedBodyEndsTheActionByHowItLeaves)
{
    EXPECT_EQ(withLoggedActionSync("w.value", "app", {}, *logger, [](ActionToken&) { return 7; }), 7);

    const std::runtime_error thrown("body failed");
    try {
        withLoggedActionSync("w.throws", "app", {{"k", "v"}}, *logger,
                             [&](ActionToken&) -> int { throw thrown; });
        FAIL() << "the body's error was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "body failed");
    }
    EXPECT_THROW(
        withLoggedAction("w.cancelled", "app", {}, *logger, [](ActionToken&) { throw CancellationError(); }),
        CancellationError);
    withLoggedActionSync("w.cancels", "app", {}, *logger, [](ActionToken& token) {
        token.cancel({{"why", "user"}});
    });

    auto lines = journal();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1]["outcome"], "succeeded");
    EXPECT_EQ(lines[3]["outcome"], "failed");
    EXPECT_EQ(lines[3]["error"]["message"], "body failed");
    EXPECT_EQ(lines[3]["params"], json({{"k", "v"}}));
    EXPECT_EQ(lines[5]["outcome"], "cancelled");
    EXPECT_FALSE(lines[5].contains("error"));
    EXPECT_EQ(lines[7]["outcome"], "cancelled");
    EXPECT_EQ(lines[7]["params"], json({{"why", "user"}}));
}

// The single-event calls go through the shared logger, which is pointed at a temporary state folder
// before its first use so that nothing reaches the real home.
TEST(LogShared, CallsCarryTheirLevelParamsAndError)
{
    // The test main points XDG_STATE_HOME at a private folder; other tests of this process may have
    // written there already, so only the lines this test adds are counted.
    auto& shared = SorvelLogger::shared();
    EXPECT_EQ(shared.logDirectory(), std::string(std::getenv("XDG_STATE_HOME")) + "/Sorvel/logs");
    shared.flush();
    auto countLines = [&] {
        std::size_t lines = 0;
        if (!std::filesystem::exists(shared.logDirectory())) {
            return lines;
        }
        for (const auto& name : journalNames(shared.logDirectory())) {
            lines += readLines(shared.logDirectory() + "/" + name).size();
        }
        return lines;
    };
    std::size_t before = countLines();

    std::mutex mutex;
    std::vector<LogEvent> seen;
    auto id = shared.addObserver([&](const LogEvent& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e);
    });
    Log::debug(LogCategory::navigation, "d");
    Log::info(LogCategory::app, "i", LogParams{{"k", "v"}});
    Log::notice(LogCategory::ui, "n", LogParams{});
    Log::warning(LogCategory::sftp, "w", LogParams{{"host", "h"}});
    Log::error(LogCategory::ssh, "e", std::nullopt, std::make_exception_ptr(std::runtime_error("lost")));
    shared.removeObserver(id);
    shared.flush();

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 5u);
    const char* levels[] = {"debug", "info", "notice", "warning", "error"};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].level, levels[i]);
        EXPECT_FALSE(seen[i].action || seen[i].actionID || seen[i].outcome || seen[i].durationMs);
    }
    EXPECT_EQ(seen[1].params, (LogParams{{"k", "v"}}));
    EXPECT_FALSE(seen[2].params);
    EXPECT_FALSE(seen[3].error);
    ASSERT_TRUE(seen[4].error);
    EXPECT_EQ(seen[4].error->message, "lost");
    // Only the error reached the journal: the shared logger starts at the error level.
    EXPECT_EQ(countLines(), before + 1);
}

TEST(LogShared, CategoryTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {LogCategory::app, "app"},
        {LogCategory::navigation, "navigation"},
        {LogCategory::sidebar, "sidebar"},
        {LogCategory::fileOps, "fileops"},
        {LogCategory::tags, "tags"},
        {LogCategory::diagnostics, "diagnostics"},
        {LogCategory::volumes, "volumes"},
        {LogCategory::ssh, "ssh"},
        {LogCategory::sftp, "sftp"},
        {LogCategory::transfer, "transfer"},
        {LogCategory::diskUsage, "diskusage"},
        {LogCategory::settings, "settings"},
        {LogCategory::ui, "ui"},
        {LogCategory::tcc, "tcc"},
        {LogCategory::update, "update"},
    };
    for (const auto& [member, text] : cases) {
        EXPECT_STREQ(member, text);
    }
}

namespace {
// Runs in the death test's own process, after the clean-up of the statics made after it was registered.
void logWhileTheProcessEnds()
{
    Log::error(LogCategory::app, "Logged while the process ends");
    auto& shared = SorvelLogger::shared();
    shared.flush();
    bool journalled = false;
    if (std::filesystem::exists(shared.logDirectory())) {
        for (const auto& name : journalNames(shared.logDirectory())) {
            for (const auto& line : readLines(shared.logDirectory() + "/" + name)) {
                journalled = journalled || line.find("Logged while the process ends") != std::string::npos;
            }
        }
    }
    if (const char* state = std::getenv("XDG_STATE_HOME")) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(state).parent_path(), ignored);
    }
    std::fputs(journalled ? "journalled at exit\n" : "lost at exit\n", stderr);
}
} // namespace

// Threads still running and destructors of statics may log while the process ends; the shared
// logger must still take their events rather than be gone under them.
TEST(LogSharedDeathTest, LoggingWhileTheProcessEndsIsSafeAndJournalled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A hang instead of an answer ends the child rather than the run.
            ::alarm(60);
            // Registered before the shared logger is made, so it runs after the logger's own clean-up.
            std::atexit(logWhileTheProcessEnds);
            Log::error(LogCategory::app, "Before the end");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "journalled at exit");
}
