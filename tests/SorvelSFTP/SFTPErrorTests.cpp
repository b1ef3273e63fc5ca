// The SFTP errors: their log and user texts, their issue identities and their mapping to the shared
// error, with the transfer errors the mapping looks through.
#include <gtest/gtest.h>

#include <cerrno>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"

using namespace sorvel;
using namespace sorvel::sftp;

namespace {

using Origin = SFTPError::Origin;

// Sends an exception through sorvelError() and returns the result by value, so tests can compare
// it with ==. Only SorvelError is caught here; if the mapping hands back some other type, it
// escapes and fails the test. The pass-through cases below therefore compare exception pointers
// instead.
SorvelError mappedError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(sorvelError(error));
    } catch (const SorvelError& e) {
        return e;
    }
}

} // namespace

TEST(SFTPErrors, UserTextsFollowTheCodeOriginAndPath)
{
    // The inner braces of a row are constructor arguments in the order code, message, path,
    // already-exists flag, origin; those left out take their defaults.
    struct Case {
        SFTPError error;
        std::string text;
    };
    // The flag outweighs the code: code 2 reads as a missing item without it and as an existing
    // one with it. A lost connection drops its message, so "x" appears nowhere. In the last row
    // the lone byte E9 is not valid UTF-8 and comes out as EF BF BD, the replacement character, so
    // the text can still be shown.
    for (const auto& c : std::vector<Case>{
             {{SFTPStatusCode(2), "gone", "/a/b"}, "No such file or folder: /a/b"},
             {{SFTPStatusCode(2), "", "/a/b", true}, "An item already exists at \u201C/a/b\u201D."},
             {{SFTPStatusCode(1), "", "/f"}, "Unexpected end of file: /f"},
             {{SFTPStatusCode(3), "Permission denied", "/x"}, "Permission denied on the server: /x"},
             {{SFTPStatusCode(4), "", "/x"}, "SFTP error on \u201C/x\u201D: SSH_FX_FAILURE"},
             {{SFTPStatusCode(4), "quota"}, "SFTP error: quota"},
             {SFTPError::badMessage("unexpected response handle"), "Malformed SFTP message: unexpected response handle"},
             {{SFTPStatusCode(5), "bad", std::nullopt, false, Origin::server}, "SFTP error: bad"},
             {{SFTPStatusCode(6), "x"}, "The SFTP connection was lost."},
             {SFTPError::connectionLost("channel closed by peer"), "The SFTP connection was lost."},
             {{SFTPStatusCode(8), ""}, "The server does not support this operation."},
             {{SFTPStatusCode(40), ""}, "SFTP error: SSH_FX_40"},
             {{SFTPStatusCode(0), "odd"}, "SFTP error: odd"},
             {{SFTPStatusCode(2), "", std::string("/caf\xE9")}, "No such file or folder: /caf\xEF\xBF\xBD"},
         }) {
        EXPECT_EQ(c.error.errorDescription(), c.text) << c.error.description();
    }
}

TEST(SFTPErrors, LogTextsNameCodeMessagePathAndClientOrigin)
{
    // The log text is the symbolic code, then the message, then the path in parentheses. Parts
    // that are empty are left out with their spaces, and "[client]" marks errors raised on this
    // side.
    EXPECT_EQ(SFTPError(SFTPStatusCode(3), "Permission denied", "/tmp/x").description(),
              "SSH_FX_PERMISSION_DENIED Permission denied (/tmp/x)");
    EXPECT_EQ(SFTPError::connectionLost("SFTP session closed").description(),
              "SSH_FX_CONNECTION_LOST SFTP session closed [client]");
    EXPECT_EQ(SFTPError(SFTPStatusCode(4), "").description(), "SSH_FX_FAILURE");
    // Code that catches a plain std::exception gets the same text as the log.
    EXPECT_STREQ(SFTPError(SFTPStatusCode(4), "").what(), "SSH_FX_FAILURE");
}

