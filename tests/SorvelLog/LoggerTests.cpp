// The logger's paths for an event (observers, mirror, journal), its daily files, pruning, the size
// cap, an unwritable folder, and where the folder is.
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LogTestSupport.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/SorvelLogger.h"

using namespace sorvel;
using namespace sorvel::testing;
using nlohmann::json;

namespace {

LogEvent eventAt(WallClock::time_point ts, std::string message)
{
    LogEvent e;
    e.ts = ts;
    e.level = "error";
    e.category = "fileops";
    e.message = std::move(message);
    return e;
}

// A day well after the fixture files, at noon UTC, so every zone within twelve hours agrees on it.
const auto fixedNoon = utcTime(2025, 3, 3, 12, 0, 0);

void writeFile(const std::string& path, std::size_t bytes)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

int modeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

class LogLogger : public ::testing::Test {
protected:
    std::shared_ptr<SorvelLogger> make(const std::string& directory)
    {
        return SorvelLogger::create(directory, mirror.sink());
    }

    TempFolder folder;
    RecordingMirror mirror;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST_F(LogLogger, BelowTheMinimumOnlyObserversHearTheEvent)
{
    auto logger = make(folder / "logs");
    std::vector<std::string> seen;
    auto id = logger->addObserver([&](const LogEvent& e) { seen.push_back(e.message); });
    logger->log(LogLevel::info, "app", "quiet", std::nullopt, std::nullopt, LogParams{});
    logger->log(LogLevel::warning, "app", "still quiet");
    logger->flush();
    EXPECT_EQ(seen, (std::vector<std::string>{"quiet", "still quiet"}));
    EXPECT_TRUE(mirror.lines().empty());
    EXPECT_FALSE(exists(folder / "logs")) << "nothing is created before the first journal line";

    logger->log(LogLevel::error, "app", "loud", std::nullopt, std::nullopt, LogParams{});
    logger->removeObserver(id);
    logger->removeObserver(QUuid::createUuid());
    logger->log(LogLevel::error, "app", "unobserved");
    logger->flush();
    EXPECT_EQ(seen.size(), 3u);
    ASSERT_EQ(mirror.lines().size(), 2u);
    EXPECT_EQ(mirror.lines()[0].text, "loud");
    EXPECT_EQ(mirror.lines()[0].level, LogLevel::error);
    auto names = journalNames(folder / "logs");
    ASSERT_EQ(names.size(), 1u);
    auto lines = readLines(folder / ("logs/" + names[0]));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(json::parse(lines[0]).contains("params"));
    expectCanonicalJournal(folder / ("logs/" + names[0]));
}

TEST_F(LogLogger, GettersSeeTheSettersAndFileLoggingCanBeOff)
{
    auto logger = make(folder.path());
    EXPECT_EQ(logger->minimumLevel(), LogLevel::error);
    EXPECT_EQ(logger->maxTotalBytes(), 10 * 1024 * 1024);
    EXPECT_TRUE(logger->fileLoggingEnabled());
    EXPECT_EQ(logger->retentionDays(), 14);

    logger->setMinimumLevel(LogLevel::notice);
    logger->setFileLoggingEnabled(false);
    EXPECT_EQ(logger->minimumLevel(), LogLevel::notice);
    EXPECT_FALSE(logger->fileLoggingEnabled());
    logger->log(LogLevel::notice, "ui", "mirrored only");
    logger->flush();
    EXPECT_EQ(mirror.lines().size(), 1u);
    EXPECT_TRUE(journalNames(folder.path()).empty());
}

TEST_F(LogLogger, MaxSizeInMegabytesIsClampedBeforeItIsMultiplied)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {std::numeric_limits<std::int64_t>::min(), 1'048'576},
        {-7, 1'048'576},
        {0, 1'048'576},
        {1, 1'048'576},
        {10, 10'485'760},
        {1024, 1'073'741'824},
        {1025, 1'073'741'824},
        {std::numeric_limits<std::int64_t>::max(), 1'073'741'824},
    };
    auto logger = make(folder.path());
    for (const auto& [megabytes, bytes] : cases) {
        EXPECT_EQ(SettingsKey::bytesFromMegabytes(megabytes), bytes) << megabytes;
        logger->setMaxSizeMB(megabytes);
        EXPECT_EQ(logger->maxTotalBytes(), bytes) << megabytes;
    }
}

TEST_F(LogLogger, EventsGoIntoTheFileOfTheirLocalDay)
{
    std::optional<std::string> oldTZ;
    if (const char* tz = std::getenv("TZ")) {
        oldTZ = tz;
    }
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    {
        auto logger = make(folder.path());
        logger->submit(eventAt(utcTime(2025, 3, 2, 15, 30, 0), "after midnight in Tokyo"), LogLevel::error);
        logger->flush();
    }
    oldTZ ? ::setenv("TZ", oldTZ->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();

    ASSERT_EQ(journalNames(folder.path()), std::vector<std::string>{"sorvel-2025-03-03.jsonl"});
    auto lines = readLines(folder / "sorvel-2025-03-03.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(json::parse(lines[0])["ts"], "2025-03-02T15:30:00.000Z");
}

TEST_F(LogLogger, OpeningANewDayPrunesToTheFourteenNewestJournalFiles)
{
    for (int day = 1; day <= 20; ++day) {
        char name[40];
        std::snprintf(name, sizeof name, "sorvel-2024-01-%02d.jsonl", day);
        writeFile(folder / name, 10);
    }
    writeFile(folder / "notes.txt", 10);
    writeFile(folder / "sorvel-2024-01-01.log", 10);
    std::filesystem::create_directory(folder / "sorvel-0000-old.jsonl");

    auto logger = make(folder.path());
    logger->submit(eventAt(fixedNoon, "new day"), LogLevel::error);
    logger->flush();

    auto names = journalNames(folder.path());
    ASSERT_EQ(names.size(), 15u) << "14 journal files and the folder that only looks like one";
    EXPECT_EQ(names[0], "sorvel-0000-old.jsonl");
    EXPECT_EQ(names[1], "sorvel-2024-01-08.jsonl");
    EXPECT_EQ(names[13], "sorvel-2024-01-20.jsonl");
    EXPECT_EQ(names[14].substr(0, 11), "sorvel-2025");
    EXPECT_TRUE(exists(folder / "notes.txt"));
    EXPECT_TRUE(exists(folder / "sorvel-2024-01-01.log"));
}

TEST_F(LogLogger, TheCapRemovesTheOldestFilesFirstAndEmptiesTheOpenOneLast)
{
    writeFile(folder / "sorvel-2025-01-01.jsonl", 1000);
    writeFile(folder / "sorvel-2025-01-02.jsonl", 1000);
    writeFile(folder / "sorvel-2025-01-03.jsonl", 1000);
    auto logger = make(folder.path());
    logger->setMaxTotalBytes(2500);
    logger->submit(eventAt(fixedNoon, "first"), LogLevel::error);
    logger->flush();
    auto names = journalNames(folder.path());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "sorvel-2025-01-02.jsonl");
    const auto current = folder / names[2];
    EXPECT_EQ(readLines(current).size(), 1u);

    // Lowering the cap trims at once, without waiting for the next line.
    logger->setMaxTotalBytes(1500);
    logger->flush();
    EXPECT_EQ(journalNames(folder.path()).size(), 2u);
    EXPECT_FALSE(exists(folder / "sorvel-2025-01-02.jsonl"));

    logger->setMaxTotalBytes(50);
    logger->submit(eventAt(fixedNoon, "second"), LogLevel::error);
    logger->flush();
    EXPECT_EQ(journalNames(folder.path()), std::vector<std::string>{names[2]});
    auto lines = readLines(current);
    ASSERT_EQ(lines.size(), 2u);
    auto notice = json::parse(lines[0]);
    notice.erase("ts");
    EXPECT_EQ(notice, json({{"category", "log"},
                            {"level", "notice"},
                            {"message", "Log trimmed"},
                            {"params", {{"maxBytes", "50"}}}}));
    EXPECT_EQ(json::parse(lines[1])["message"], "second");
    expectCanonicalJournal(current);
    EXPECT_TRUE(mirror.lines().size() == 2u) << "the trim notice is not mirrored";
}

TEST_F(LogLogger, ACapOfZeroStoresOneAndEveryLineStartsTheFileAfresh)
{
    writeFile(folder / "sorvel-2025-01-01.jsonl", 100);
    auto logger = make(folder.path());
    logger->setMaxTotalBytes(0);
    EXPECT_EQ(logger->maxTotalBytes(), 1);
    EXPECT_TRUE(exists(folder / "sorvel-2025-01-01.jsonl")) << "no file was open yet, so nothing is trimmed";

    for (const char* message : {"one", "two", "three"}) {
        logger->submit(eventAt(fixedNoon, message), LogLevel::error);
        logger->flush();
        auto names = journalNames(folder.path());
        ASSERT_EQ(names.size(), 1u);
        auto lines = readLines(folder / names[0]);
        ASSERT_EQ(lines.size(), 2u) << message;
        EXPECT_EQ(json::parse(lines[0])["message"], "Log trimmed");
        EXPECT_EQ(json::parse(lines[0])["params"]["maxBytes"], "1");
        EXPECT_EQ(json::parse(lines[1])["message"], message);
    }
}

TEST_F(LogLogger, AnUnwritableFolderIsReportedOnceAndTriedAgainLater)
{
    writeFile(folder / "blocker", 1);
    const auto directory = folder / "blocker/logs";
    auto logger = make(directory);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NO_THROW(logger->log(LogLevel::error, "app", "lost " + std::to_string(i)));
    }
    logger->flush();
    auto lines = mirror.lines();
    ASSERT_EQ(lines.size(), 4u);
    int reports = 0;
    for (const auto& line : lines) {
        if (line.category == "log") {
            ++reports;
            EXPECT_EQ(line.level, LogLevel::error);
            EXPECT_NE(line.text.find(directory), std::string::npos) << line.text;
        }
    }
    EXPECT_EQ(reports, 1);

    std::filesystem::remove(folder / "blocker");
    logger->log(LogLevel::error, "app", "kept");
    logger->flush();
    auto names = journalNames(directory);
    ASSERT_EQ(names.size(), 1u);
    // The three lost events are counted in one line before the first that could be written.
    auto journal = readLines(directory + "/" + names[0]);
    ASSERT_EQ(journal.size(), 2u);
    auto notice = json::parse(journal[0]);
    EXPECT_EQ(notice["message"], "Log events dropped");
    EXPECT_EQ(notice["params"]["count"], "3");
    EXPECT_EQ(json::parse(journal[1])["message"], "kept");
}

TEST_F(LogLogger, FoldersAreMadePrivateAndJournalFilesOwnerOnly)
{
    const auto directory = folder / "state/Sorvel/logs";
    auto logger = make(directory);
    logger->log(LogLevel::error, "app", "x");
    logger->flush();
    for (const char* sub : {"state", "state/Sorvel", "state/Sorvel/logs"}) {
        EXPECT_EQ(modeOf(folder / sub), 0700) << sub;
    }
    EXPECT_EQ(modeOf(directory + "/" + journalNames(directory).at(0)), 0600);
}

TEST(LogLoggerFolder, DefaultFolderFollowsTheStateHome)
{
    struct Case {
        const char* stateHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/state", "/home/tester", "/var/state/Sorvel/logs"},
        {"", "/home/tester", "/home/tester/.local/state/Sorvel/logs"},
        {"relative/state", "/home/tester/", "/home/tester/.local/state/Sorvel/logs"},
        {nullptr, "/home/tester", "/home/tester/.local/state/Sorvel/logs"},
    };
    for (const auto& c : cases) {
        ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(AppPaths::logFolder(), c.expected);
        EXPECT_EQ(SorvelLogger::create(std::nullopt, [](LogLevel, const std::string&, const std::string&) {})
                      ->logDirectory(),
                  c.expected);
    }
}

TEST_F(LogLogger, NoPasswordOfAURLReachesObserversMirrorOrJournal)
{
    auto logger = make(folder / "logs");
    std::vector<LogEvent> seen;
    logger->addObserver([&](const LogEvent& e) { seen.push_back(e); });
    logger->log(LogLevel::error, "ui", "mounting smb://ann:s3cret@nas/share", std::nullopt, std::nullopt,
                LogParams{{"url", "smb://ann:s3cret@nas"}, {"path", "/srv/a:b@c"}}, std::nullopt, std::nullopt,
                std::make_exception_ptr(std::runtime_error("cannot reach smb://ann:s3cret@nas")));
    logger->flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "mounting smb://ann@nas/share");
    EXPECT_EQ(seen[0].params->at("url"), "smb://ann@nas");
    EXPECT_EQ(seen[0].params->at("path"), "/srv/a:b@c");
    ASSERT_TRUE(seen[0].error);
    EXPECT_EQ(seen[0].error->message.find("s3cret"), std::string::npos) << seen[0].error->message;
    ASSERT_EQ(mirror.lines().size(), 1u);
    EXPECT_EQ(mirror.lines()[0].text.find("s3cret"), std::string::npos);
    auto names = journalNames(folder / "logs");
    ASSERT_EQ(names.size(), 1u);
    auto journal = readAll(folder / ("logs/" + names[0]));
    EXPECT_EQ(journal.find("s3cret"), std::string::npos) << journal;
    EXPECT_NE(journal.find("smb://ann@nas"), std::string::npos) << journal;
}
