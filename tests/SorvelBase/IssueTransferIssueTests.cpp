// Transfer issues: classification of errors, the fatal set, technical codes, connection loss,
// reclassification of vanished destinations and the stored JSON form.
#include <cerrno>
#include <filesystem>
#include <future>
#include <set>
#include <unistd.h>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "tests/SorvelBase/ModelTestSupport.h"

using namespace sorvel;
using nlohmann::json;
using Stage = TransferIssue::Stage;
using Domain = TransferIssue::Domain;

namespace {

std::exception_ptr posixError(int e) { return std::make_exception_ptr(std::system_error(e, std::generic_category())); }

std::exception_ptr gioError(std::int64_t code, std::exception_ptr underlying = nullptr)
{
    return std::make_exception_ptr(PlatformError(PlatformError::gioDomain, code, "GIO failed", underlying));
}

TransferIssue issueIn(Domain domain, std::int64_t code, std::map<std::string, std::string> facts = {})
{
    TransferIssue issue;
    issue.domain = domain;
    issue.code = code;
    issue.facts = std::move(facts);
    return issue;
}

// A self-describing error whose identity is not POSIX, so that nothing but its own identity can match.
struct Described : std::exception, IssueDescribing {
    ErrorIdentity issueIdentity() const override
    {
        return ErrorIdentity::sorvel(SorvelIssueCode::destinationInsideSource, "inside");
    }
};

} // namespace

TEST(IssueTransferIssue, PosixAndFatalSet)
{
    auto full = TransferIssue::posix(ENOSPC, Stage::writeDestination, "/a", "/b");
    EXPECT_TRUE(full.isFatal);
    EXPECT_EQ(full.message, POSIXText::message(ENOSPC));
    EXPECT_EQ(full.destinationPath, "/b");
    EXPECT_FALSE(TransferIssue::posix(EACCES, Stage::readSource, "/a").isFatal);

    const std::set<int> fatal = {ENXIO,       ENODEV,       ENOSPC,     EPIPE,    ENETDOWN,  ENETUNREACH, ECONNABORTED,
                                 ECONNRESET, ENOTCONN,     ETIMEDOUT,  EHOSTDOWN, EHOSTUNREACH, EDQUOT,    ESTALE};
    for (int e = 0; e <= POSIXText::maxErrno() + 1; ++e) {
        EXPECT_EQ(TransferIssue::isFatalPOSIX(e), fatal.contains(e)) << POSIXText::name(e);
    }
}

