// The logger at its limits: a queue that is not drained as fast as callers log, and a journal whose
// disk is full. Nothing is lost without a word, and no line is ever half written.
#include <csignal>
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LogTestSupport.h"
#include "SorvelBase/Concurrency/Future.h"
#include "SorvelLog/Logger/SorvelLogger.h"

using namespace sorvel;
using namespace sorvel::testing;
using nlohmann::json;

namespace {

std::shared_ptr<SorvelLogger> quietLogger(const std::string& folder)
{
    return SorvelLogger::create(folder, [](LogLevel, const std::string&, const std::string&) {});
}

std::vector<json> journal(const std::string& folder)
{
    std::vector<json> events;
    for (const auto& name : journalNames(folder)) {
        for (const auto& line : readLines(folder + "/" + name)) {
            events.push_back(json::parse(line));
        }
    }
    return events;
}

// The count of the "Log events dropped" lines, summed; -1 when there is none.
long long droppedReported(const std::vector<json>& events)
{
    long long total = -1;
    for (const auto& e : events) {
        if (e["message"] == "Log events dropped") {
            total = (total < 0 ? 0 : total) + std::stoll(e["params"]["count"].get<std::string>());
        }
    }
    return total;
}

// Holds the logger's queue inside an observer until released, so that everything logged meanwhile
// waits in the queue: the state a slow disk or a flood of events leads to.
class HeldQueue {
public:
    explicit HeldQueue(SorvelLogger& logger)
    {
        auto entered = entered_;
        auto release = release_.future();
        logger.addObserver([entered, release, first = true](const LogEvent&) mutable {
            if (std::exchange(first, false)) {
                entered.setValue();
                release.get();
            }
        });
        logger.log(LogLevel::error, "test", "holding");
        entered_.future().get();
    }
    void release() { release_.setValue(); }

private:
    Promise<void> entered_;
    Promise<void> release_;
};

// A file-size limit for this process, as a full disk gives it: a write is cut short at the limit and
// the next one fails. Restored when the guard ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

TEST(LogLoggerLimits, AFullQueueCountsWhatItTurnsAwayAndSaysSoInOneLine)
{
    TempFolder folder;
    auto logger = quietLogger(folder.path());
    HeldQueue held(*logger);
    const std::size_t extra = 500;
    for (std::size_t i = 0; i < SorvelLogger::maxQueuedEvents + extra; ++i) {
        logger->log(LogLevel::error, "test", "event " + std::to_string(i));
    }
    held.release();
    logger->flush();

    auto events = journal(folder.path());
    // The held event, every event that found room, and the one line about the rest.
    ASSERT_EQ(events.size(), 1 + SorvelLogger::maxQueuedEvents + 1);
    EXPECT_EQ(droppedReported(events), static_cast<long long>(extra));
    EXPECT_EQ(events.back()["message"], "event " + std::to_string(SorvelLogger::maxQueuedEvents - 1));
}

TEST(LogLoggerLimits, TheQueueIsBoundedByBytesToo)
{
    TempFolder folder;
    auto logger = quietLogger(folder.path());
    logger->setMaxTotalBytes(std::int64_t{1} << 30);
    HeldQueue held(*logger);
    const std::string big(256 * 1024, 'x');
    const int sent = 100;
    for (int i = 0; i < sent; ++i) {
        logger->log(LogLevel::error, "test", big);
    }
    held.release();
    logger->flush();

    auto events = journal(folder.path());
    long long kept = 0;
    for (const auto& e : events) {
        kept += e["message"] == big ? 1 : 0;
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept * static_cast<long long>(big.size()), static_cast<long long>(SorvelLogger::maxQueuedBytes));
    EXPECT_EQ(droppedReported(events), sent - kept);
}

TEST(LogLoggerLimits, AFullDiskLeavesNoHalfLineAndTheCountFollowsOnceThereIsRoom)
{
    TempFolder folder;
    auto logger = quietLogger(folder.path());
    logger->log(LogLevel::error, "test", "before");
    logger->flush();
    auto names = journalNames(folder.path());
    ASSERT_EQ(names.size(), 1u);
    const auto file = folder / names[0];
    const auto sizeBefore = readAll(file).size();
    {
        // Room for a few bytes of the next line only: it is cut short, the one after it fails.
        FileSizeLimit full(sizeBefore + 10);
        logger->log(LogLevel::error, "test", "lost to the full disk, one");
        logger->log(LogLevel::error, "test", "lost to the full disk, two");
        logger->flush();
        EXPECT_EQ(readAll(file).size(), sizeBefore);
    }
    logger->log(LogLevel::error, "test", "after");
    logger->flush();

    expectCanonicalJournal(file);
    auto events = journal(folder.path());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["message"], "before");
    EXPECT_EQ(events[1]["message"], "Log events dropped");
    EXPECT_EQ(events[1]["params"]["count"], "2");
    EXPECT_EQ(events[2]["message"], "after");
}
