// The error centre: the limit of four banners, info banners leaving after six seconds on a test's
// clock, reports turned into explained banners with their server's facts, the full explanation filled
// in place, and no password of a URL in a banner or a log line.
#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "Sorvel/Issues/ErrorCenter.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace std::chrono_literals;

namespace {

// Time that passes only when the test says so.
struct ManualClock : ErrorCenter::Clock {
    struct Waiting {
        std::chrono::milliseconds due;
        std::function<void()> done;
    };
    void after(std::chrono::milliseconds delay, QObject*, std::function<void()> done) override
    {
        waiting.push_back({now + delay, std::move(done)});
    }
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        for (auto i = waiting.begin(); i != waiting.end();) {
            if (i->due <= now) {
                auto done = std::move(i->done);
                i = waiting.erase(i);
                done();
            } else {
                ++i;
            }
        }
    }
    std::chrono::milliseconds now{0};
    std::vector<Waiting> waiting;
};

app::Banner plain(app::Banner::Kind kind, const QString& title)
{
    app::Banner banner;
    banner.kind = kind;
    banner.title = title;
    return banner;
}

std::vector<QString> titles(const ErrorCenter& center)
{
    std::vector<QString> shown;
    for (const auto& banner : center.banners()) {
        shown.push_back(banner.title);
    }
    return shown;
}

std::exception_ptr posixError(int code, const std::string& path)
{
    return std::make_exception_ptr(core::SorvelErrors::posix(code, path));
}

class ErrorCenterTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Explanations still under way must not outlive the centre they fill in.
        waitForPoolIdle(20s);
        QCoreApplication::processEvents();
        operationServices().server = OperationServices::defaults().server;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ErrorCenter center{clock};
};

} // namespace

TEST_F(ErrorCenterTest, AFifthBannerDropsTheOldestWhateverItsKind)
{
    int changes = 0;
    QObject::connect(&center, &ErrorCenter::bannersChanged, [&] { ++changes; });
    for (auto title : {"one", "two", "three", "four"}) {
        center.push(plain(app::Banner::Kind::error, title));
    }
    center.push(plain(app::Banner::Kind::info, "five"));
    EXPECT_EQ(titles(center), (std::vector<QString>{"two", "three", "four", "five"}));
    center.notice("six", "a plain warning", {});
    EXPECT_EQ(titles(center), (std::vector<QString>{"three", "four", "five", "six"}));
    EXPECT_EQ(changes, 6);
}

TEST_F(ErrorCenterTest, AnInfoBannerLeavesAfterSixSecondsAndAWarningStays)
{
    center.push(plain(app::Banner::Kind::info, "copied"));
    center.notice("careful", "this stays", {});
    clock->advance(5999ms);
    EXPECT_EQ(titles(center), (std::vector<QString>{"copied", "careful"}));
    clock->advance(1ms);
    EXPECT_EQ(titles(center), (std::vector<QString>{"careful"}));
    clock->advance(1h);
    EXPECT_EQ(titles(center), (std::vector<QString>{"careful"}));
    EXPECT_EQ(center.banners()[0].kind, app::Banner::Kind::warning);
}

TEST_F(ErrorCenterTest, DismissRemovesExactlyThatBannerAndAnUnknownIdentifierChangesNothing)
{
    center.push(plain(app::Banner::Kind::error, "a"));
    center.push(plain(app::Banner::Kind::warning, "b"));
    center.push(plain(app::Banner::Kind::error, "c"));
    int changes = 0;
    QObject::connect(&center, &ErrorCenter::bannersChanged, [&] { ++changes; });
    center.dismiss(QUuid::createUuid());
    EXPECT_EQ(changes, 0);
    center.dismiss(center.banners()[1].id);
    EXPECT_EQ(titles(center), (std::vector<QString>{"a", "c"}));
    // An info banner dismissed by hand is not dismissed twice when its time is up.
    center.push(plain(app::Banner::Kind::info, "d"));
    center.dismiss(center.banners().back().id);
    clock->advance(6s);
    EXPECT_EQ(titles(center), (std::vector<QString>{"a", "c"}));
}