TEST(IssueTransferIssue, Classification)
{
    struct Case {
        const char* what;
        std::exception_ptr error;
        Domain domain;
        std::int64_t code;
        std::optional<std::string> errorDomainFact;
    };
    auto nested = [](int depth) {
        auto error = posixError(EACCES);
        for (int i = 0; i < depth; ++i) {
            error = gioError(PlatformError::gioFailed, error);
        }
        return error;
    };
    const Case cases[] = {
        {"errno", posixError(ENOENT), Domain::posix, ENOENT, std::nullopt},
        {"cancellation", std::make_exception_ptr(CancellationError()), Domain::posix, ECANCELED, std::nullopt},
        {"GIO over errno", gioError(PlatformError::gioPermissionDenied, posixError(EACCES)), Domain::posix, EACCES,
         std::nullopt},
        {"GIO alone", gioError(PlatformError::gioPermissionDenied), Domain::other, PlatformError::gioPermissionDenied,
         PlatformError::gioDomain},
        {"errno 7 levels down", nested(7), Domain::posix, EACCES, std::nullopt},
        {"errno 8 levels down", nested(8), Domain::other, PlatformError::gioFailed, PlatformError::gioDomain},
        {"unknown domain", std::make_exception_ptr(PlatformError("my-domain", 42, "odd")), Domain::other, 42,
         "my-domain"},
        {"other category", std::make_exception_ptr(std::system_error(std::make_error_code(std::future_errc::no_state))),
         Domain::other, static_cast<int>(std::future_errc::no_state), "future"},
        {"plain exception", std::make_exception_ptr(std::runtime_error("boom")), Domain::other, 0,
         "std::runtime_error"},
        {"not an exception", std::make_exception_ptr(42), Domain::other, 0, "unknown"},
        {"describes itself", std::make_exception_ptr(Described()), Domain::sorvel, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        auto identity = TransferIssue::identity(c.error);
        EXPECT_EQ(identity.domain, c.domain) << c.what;
        EXPECT_EQ(identity.code, c.code) << c.what;
        if (c.errorDomainFact) {
            EXPECT_EQ(identity.facts.at(IssueFact::nsErrorDomain), *c.errorDomainFact) << c.what;
        } else {
            EXPECT_EQ(identity.facts.count(IssueFact::nsErrorDomain), 0u) << c.what;
        }
        if (c.domain == Domain::posix) {
            EXPECT_EQ(identity.message, POSIXText::message(static_cast<int>(c.code))) << c.what;
        }
    }
    EXPECT_EQ(TransferIssue::identity(std::make_exception_ptr(std::runtime_error("boom"))).message, "boom");
    EXPECT_EQ(TransferIssue::underlyingPOSIX(nested(7)), EACCES);
    EXPECT_EQ(TransferIssue::underlyingPOSIX(nested(8)), std::nullopt);
}

TEST(IssueTransferIssue, FromKeepsTheCallersPaths)
{
    auto error = std::make_exception_ptr(std::filesystem::filesystem_error(
        "open", std::filesystem::path("/error/path"), std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_EQ(TransferIssue::identity(error).path, "/error/path");
    auto issue = TransferIssue::from(error, Stage::readSource, "/caller/source", "/caller/dest", false, true, 3);
    EXPECT_EQ(issue.domain, Domain::posix);
    EXPECT_EQ(issue.code, ENOENT);
    EXPECT_EQ(issue.message, POSIXText::message(ENOENT));
    EXPECT_EQ(issue.sourcePath, "/caller/source");
    EXPECT_EQ(issue.destinationPath, "/caller/dest");
    EXPECT_TRUE(issue.destinationIsRemote);
    EXPECT_EQ(issue.affectedItemCount, 3);
    EXPECT_EQ(issue.operation, std::nullopt);
    EXPECT_FALSE(issue.isFatal);

    auto cancelled = TransferIssue::from(std::make_exception_ptr(CancellationError()), Stage::readSource, "/a");
    EXPECT_EQ(cancelled.code, ECANCELED);
    EXPECT_FALSE(cancelled.isFatal);
    EXPECT_TRUE(TransferIssue::from(posixError(ECONNRESET), Stage::remote, "/a").isFatal);
    // Only POSIX codes are fatal: an SFTP code equal to ENOSPC is not.
    struct SFTPFailure : std::exception, IssueDescribing {
        ErrorIdentity issueIdentity() const override { return {Domain::sftp, ENOSPC, "Failure", {}, {}}; }
    };
    EXPECT_FALSE(TransferIssue::from(SFTPFailure(), Stage::remote, "/a").isFatal);

    auto first = TransferIssue::from(posixError(EACCES), Stage::readSource, "/a");
    auto second = TransferIssue::from(posixError(EACCES), Stage::readSource, "/a");
    EXPECT_NE(first, second);
    EXPECT_NE(first.id(), second.id());
}

TEST(IssueTransferIssue, TechnicalCode)
{
    struct Case {
        TransferIssue issue;
        std::string text;
    };
    const Case cases[] = {
        {issueIn(Domain::posix, EACCES), "POSIX " + std::to_string(EACCES) + " (EACCES)"},
        {issueIn(Domain::posix, 0), "POSIX 0"},
        {issueIn(Domain::posix, 200), "POSIX 200"},
        {issueIn(Domain::cocoa, 4), "Cocoa 4"},
        {issueIn(Domain::osStatus, -36), "OSStatus -36"},
        {issueIn(Domain::sftp, 3, {{IssueFact::origin, "client"}}), "SFTP 3 (client)"},
        {issueIn(Domain::sftp, 3, {{IssueFact::origin, "server"}}), "SFTP 3"},
        {issueIn(Domain::ssh, 15), "SSH 15 (connectionLost)"},
        {issueIn(Domain::ssh, 99), "SSH 99"},
        {issueIn(Domain::sorvel, 2), "Sorvel 2 (noProvider)"},
        {issueIn(Domain::sorvel, 99), "Sorvel 99"},
        {issueIn(Domain::other, 7, {{IssueFact::nsErrorDomain, "my-domain"}}), "my-domain 7"},
        {issueIn(Domain::other, 7), "? 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.issue.technicalCode(), c.text);
    }
    EXPECT_EQ(TransferIssue::errnoName(ENOSPC), "ENOSPC");
    EXPECT_EQ(TransferIssue::errnoName(EAGAIN), "EAGAIN");
    EXPECT_EQ(TransferIssue::errnoName(0), std::nullopt);
    EXPECT_EQ(TransferIssue::errnoName(POSIXText::maxErrno() + 1), std::nullopt);
}

TEST(IssueTransferIssue, ConnectionLoss)
{
    const std::set<std::int64_t> lostSSH = {1, 2, 3, 4, 7, 9, 13, 14, 15, 16};
    for (std::int64_t code = 0; code <= 20; ++code) {
        bool known = code >= 1 && code <= 17;
        EXPECT_EQ(issueIn(Domain::ssh, code).isConnectionLoss(), !known || lostSSH.contains(code)) << code;
    }
    EXPECT_TRUE(issueIn(Domain::sorvel, 2).isConnectionLoss());
    EXPECT_TRUE(issueIn(Domain::sorvel, 3).isConnectionLoss());
    EXPECT_FALSE(issueIn(Domain::sorvel, 4).isConnectionLoss());
    EXPECT_TRUE(issueIn(Domain::sftp, 6).isConnectionLoss());
    EXPECT_TRUE(issueIn(Domain::sftp, 7).isConnectionLoss());
    EXPECT_FALSE(issueIn(Domain::sftp, 4).isConnectionLoss());
    EXPECT_FALSE(issueIn(Domain::posix, ETIMEDOUT).isConnectionLoss());
    EXPECT_FALSE(issueIn(Domain::other, 1).isConnectionLoss());
}

TEST(IssueTransferIssue, ReclassificationOfVanishedDestinations)
{
    auto folder = std::filesystem::temp_directory_path() / ("sorvel-issue-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string present = (folder / "file").string();
    const std::string gone = (folder / "missing" / "file").string();

    auto withDestination = [](int e, std::string destination, bool remote = false) {
        auto issue = TransferIssue::posix(e, Stage::writeDestination, "/src", std::move(destination), false, remote);
        issue.operation = TransferIssue::Operation::copy;
        issue.facts["serverName"] = "kept";
        return issue;
    };

    auto unchanged = withDestination(EACCES, present);
    EXPECT_EQ(unchanged.reclassifiedIfLocalDestinationVanished(), unchanged);
    // EROFS on a writable volume stays as it is.
    auto readOnly = withDestination(EROFS, present);
    EXPECT_EQ(readOnly.reclassifiedIfLocalDestinationVanished(), readOnly);

    auto vanished = withDestination(EACCES, gone);
    auto moved = vanished.reclassifiedIfLocalDestinationVanished();
    EXPECT_EQ(moved.domain, Domain::posix);
    EXPECT_EQ(moved.code, ENXIO);
    EXPECT_EQ(moved.message, POSIXText::message(ENXIO));
    EXPECT_TRUE(moved.isFatal);
    EXPECT_EQ(moved.facts.at(IssueFact::originalCode), std::to_string(EACCES));
    EXPECT_EQ(moved.facts.at("serverName"), "kept");
    EXPECT_EQ(moved.id(), vanished.id());
    EXPECT_EQ(moved.date, vanished.date);
    EXPECT_EQ(moved.operation, vanished.operation);

    EXPECT_EQ(withDestination(ENXIO, gone).reclassifiedIfLocalDestinationVanished().facts.count(IssueFact::originalCode),
              0u);
    auto sftp = withDestination(EACCES, gone);
    sftp.domain = Domain::sftp;
    auto sftpMoved = sftp.reclassifiedIfLocalDestinationVanished();
    EXPECT_EQ(sftpMoved.code, ENXIO);
    EXPECT_EQ(sftpMoved.facts.count(IssueFact::originalCode), 0u);

    auto remote = withDestination(EACCES, gone, true);
    EXPECT_EQ(remote.reclassifiedIfLocalDestinationVanished(), remote);
    auto none = TransferIssue::posix(EACCES, Stage::readSource, "/gone/away");
    EXPECT_EQ(none.reclassifiedIfLocalDestinationVanished(), none);
    auto empty = withDestination(EACCES, "");
    EXPECT_EQ(empty.reclassifiedIfLocalDestinationVanished(), empty);
    std::filesystem::remove_all(folder);
}

TEST(IssueTransferIssue, EnumerationsRawValues)
{
    EXPECT_EQ(allStages().size(), 12u);
    EXPECT_EQ(allOperations().size(), 19u);
    for (auto stage : allStages()) {
        EXPECT_EQ(stageFromRaw(rawValue(stage)), stage);
    }
    for (auto operation : allOperations()) {
        EXPECT_EQ(operationFromRaw(rawValue(operation)), operation);
    }
    EXPECT_EQ(rawValue(Stage::delete_), "delete");
    EXPECT_EQ(rawValue(TransferIssue::Operation::export_), "export");
    EXPECT_EQ(stageFromRaw("delete_"), std::nullopt);
    EXPECT_EQ(operationFromRaw("Copy"), std::nullopt);
}

TEST(IssueTransferIssue, GoldenJSON)
{
    using namespace std::chrono;
    TransferIssue issue("/home/me/report.pdf", std::string("/srv/backup/report-\xFF.pdf"), false, true,
                        Stage::writeDestination, Domain::sftp, 3, "Permission denied", false, 1,
                        sys_days{2024y / 5 / 1} + 12h + 30min + 250ms, {{"origin", "server"}, {"remotePath", "/srv/backup"}},
                        TransferIssue::Operation::copy,
                        QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
    auto golden = modeltest::modelFixture("transfer-issue.json");
    EXPECT_EQ(modeltest::canonical(json(issue)), modeltest::canonical(golden));
    EXPECT_EQ(golden.get<TransferIssue>(), issue);

    auto now = TransferIssue::posix(EACCES, Stage::readSource, "/a");
    EXPECT_EQ(json::parse(json(now).dump()).get<TransferIssue>(), now);
    EXPECT_FALSE(json(now).contains("destinationPath"));
    EXPECT_FALSE(json(now).contains("operation"));
}

TEST(IssueTransferIssue, DecodingFailures)
{
    auto golden = modeltest::modelFixture("transfer-issue.json");
    auto withNull = golden;
    withNull["destinationPath"] = nullptr;
    withNull["operation"] = nullptr;
    EXPECT_EQ(withNull.get<TransferIssue>().operation, std::nullopt);

    std::vector<json> broken;
    for (const char* key : {"id", "sourcePath", "sourceIsRemote", "destinationIsRemote", "stage", "domain", "code",
                            "message", "isFatal", "affectedItemCount", "date", "facts"}) {
        auto missing = golden;
        missing.erase(key);
        broken.push_back(missing);
    }
    for (auto [key, value] : std::vector<std::pair<const char*, json>>{{"stage", "sideways"},
                                                                       {"domain", "cocoa2"},
                                                                       {"operation", "fly"},
                                                                       {"code", "3"},
                                                                       {"isFatal", 0},
                                                                       {"date", "yesterday"},
                                                                       {"date", 1714566600},
                                                                       {"id", "nope"},
                                                                       {"facts", {{"a", 1}}},
                                                                       {"affectedItemCount", 1e30}}) {
        auto wrong = golden;
        wrong[key] = value;
        broken.push_back(wrong);
    }
    for (const auto& j : broken) {
        EXPECT_THROW(j.get<TransferIssue>(), DecodingError) << j.dump();
    }
}
