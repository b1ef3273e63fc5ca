// The journal's event record: its exact line form, time stamps, durations, decoding, levels and the
// errors as the log keeps them.
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LogTestSupport.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelLog/Logger/LogEvent.h"
#include "SorvelLog/Logger/SorvelLogger.h"

using namespace sorvel;
using namespace sorvel::testing;
using nlohmann::json;

namespace {

// Builds log events by hand and compares their text forms with exact strings, then reads the
// journal form back. The record made here has its optional parts filled in and is the common
// input: one test writes it as a line, another spoils its message, and a third removes or breaks
// one key at a time to see decoding fail. The helpers for time stamps, durations, levels and
// outcomes are tested by themselves. Errors are turned into their logged form, and the shorter
// mirror text is checked last.
LogEvent fullEvent()
{
    LogEvent e;
    e.ts = utcTime(2025, 3, 3, 9, 4, 5, 123);
    e.level = "error";
    e.category = "fileops";
    e.message = "local.copy";
    e.action = "local.copy";
    e.actionID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    e.params = LogParams{{"paths", "/tmp/a b/ü"}, {"count", "2"}, {"Zeta", "z"}};
    e.outcome = "failed";
    e.durationMs = 12.346;
    e.error = LoggedError{"posix", 2, "No such file or directory"};
    return e;
}

} // namespace

TEST(LogEvent, JournalLineIsCompactSortedAndLeavesSlashesAlone)
{
    // Keys are sorted by byte at each level, so "Zeta" comes before "count". The slashes and the ü
    // are written as they are, not as escapes.
    EXPECT_EQ(
        journalLine(fullEvent()),
        R"({"action":"local.copy","actionID":"0F8FAD5B-D9CB-469F-A165-70867728950E","category":"fileops",)"
        R"("duration_ms":12.346,"error":{"code":2,"domain":"posix","message":"No such file or directory"},)"
        R"("level":"error","message":"local.copy","outcome":"failed",)"
        R"("params":{"Zeta":"z","count":"2","paths":"/tmp/a b/ü"},"ts":"2025-03-03T09:04:05.123Z"})");

    LogEvent minimal;
    minimal.ts = utcTime(1999, 12, 31, 23, 59, 59, 7);
    minimal.level = "info";
    minimal.category = "app";
    minimal.message = "Launch";
    // Params that are set but empty are left out of the line, just like the optional fields that
    // were never set.
    minimal.params = LogParams{};
    EXPECT_EQ(journalLine(minimal),
              R"({"category":"app","level":"info","message":"Launch","ts":"1999-12-31T23:59:59.007Z"})");
}