TEST_F(ErrorCenterTest, ANoticeIsAWarningWithItsButtonsAndIsLogged)
{
    sorvel::testing::LogRecorder log;
    int pressed = 0;
    center.notice("Items left behind", "Two partial files remain.",
                  {{QUuid::createUuid(), "Remove", [&] { ++pressed; }}});
    ASSERT_EQ(center.banners().size(), 1u);
    const auto& banner = center.banners()[0];
    EXPECT_EQ(banner.kind, app::Banner::Kind::warning);
    EXPECT_EQ(banner.message, "Two partial files remain.");
    EXPECT_FALSE(banner.detail);
    EXPECT_FALSE(banner.problem);
    ASSERT_EQ(banner.actions.size(), 1u);
    banner.actions[0].handler();
    EXPECT_EQ(pressed, 1);
    auto logged = log.withMessage("Notice shown to user");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, "info");
    EXPECT_EQ(logged[0].category, "ui");
    EXPECT_EQ(*logged[0].params, (LogParams{{"title", "Items left behind"}}));
}

TEST_F(ErrorCenterTest, ACancellationShowsAndLogsNothing)
{
    sorvel::testing::LogRecorder log;
    center.report(std::make_exception_ptr(CancellationError()), "Cannot copy", TransferIssue::Operation::copy,
                  FileLocation::local("/tmp/x"), std::nullopt, TransferIssue::Stage::readSource,
                  std::nullopt);
    center.report(std::make_exception_ptr(SorvelError::cancelled()), "Cannot copy",
                  TransferIssue::Operation::copy, std::nullopt, std::nullopt,
                  TransferIssue::Stage::readSource, std::nullopt);
    center.report(posixError(ECANCELED, "/tmp/x"), "Cannot copy", TransferIssue::Operation::copy,
                  std::nullopt, std::nullopt, TransferIssue::Stage::readSource, std::nullopt);
    EXPECT_TRUE(center.banners().empty());
    EXPECT_TRUE(log.withMessage("Error shown to user").empty());
}

TEST_F(ErrorCenterTest, AReportIsAnExplainedErrorBannerLoggedWithItsFacts)
{
    sorvel::testing::ScratchDir scratch;
    auto missing = scratch.path() + "/gone.txt";
    sorvel::testing::LogRecorder log;
    center.report(posixError(ENOENT, missing), "Cannot open the item", TransferIssue::Operation::open,
                  FileLocation::local(missing), FileLocation::local(scratch.path() + "/to"),
                  TransferIssue::Stage::readSource, std::nullopt);
    center.report(posixError(ENOENT, missing), "Cannot open the item", TransferIssue::Operation::open,
                  FileLocation::local(missing), std::nullopt, TransferIssue::Stage::readSource, std::nullopt);
    ASSERT_EQ(center.banners().size(), 2u);
    EXPECT_NE(center.banners()[0].id, center.banners()[1].id) << "two reports are never merged";
    const auto& banner = center.banners()[0];
    EXPECT_EQ(banner.kind, app::Banner::Kind::error);
    EXPECT_EQ(banner.title, "Cannot open the item");
    EXPECT_TRUE(banner.actions.empty());
    ASSERT_TRUE(banner.problem);
    const auto& issue = banner.problem->issue;
    EXPECT_EQ(issue.sourcePath, missing);
    EXPECT_EQ(issue.destinationPath, scratch.path() + "/to");
    EXPECT_EQ(issue.operation, TransferIssue::Operation::open);
    EXPECT_EQ(issue.stage, TransferIssue::Stage::readSource);
    EXPECT_EQ(issue.affectedItemCount, 1);
    EXPECT_EQ(banner.problem->presentation, core::ExplainPresentation::listed());
    EXPECT_FALSE(banner.problem->retried);
    EXPECT_EQ(banner.message.toStdString(), banner.problem->quick.explanation);
    EXPECT_EQ(banner.detail->toStdString(), banner.problem->quick.technical);

    auto logged = log.withMessage("Error shown to user");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].level, "error");
    EXPECT_EQ(logged[0].category, "ui");
    EXPECT_EQ(*logged[0].params, (LogParams{{"title", "Cannot open the item"},
                                            {"path", missing},
                                            {"code", issue.technicalCode()},
                                            {"operation", "open"}}));
    EXPECT_TRUE(logged[0].error);

    // The full explanation replaces the quick one in place; message and detail keep the quick texts.
    auto quickMessage = banner.message;
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] {
        return center.banners().size() == 2 && center.banners()[0].problem->explanation.has_value() &&
               center.banners()[1].problem->explanation.has_value();
    }));
    EXPECT_EQ(center.banners()[0].message, quickMessage);
}

