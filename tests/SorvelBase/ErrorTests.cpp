// Error identities and their JSON form, the program's own error cases, and the file-name rules.
#include <cerrno>
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Errors/SorvelError.h"

using namespace sorvel;
using nlohmann::json;

TEST(ErrorIdentity, FactoriesAndEquality)
{
    auto p = ErrorIdentity::posix(ENOENT, "/x");
    EXPECT_EQ(p.domain, IssueDomain::posix);
    EXPECT_EQ(p.code, ENOENT);
    EXPECT_EQ(p.message, POSIXText::message(ENOENT));
    EXPECT_EQ(p.path, "/x");
    EXPECT_TRUE(p.facts.empty());

    auto s = ErrorIdentity::sorvel(SorvelIssueCode::serverMessage, "m", "/p", {{"a", "1"}});
    EXPECT_EQ(s.domain, IssueDomain::sorvel);
    EXPECT_EQ(s.code, 14);

    ErrorIdentity a = s, b = s;
    a.facts = {{"x", "1"}, {"y", "2"}};
    b.facts.clear();
    b.facts.emplace("y", "2");
    b.facts.emplace("x", "1");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ErrorIdentity>{}(a), std::hash<ErrorIdentity>{}(b));
}

TEST(ErrorIdentity, JsonRoundTripAndDecodingFailures)
{
    ErrorIdentity noPath{IssueDomain::sftp, 4, "Failure", std::nullopt, {{"origin", "client"}}};
    json j = noPath;
    EXPECT_FALSE(j.contains("path"));
    EXPECT_EQ(j.get<ErrorIdentity>(), noPath);

    ErrorIdentity withPath = noPath;
    withPath.path = "/srv";
    EXPECT_EQ(json(withPath).get<ErrorIdentity>(), withPath);
    EXPECT_EQ(json::parse(R"({"domain":"ssh","code":1,"message":"m","path":null,"facts":{}})")
                  .get<ErrorIdentity>()
                  .path,
              std::nullopt);

    const char* bad[] = {
        R"({"domain":"posix","code":2,"message":"m"})",                         // no facts
        R"({"code":2,"message":"m","facts":{}})",                               // no domain
        R"({"domain":"posix","code":"2","message":"m","facts":{}})",            // code of the wrong type
        R"({"domain":"unknown","code":2,"message":"m","facts":{}})",            // unknown domain
        R"({"domain":"posix","code":2,"message":"m","facts":{"a":1}})",         // fact not a string
        R"({"domain":"posix","code":2,"message":"m","path":3,"facts":{}})",     // path not a string
        R"([1,2])",
    };
    for (const char* text : bad) {
        EXPECT_THROW(json::parse(text).get<ErrorIdentity>(), DecodingError) << text;
    }
}

TEST(ErrorIdentity, CodesBeyondSixtyFourBitsAreRefusedNotWrapped)
{
    EXPECT_EQ(json::parse(R"({"domain":"posix","code":9223372036854775807,"message":"m","facts":{}})")
                  .get<ErrorIdentity>()
                  .code,
              INT64_MAX);
    EXPECT_EQ(json::parse(R"({"domain":"posix","code":-9223372036854775808,"message":"m","facts":{}})")
                  .get<ErrorIdentity>()
                  .code,
              INT64_MIN);
    for (const char* text : {R"({"domain":"posix","code":9223372036854775808,"message":"m","facts":{}})",
                             R"({"domain":"posix","code":18446744073709551615,"message":"m","facts":{}})"}) {
        EXPECT_THROW(json::parse(text).get<ErrorIdentity>(), DecodingError) << text;
    }
}

TEST(ErrorIdentity, IssueCodesFromRawValues)
{
    EXPECT_EQ(sorvelIssueCodeFromRaw(14), SorvelIssueCode::serverMessage);
    EXPECT_EQ(sorvelIssueCodeFromRaw(15), SorvelIssueCode::originalChanged);
    EXPECT_EQ(sorvelIssueCodeFromRaw(16), std::nullopt);
    EXPECT_EQ(sorvelIssueCodeFromRaw(-1), std::nullopt);
    EXPECT_EQ(sshIssueCodeFromRaw(0), std::nullopt);
    EXPECT_EQ(sshIssueCodeFromRaw(18), std::nullopt);
    EXPECT_EQ(sshIssueCodeFromRaw(17), SSHIssueCode::cancelledByUser);
    EXPECT_EQ(caseName(SSHIssueCode::cancelledByUser), "cancelledByUser");
    EXPECT_EQ(caseName(SorvelIssueCode::destinationInsideSource), "destinationInsideSource");
    EXPECT_EQ(allSorvelIssueCodes().size(), 16u);
    EXPECT_EQ(allSSHIssueCodes().size(), 17u);
    EXPECT_EQ(issueDomainFromRaw("osStatus"), IssueDomain::osStatus);
    EXPECT_EQ(issueDomainFromRaw("POSIX"), std::nullopt);
}