TEST(SFTPErrors, IssueIdentitiesCarryDomainCodeAndOrigin)
{
    // With no server message the identity falls back to the symbolic code name, so its message is
    // not empty.
    auto identity = SFTPError(SFTPStatusCode(2), "", "/a/b").issueIdentity();
    EXPECT_EQ(identity.domain, IssueDomain::sftp);
    EXPECT_EQ(identity.code, 2);
    EXPECT_EQ(identity.message, "SSH_FX_NO_SUCH_FILE");
    EXPECT_EQ(identity.path, "/a/b");
    // Comparing the whole map also proves that no "alreadyExists" key is present when the flag is
    // unset.
    EXPECT_EQ(identity.facts, (std::map<std::string, std::string>{{"origin", "server"}}));

    // Here the server did send a message, so "Failure" is kept instead of the code name, and the
    // flag becomes a fact with the value "1".
    auto exists = SFTPError(SFTPStatusCode(4), "Failure", "/a/b", true).issueIdentity();
    EXPECT_EQ(exists.message, "Failure");
    EXPECT_EQ(exists.facts, (std::map<std::string, std::string>{{"origin", "server"}, {"alreadyExists", "1"}}));

    // A codec error shares the SFTP domain and reports code 5. It differs from a server's own code
    // 5 by the origin "client", and it has no path.
    auto codec = SFTPCodecError::packetTooLarge(9'000'000).issueIdentity();
    EXPECT_EQ(codec.domain, IssueDomain::sftp);
    EXPECT_EQ(codec.code, 5);
    EXPECT_EQ(codec.message, "packet too large (9000000 bytes)");
    EXPECT_FALSE(codec.path);
    EXPECT_EQ(codec.facts, (std::map<std::string, std::string>{{"origin", "client"}}));
    // The issue classifier takes the identity unchanged.
    EXPECT_EQ(TransferIssue::identity(SFTPError::connectionLost("x")).facts.at("origin"), "client");
}

TEST(SFTPErrors, CodecErrorsDescribeThemselves)
{
    EXPECT_EQ(SFTPCodecError::unknownPacketType(99).description(), "unknown packet type 99");
    EXPECT_EQ(SFTPCodecError::packetTooLarge(9'000'000).description(), "packet too large (9000000 bytes)");
    EXPECT_EQ(SFTPCodecError::packetTooLarge(9'000'000).errorDescription(),
              "Malformed SFTP message: packet too large (9000000 bytes)");
    EXPECT_EQ(SFTPCodecError::invalid("empty packet").description(), "invalid packet: empty packet");
    EXPECT_EQ(SFTPCodecError::truncated().description(), "truncated packet");
    // Equality covers the kind and its payload: two truncated errors are equal, while two unknown
    // packet types with different numbers are not.
    EXPECT_EQ(SFTPCodecError::truncated(), SFTPCodecError::truncated());
    EXPECT_FALSE(SFTPCodecError::unknownPacketType(1) == SFTPCodecError::unknownPacketType(2));
}

TEST(SFTPErrors, TheSharedErrorOfEachSFTPFailure)
{
    struct Case {
        SFTPError error;
        SorvelError shared;
    };
    // Built ahead of the table because its row needs the error and, for the expected value, the
    // identity of that same error.
    SFTPError system(SFTPStatusCode(7), "lost");
    // A missing item is named by its full path, an existing one by its last component: "/a/b"
    // gives "b". Without a path both the exists and the permission errors carry an empty string.
    // For code 8 the message comes first and the path only stands in for an empty one. Codes 6 and
    // 7 have no kind of their own and keep their identity inside a system error.
    for (const auto& c : std::vector<Case>{
             {{SFTPStatusCode(2), "", "/a/b"}, SorvelError::notFound("/a/b")},
             {{SFTPStatusCode(2), "", "/a/b", true}, SorvelError::alreadyExists("b")},
             {{SFTPStatusCode(4), "", std::nullopt, true}, SorvelError::alreadyExists("")},
             {{SFTPStatusCode(3), "", "/p"}, SorvelError::permissionDenied("/p")},
             {{SFTPStatusCode(3), ""}, SorvelError::permissionDenied("")},
             {{SFTPStatusCode(8), ""}, SorvelError::unsupported("")},
             {{SFTPStatusCode(8), "", "/h"}, SorvelError::unsupported("/h")},
             {{SFTPStatusCode(8), "copy-data", "/h"}, SorvelError::unsupported("copy-data")},
             {system, SorvelError::system(system.issueIdentity())},
             {{SFTPStatusCode(6), ""}, SorvelError::system(SFTPError(SFTPStatusCode(6), "").issueIdentity())},
         }) {
        // Both routes must agree: the error's own method and the mapping from an exception
        // pointer.
        EXPECT_EQ(c.error.sorvelError(), c.shared) << c.error.description();
        EXPECT_EQ(mappedError(std::make_exception_ptr(c.error)), c.shared);
    }
}