TEST(LogEvent, InvalidUtf8IsReplacedNotRefused)
{
    auto e = fullEvent();
    // The byte FF never occurs in UTF-8. It has to become U+FFFD, the bytes EF BF BD, because a
    // throw here would lose the whole event.
    e.message = std::string("bad \xff byte");
    std::string line;
    ASSERT_NO_THROW(line = journalLine(e));
    EXPECT_NE(line.find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

TEST(LogEvent, RoundTripsThroughJsonAndNeedsTheFourFixedKeys)
{
    auto e = fullEvent();
    // Equality holds because the event's time falls on a whole millisecond, the finest step the
    // line keeps.
    EXPECT_EQ(json::parse(journalLine(e)).get<LogEvent>(), e);

    for (const char* key : {"ts", "level", "category", "message"}) {
        auto j = json::parse(journalLine(e));
        j.erase(key);
        EXPECT_THROW(j.get<LogEvent>(), DecodingError) << key;
    }
    auto badTime = json::parse(journalLine(e));
    badTime["ts"] = "2025-03-03 09:04:05";
    EXPECT_THROW(badTime.get<LogEvent>(), DecodingError);
    auto badType = json::parse(journalLine(e));
    // A number written as a string is refused, not converted.
    badType["duration_ms"] = "12";
    EXPECT_THROW(badType.get<LogEvent>(), DecodingError);
}

TEST(LogEvent, TimestampsAreUtcWithMilliseconds)
{
    struct Case {
        WallClock::time_point ts;
        const char* text;
    };
    // The third case is 5.999 ms past the second and must read .005, so the rest is cut off, not
    // rounded. The last lies half a second before the epoch, where cutting towards zero would give
    // the wrong second.
    const Case cases[] = {
        {utcTime(2025, 3, 3, 0, 0, 0, 0), "2025-03-03T00:00:00.000Z"},
        {utcTime(2024, 2, 29, 23, 59, 59, 999), "2024-02-29T23:59:59.999Z"},
        {utcTime(2025, 3, 3, 0, 0, 0, 5) + std::chrono::microseconds(999), "2025-03-03T00:00:00.005Z"},
        {utcTime(1969, 12, 31, 23, 59, 59, 500), "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoTimestamp(c.ts), c.text);
        EXPECT_EQ(parseIsoTimestamp(c.text), std::chrono::floor<std::chrono::milliseconds>(c.ts)) << c.text;
    }
    // Each text has one kind of fault: empty, no fraction or zone, month 13, a fraction without
    // digits, a trailing character, and an offset in place of Z.
    for (const char* bad : {"", "2025-03-03T00:00:00", "2025-13-01T00:00:00.000Z", "2025-03-03T00:00:00.Z",
                            "2025-03-03T00:00:00.000Zx", "2025-03-03T00:00:00+01:00"}) {
        EXPECT_FALSE(parseIsoTimestamp(bad)) << bad;
    }
}

TEST(LogEvent, DurationsRoundToThreeDecimalsHalfAwayFromZero)
{
    EXPECT_DOUBLE_EQ(roundedMilliseconds(12.3456), 12.346);
    EXPECT_DOUBLE_EQ(roundedMilliseconds(0.0004), 0.0);
    // In thousandths this is -2000.6, which goes to -2001: negative values round by size, as
    // positive ones do.
    EXPECT_DOUBLE_EQ(roundedMilliseconds(-2.0006), -2.001);
    EXPECT_DOUBLE_EQ(roundedMilliseconds(1500.0), 1500.0);
}

TEST(LogEvent, LevelsOutcomesAndTheLevelSetting)
{
    const char* names[] = {"debug", "info", "notice", "warning", "error"};
    ASSERT_EQ(allLogLevels().size(), 5u);
    for (int raw = 0; raw < 5; ++raw) {
        EXPECT_EQ(name(allLogLevels()[raw]), names[raw]);
        EXPECT_EQ(logLevelFromRaw(raw), allLogLevels()[raw]);
        EXPECT_EQ(logLevelFromSetting(raw), allLogLevels()[raw]);
    }
    EXPECT_LT(LogLevel::notice, LogLevel::warning);
    // A raw value outside 0 to 4 gives no level, while the setting falls back to error, even for
    // -1. 1 << 40 has its low 32 bits zero, so narrowing it before the range check would wrongly
    // give debug.
    for (std::int64_t raw : {-1LL, 5LL, 1LL << 40}) {
        EXPECT_FALSE(logLevelFromRaw(raw));
        EXPECT_EQ(logLevelFromSetting(raw), LogLevel::error);
    }
    for (auto outcome : {ActionOutcome::started, ActionOutcome::succeeded, ActionOutcome::failed,
                         ActionOutcome::cancelled}) {
        EXPECT_EQ(actionOutcomeFromRaw(rawValue(outcome)), outcome);
    }
    // Outcome names are matched with their case, so a capital letter is enough to miss.
    EXPECT_FALSE(actionOutcomeFromRaw("Started"));
}

TEST(LogEvent, LoggedErrorFromEachKindOfError)
{
    struct Case {
        const char* what;
        std::exception_ptr error;
        LoggedError expected;
    };
    // The text "open /x" becomes part of what(), but the logged message must be the errno's text
    // alone.
    auto enoent = std::system_error(ENOENT, std::generic_category(), "open /x");
    auto sorvelError = SorvelError::notFound("/missing");
    // A platform error keeps its code and message, though its domain becomes "other". A plain
    // exception has no code and gets 0, and a thrown int has no text either, so a fixed one is
    // used.
    const Case cases[] = {
        // As the issue classifier reads it: the errno's own text.
        {"system_error", std::make_exception_ptr(enoent), {"posix", ENOENT, POSIXText::message(ENOENT)}},
        {"issue describing",
         std::make_exception_ptr(sorvelError),
         {std::string(rawValue(sorvelError.issueIdentity().domain)), sorvelError.issueIdentity().code,
          sorvelError.issueIdentity().message}},
        {"platform",
         std::make_exception_ptr(PlatformError(PlatformError::gioDomain, 14, "Permission denied")),
         {"other", 14, "Permission denied"}},
        {"plain", std::make_exception_ptr(std::runtime_error("boom")), {"other", 0, "boom"}},
        {"not an exception", std::make_exception_ptr(42), {"other", 0, "Unknown error"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoggedError::from(c.error), c.expected) << c.what;
    }
}

TEST(LogEvent, MirrorTextOfEachShape)
{
    struct Case {
        const char* what;
        LogEvent event;
        const char* text;
    };
    auto base = [](std::string message) {
        LogEvent e;
        e.level = "info";
        e.category = "tags";
        e.message = std::move(message);
        return e;
    };
    auto start = base("tags.add");
    start.action = "tags.add";
    start.outcome = "started";
    start.params = LogParams{{"tag", "Red"}, {"count", "2"}};
    // The finished and failed events start as copies of the start event, so they differ from it
    // only in the fields set afterwards.
    auto end = start;
    end.outcome = "succeeded";
    end.durationMs = 12.5;
    auto note = base("halfway");
    note.action = "tags.add";
    auto failed = start;
    failed.outcome = "failed";
    failed.params = LogParams{};
    failed.durationMs = 3.0;
    failed.error = LoggedError{"posix", 13, "Permission denied"};
    // Params come out in key order, count before tag, although they were given the other way
    // round. An action without an outcome is a note and shows its message after a colon. 3.0
    // prints as 3 ms, without a decimal.
    const Case cases[] = {
        {"plain", base("Launch"), "Launch"},
        {"start", start, "tags.add [started] count=2 tag=Red"},
        {"end", end, "tags.add [succeeded] count=2 tag=Red (12.5 ms)"},
        {"note", note, "tags.add: halfway"},
        {"failed, empty params", failed, "tags.add [failed] (3 ms) error=posix#13 Permission denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SorvelLogger::mirrorText(c.event), c.text) << c.what;
    }
}