TEST(POSIXText, MessagesNamesAndHomes)
{
    EXPECT_EQ(POSIXText::name(ENOSPC), "ENOSPC");
    EXPECT_EQ(POSIXText::name(ECANCELED), "ECANCELED");
    EXPECT_FALSE(POSIXText::message(ENOENT).empty());
    EXPECT_NE(POSIXText::message(99999).find("Unknown error"), std::string::npos);
    EXPECT_TRUE(POSIXText::homeDirectory(0).has_value());
    EXPECT_EQ(POSIXText::homeDirectory(4000000000u), std::nullopt);
}

TEST(SorvelError, MessagesPathsAndIdentities)
{
    struct Case {
        SorvelError error;
        IssueDomain domain;
        std::int64_t code;
        std::string message;
        std::optional<std::string> path;
    };
    const std::string eacces = POSIXText::message(EACCES);
    const Case cases[] = {
        {SorvelError::notFound("/a"), IssueDomain::posix, ENOENT, "Item not found: /a", "/a"},
        {SorvelError::alreadyExists("b"), IssueDomain::posix, EEXIST, "An item named \u201Cb\u201D already exists.",
         std::nullopt},
        {SorvelError::permissionDenied("/p"), IssueDomain::posix, EACCES, "Permission denied: /p", "/p"},
        {SorvelError::notADirectory("/f"), IssueDomain::posix, ENOTDIR, "Not a folder: /f", "/f"},
        {SorvelError::readOnlyVolume("/r"), IssueDomain::posix, EROFS, "The volume is read-only: /r", "/r"},
        {SorvelError::unsupported("x"), IssueDomain::posix, ENOTSUP, "Unsupported operation: x", std::nullopt},
        {SorvelError::remote("quota"), IssueDomain::sorvel, 14, "quota", std::nullopt},
        {SorvelError::io("/x/y: " + eacces), IssueDomain::posix, EACCES, eacces, "/x/y"},
        {SorvelError::io("disk on fire"), IssueDomain::sorvel, 13, "disk on fire", std::nullopt},
        {SorvelError::invalidName("a/b"), IssueDomain::posix, EINVAL, "Invalid name: \u201Ca/b\u201D", std::nullopt},
        {SorvelError::cancelled(), IssueDomain::posix, ECANCELED, "Cancelled.", std::nullopt},
    };
    for (const auto& c : cases) {
        auto id = c.error.issueIdentity();
        EXPECT_EQ(id.domain, c.domain) << c.error.errorDescription();
        EXPECT_EQ(id.code, c.code) << c.error.errorDescription();
        EXPECT_EQ(id.message, c.message) << c.error.errorDescription();
        EXPECT_EQ(id.path, c.path) << c.error.errorDescription();
        EXPECT_EQ(c.error.path(), c.path) << c.error.errorDescription();
        EXPECT_FALSE(c.error.errorDescription().empty());
    }
    EXPECT_EQ(SorvelError::remote("quota").errorDescription(), "Server error: quota");

    ErrorIdentity bare{IssueDomain::sftp, 3, "Permission denied", std::nullopt, {}};
    EXPECT_EQ(SorvelError::system(bare).errorDescription(), "Permission denied");
    bare.path = "/srv/x";
    EXPECT_EQ(SorvelError::system(bare).errorDescription(), "Permission denied: /srv/x");
    EXPECT_EQ(SorvelError::system(bare).issueIdentity(), bare);
}

TEST(SorvelError, ErrnoInMessage)
{
    EXPECT_EQ(SorvelError::errnoInMessage(POSIXText::message(ENOENT)), ENOENT);
    EXPECT_EQ(SorvelError::errnoInMessage("/a: " + POSIXText::message(ENOENT)), ENOENT);
    EXPECT_EQ(SorvelError::errnoInMessage("x " + POSIXText::message(ENOENT) + " y"), std::nullopt);
    EXPECT_EQ(SorvelError::errnoInMessage(""), std::nullopt);
}

TEST(IsCancellation, RecognisesEveryFormOfCancel)
{
    struct SSHLike : std::exception, IssueDescribing {
        IssueDomain domain;
        std::int64_t code;
        SSHLike(IssueDomain d, std::int64_t c) : domain(d), code(c) {}
        ErrorIdentity issueIdentity() const override { return {domain, code, "x", std::nullopt, {}}; }
    };
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(SorvelError::cancelled())));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(SSHLike(IssueDomain::ssh, 17))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(SSHLike(IssueDomain::sftp, 17))));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(std::system_error(ECANCELED, std::generic_category()))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::system_error(EACCES, std::generic_category()))));
    EXPECT_TRUE(isCancellation(
        std::make_exception_ptr(PlatformError(PlatformError::gioDomain, PlatformError::gioCancelled, "x"))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(SorvelError::notFound("/a"))));
    EXPECT_FALSE(isCancellation(std::exception_ptr()));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
}