TEST_F(ErrorCenterTest, TheSourcePathComesFromTheLocationElseTheErrorElseNothing)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::optional<FileLocation> location;
        std::string expected;
    };
    const Case cases[] = {
        {"location", posixError(EACCES, "/from/error"), FileLocation::local("/from/location"),
         "/from/location"},
        {"applications", posixError(EACCES, "/from/error"), FileLocation::applications(), "/Applications"},
        {"error's path", posixError(EACCES, "/from/error"), std::nullopt, "/from/error"},
        {"none", std::make_exception_ptr(std::runtime_error("no path")), std::nullopt, ""},
    };
    sorvel::testing::LogRecorder log;
    for (const auto& c : cases) {
        center.report(c.error, "t", TransferIssue::Operation::open, c.location, std::nullopt,
                      TransferIssue::Stage::readSource, std::nullopt);
        EXPECT_EQ(center.banners().back().problem->issue.sourcePath, c.expected) << c.name;
        EXPECT_EQ(log.withMessage("Error shown to user").back().params->at("path"), c.expected) << c.name;
        center.dismiss(center.banners().back().id);
    }
}

TEST_F(ErrorCenterTest, ARemoteReportNamesItsRememberedServer)
{
    ServerConfig named;
    named.id = QUuid::createUuid();
    named.name = "Build box";
    named.host = "build.lan";
    named.username = "ann";
    ServerConfig bare;
    bare.id = QUuid::createUuid();
    bare.host = "10.0.0.7";
    operationServices().server = [&](const QUuid& id) -> std::optional<ServerConfig> {
        for (const auto& config : {named, bare}) {
            if (config.id == id) {
                return config;
            }
        }
        return std::nullopt;
    };
    auto id = [](const ServerConfig& config) {
        return config.id.toString(QUuid::WithoutBraces).toStdString();
    };
    using Facts = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::optional<FileLocation> location;
        std::optional<FileLocation> destination;
        std::optional<QString> server;
        Facts expected;
    };
    const Case cases[] = {
        {"named",
         FileLocation::remote(named.id, "/srv/a"),
         std::nullopt,
         std::nullopt,
         {{"serverID", id(named)}, {"serverName", "Build box"}, {"remoteUser", "ann"}}},
        {"host for an empty name, no user",
         FileLocation::remote(bare.id, "/a"),
         std::nullopt,
         std::nullopt,
         {{"serverID", id(bare)}, {"serverName", "10.0.0.7"}}},
        {"the configuration's name wins",
         FileLocation::remote(named.id, "/a"),
         std::nullopt,
         QString("Other"),
         {{"serverID", id(named)}, {"serverName", "Build box"}, {"remoteUser", "ann"}}},
        {"the destination when there is no location",
         std::nullopt,
         FileLocation::remote(bare.id, "/b"),
         std::nullopt,
         {{"serverID", id(bare)}, {"serverName", "10.0.0.7"}}},
        {"a local location looks no further",
         FileLocation::local("/tmp/a"),
         FileLocation::remote(named.id, "/b"),
         QString("Given"),
         {{"serverName", "Given"}}},
        {"a server no longer remembered",
         FileLocation::remote(QUuid::createUuid(), "/a"),
         std::nullopt,
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        center.report(posixError(EACCES, "/x"), "t", TransferIssue::Operation::connect, c.location,
                      c.destination, TransferIssue::Stage::remote, c.server);
        Facts facts;
        for (const auto& [key, value] : center.banners().back().problem->issue.facts) {
            if (key == "serverID" || key == "serverName" || key == "remoteUser") {
                facts[key] = value;
            }
        }
        EXPECT_EQ(facts, c.expected) << c.name;
    }
}