TEST(SFTPErrors, TheMappingLooksThroughStagedAndLocalErrors)
{
    auto staged = std::make_exception_ptr(StagedError(
        TransferIssue::Stage::writeDestination, std::make_exception_ptr(SFTPError(SFTPStatusCode(3), "", "/d"))));
    EXPECT_EQ(mappedError(staged), SorvelError::permissionDenied("/d"));

    // Two layers of staging around a local error: the mapping has to keep unwrapping until it
    // reaches EEXIST, then names the item "z".
    auto nested = std::make_exception_ptr(StagedError(
        TransferIssue::Stage::remote,
        std::make_exception_ptr(StagedError(TransferIssue::Stage::rename,
                                            std::make_exception_ptr(LocalFileError(EEXIST, "/x/y/z"))))));
    EXPECT_EQ(mappedError(nested), SorvelError::alreadyExists("z"));

    auto codec = std::make_exception_ptr(SFTPCodecError::truncated());
    EXPECT_EQ(mappedError(codec), SorvelError::system(SFTPCodecError::truncated().issueIdentity()));

    // Exception pointers are equal only when they refer to the same exception object, so this
    // checks that the original comes back and not a copy.
    auto shared = std::make_exception_ptr(SorvelError::io("disk"));
    EXPECT_EQ(sorvelError(shared), shared);

    // Cancellation must keep its type, or callers could no longer tell it from a failure.
    auto cancelled = std::make_exception_ptr(CancellationError());
    EXPECT_EQ(sorvelError(cancelled), cancelled);
    auto other = std::make_exception_ptr(std::runtime_error("other"));
    EXPECT_EQ(sorvelError(other), other);
    // A cancellation inside a staged error is still one.
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(StagedError(TransferIssue::Stage::remote, cancelled))));
}

TEST(SFTPErrors, LocalFileErrorsMapTheirErrno)
{
    struct Case {
        int code;
        SorvelError shared;
    };
    // ENOSPC stands for the errno values without a shared kind; they become a system error around
    // the POSIX identity.
    for (const auto& c : std::vector<Case>{
             {ENOENT, SorvelError::notFound("/x/y/z")},
             {EACCES, SorvelError::permissionDenied("/x/y/z")},
             {EEXIST, SorvelError::alreadyExists("z")},
             {EROFS, SorvelError::readOnlyVolume("/x/y/z")},
             {ENOSPC, SorvelError::system(ErrorIdentity::posix(ENOSPC, "/x/y/z"))},
         }) {
        LocalFileError error(c.code, "/x/y/z");
        EXPECT_EQ(error.sorvelError(), c.shared);
        // The identity is the POSIX one for every row, whichever shared error the errno maps to.
        EXPECT_EQ(error.issueIdentity(), ErrorIdentity::posix(c.code, "/x/y/z"));
    }
    // The expected text is built from POSIXText and the errno constant, so it does not depend on
    // the platform's wording or numbering.
    EXPECT_EQ(LocalFileError(ENOENT, "/tmp/a").description(),
              "/tmp/a: " + POSIXText::message(ENOENT) + " (errno " + std::to_string(ENOENT) + ")");
    // A staged error adds nothing to what(); it shows the text of the error it wraps.
    EXPECT_STREQ(StagedError(TransferIssue::Stage::remote, std::make_exception_ptr(LocalFileError(ENOENT, "/tmp/a"))).what(),
                 LocalFileError(ENOENT, "/tmp/a").what());
}
