// The core module's small utilities: error mapping, name lookups, free names and log paths.
#include <cerrno>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelCore/Util/POSIX.h"
#include "SorvelCore/Util/SorvelErrors.h"

using namespace sorvel;
using namespace sorvel::core;

TEST(SorvelErrors, PosixMapping)
{
    EXPECT_EQ(SorvelErrors::posix(ENOENT, "/a"), SorvelError::notFound("/a"));
    EXPECT_EQ(SorvelErrors::posix(EACCES, "/a"), SorvelError::permissionDenied("/a"));
    EXPECT_EQ(SorvelErrors::posix(EEXIST, "/a/b/c.txt"), SorvelError::alreadyExists("c.txt"));
    EXPECT_EQ(SorvelErrors::posix(ENOTDIR, "/a"), SorvelError::notADirectory("/a"));
    EXPECT_EQ(SorvelErrors::posix(EINVAL, ""), SorvelError::invalidName(""));
    EXPECT_EQ(SorvelErrors::posix(EINVAL, "/a").kind(), SorvelError::Kind::system);
    EXPECT_EQ(SorvelErrors::posix(EROFS, "/a"), SorvelError::readOnlyVolume("/a"));
    EXPECT_EQ(SorvelErrors::posix(ECANCELED, "/a"), SorvelError::cancelled());
    EXPECT_EQ(SorvelErrors::posix(ENOSPC, "/a"), SorvelError::system(ErrorIdentity::posix(ENOSPC, "/a")));
}

TEST(SorvelErrors, WrapKeepsOrMapsEveryError)
{
    auto wrap = [](auto error, const std::string& path) {
        return SorvelErrors::wrap(std::make_exception_ptr(error), path);
    };
    EXPECT_EQ(wrap(SorvelError::notFound("/orig"), "/other"), SorvelError::notFound("/orig"));
    EXPECT_EQ(wrap(CancellationError(), "/x"), SorvelError::cancelled());
    EXPECT_EQ(wrap(std::system_error(EACCES, std::generic_category()), "/x"), SorvelError::permissionDenied("/x"));
    EXPECT_EQ(wrap(PlatformError(PlatformError::gioDomain, PlatformError::gioExists, "exists"), "/x/y"),
              SorvelError::alreadyExists("y"));
    EXPECT_EQ(wrap(PlatformError(PlatformError::gioDomain, PlatformError::gioNotSupported, "no"), "/x"),
              SorvelError::unsupported("/x"));

    auto other = wrap(PlatformError("my-domain", 7, "strange"), "/x");
    ASSERT_EQ(other.kind(), SorvelError::Kind::system);
    EXPECT_EQ(other.systemIdentity()->domain, IssueDomain::other);
    EXPECT_EQ(other.systemIdentity()->facts.at(IssueFact::nsErrorDomain), "my-domain");
    EXPECT_EQ(other.systemIdentity()->path, "/x");

    struct Described : std::exception, IssueDescribing {
        ErrorIdentity issueIdentity() const override { return {IssueDomain::sftp, 4, "Failure", "/srv", {}}; }
    };
    auto described = wrap(Described(), "/elsewhere");
    EXPECT_EQ(described.systemIdentity()->path, "/srv");
}

TEST(OperationFailure, CountsAsCancellationExactlyWhenItsCauseDoes)
{
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(OperationFailure(std::make_exception_ptr(CancellationError()), nullptr))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(
        OperationFailure(std::make_exception_ptr(std::system_error(EACCES, std::generic_category())), nullptr))));
    OperationFailure failure(std::make_exception_ptr(SorvelError::notFound("/a")), nullptr);
    EXPECT_EQ(failure.issueIdentity(), SorvelError::notFound("/a").issueIdentity());
}

TEST(NameUtil, Unique)
{
    EXPECT_EQ(NameUtil::unique("Report.pdf", {"report.pdf", "Report 2.pdf"}, true), "Report 3.pdf");
    EXPECT_EQ(NameUtil::unique("Report.pdf", {"report.pdf"}, false), "Report.pdf");
    EXPECT_EQ(NameUtil::unique("a", {}, true), "a");
    EXPECT_EQ(NameUtil::unique("a", {"a", "a 2"}, false), "a 3");
    // Bytes that are not UTF-8 compare as bytes, also when letter case is ignored around them.
    EXPECT_EQ(NameUtil::unique("caf\xE9.txt", {"caf\xE8.txt"}, true), "caf\xE9.txt");
    EXPECT_EQ(NameUtil::unique("CAF\xE9.txt", {"caf\xE9.TXT"}, true), "CAF\xE9 2.txt");
    EXPECT_EQ(NameUtil::unique("\xFF\xC3\x89t\xC3\xA9", {"\xFF\xC3\xA9t\xC3\xA9"}, true), "\xFF\xC3\x89t\xC3\xA9 2");
}

TEST(POSIXNames, UsersGroupsAndArrays)
{
    EXPECT_EQ(POSIX::userName(0), "root");
    EXPECT_EQ(POSIX::userName(3999999999u), "3999999999");
    EXPECT_EQ(POSIX::userName(3999999999u), "3999999999"); // from the cache
    EXPECT_EQ(POSIX::groupName(3999999998u), "3999999998");
    EXPECT_TRUE(POSIX::currentGroups().contains(getegid()));
    EXPECT_EQ(POSIX::string({'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(POSIX::string({0, 'a'}), "");
    EXPECT_EQ(POSIX::string({'x', static_cast<std::int8_t>(0xff)}), "x\uFFFD");
    EXPECT_EQ(POSIX::code(": " + POSIXText::message(ENOENT)), ENOENT);
}

TEST(LogPaths, LimitAndSuffix)
{
    EXPECT_EQ(logPaths({"a", "b", "c"}, 2), "a, b \u2026(+1)");
    std::vector<std::string> twenty(20, "p");
    EXPECT_EQ(logPaths(twenty, 20).find("\u2026"), std::string::npos);
    std::vector<std::string> many(25, "p");
    EXPECT_NE(logPaths(many, 20).find(" \u2026(+5)"), std::string::npos);
}