TEST_F(ErrorCenterTest, AFullExplanationThatArrivesAfterItsBannerLeftIsDropped)
{
    center.report(posixError(ENOENT, "/nonexistent/a"), "first", TransferIssue::Operation::open,
                  FileLocation::local("/nonexistent/a"), std::nullopt, TransferIssue::Stage::readSource,
                  std::nullopt);
    center.push(plain(app::Banner::Kind::warning, "second"));
    center.dismiss(center.banners()[0].id);
    int changed = 0;
    QObject::connect(&center, &ErrorCenter::bannerChanged, [&] { ++changed; });
    ASSERT_TRUE(waitForPoolIdle(20s));
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(center), (std::vector<QString>{"second"}));
    EXPECT_EQ(changed, 0);
}

TEST_F(ErrorCenterTest, AnIssueWithAServerThatIsNotAUUIDOrNotConnectedIsStillExplained)
{
    for (const auto* server : {"not-a-uuid", "0e3c9a2e-5a55-4a0e-9a43-1d2c0e0e0e0e"}) {
        auto issue =
            TransferIssue::posix(EACCES, TransferIssue::Stage::readSource, "/srv/a", std::nullopt, true);
        issue.facts["serverID"] = server;
        std::optional<core::IssueExplanation> got;
        ErrorCenter::explainFully(issue, core::ExplainPresentation::listed(), &center,
                                  [&](core::IssueExplanation explanation) { got = std::move(explanation); });
        ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return got.has_value(); })) << server;
        EXPECT_FALSE(got->title.empty()) << server;
        EXPECT_FALSE(got->technical.empty()) << server;
    }
}

TEST_F(ErrorCenterTest, APasswordInAReportedURLReachesNoBannerAndNoLogLine)
{
    sorvel::testing::LogRecorder log;
    const std::string url = "smb://ann:s3cret@nas.lan/share";
    center.report(std::make_exception_ptr(std::runtime_error("The share " + url + " refused the login.")),
                  QString::fromStdString("Cannot mount " + url), TransferIssue::Operation::mount,
                  FileLocation::local(url), FileLocation::local("smb://ann:s3cret@nas.lan/other"),
                  TransferIssue::Stage::remote, QString::fromStdString("nas (" + url + ")"));
    app::Banner pushed = plain(app::Banner::Kind::warning, QString::fromStdString("Lost " + url));
    pushed.message = QString::fromStdString("Reconnect to " + url);
    center.push(pushed);
    center.notice(QString::fromStdString("Mounted " + url), QString::fromStdString(url), {});
    ASSERT_TRUE(sorvel::testing::runEventsUntil(
        [&] { return center.banners()[0].problem->explanation.has_value(); }));

    auto everything = [](const ErrorCenter::Banner& banner) {
        std::string text =
            (banner.title + "\n" + banner.message + "\n" + banner.detail.value_or("")).toStdString();
        if (banner.problem) {
            const auto& issue = banner.problem->issue;
            text += issue.message + issue.sourcePath + issue.destinationPath.value_or("");
            for (const auto& [key, value] : issue.facts) {
                text += value;
            }
            for (const auto* explanation : {&banner.problem->quick, &*banner.problem->explanation}) {
                text += explanation->title + explanation->explanation + explanation->suggestion.value_or("") +
                        explanation->technical;
            }
        }
        return text;
    };
    ASSERT_EQ(center.banners().size(), 3u);
    for (const auto& banner : center.banners()) {
        auto text = everything(banner);
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_NE(text.find("smb://ann@nas.lan"), std::string::npos) << text;
    }
    EXPECT_EQ(center.banners()[0].problem->issue.sourcePath, "smb://ann@nas.lan/share");
    for (const auto& event : log.events()) {
        auto line = journalLine(event);
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    EXPECT_FALSE(log.withMessage("Error shown to user").empty());
}

TEST_F(ErrorCenterTest, ALocalNameThatLooksLikeAURLIsKeptAsItIs)
{
    const std::string path = "/tmp/odd://user:part@name";
    center.report(posixError(ENOENT, path), "t", TransferIssue::Operation::open, FileLocation::local(path),
                  std::nullopt, TransferIssue::Stage::readSource, std::nullopt);
    EXPECT_EQ(center.banners()[0].problem->issue.sourcePath, path);
}
