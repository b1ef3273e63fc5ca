// What both ends of the tar pipe agree on, and how its outcomes read: the command text, the path rule,
// the reasons against the pipe and the remote tar error with their log texts, user texts and issue
// identity, and the bounding of standard-error output.
#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/TarPipe/TarPipe.h"

using namespace sorvel;
using namespace sorvel::sftp;

namespace {

Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string repeated(const std::string& character, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += character;
    }
    return out;
}

} // namespace

TEST(TarPipeContract, TheRemoteCommandIsExactlyTheAgreedScript)
{
    EXPECT_EQ(std::string(TarPipe::remoteCommand),
              R"(sh -c 'command -v tar >/dev/null 2>&1 || exit 127; printf "SORVEL-TAR-1\n"; )"
              R"(IFS= read -r d && cd -- "$d" && exec tar -xpof -')");
    EXPECT_EQ(std::string(TarPipe::marker), "SORVEL-TAR-1");
}

TEST(TarPipeContract, OnlyLineFeedsCarriageReturnsAndNulsMakeAPathIneligible)
{
    for (std::string path : {"", "/srv/a b", "/srv/'q\"", "-rf", "/srv/é\\n"}) {
        EXPECT_TRUE(TarPipe::isEligible(path)) << path;
    }
    for (std::string path : {std::string("/a\nb"), std::string("\r"), std::string("/x\0y", 4), std::string("end\n")}) {
        EXPECT_FALSE(TarPipe::isEligible(path));
    }
}

TEST(TarPipeContract, ReasonsDescribeThemselves)
{
    using R = TarUnavailableReason;
    struct Case {
        R reason;
        std::string description;
        std::string cause;
    };
    const std::vector<Case> cases{
        {R::execRefused("no"), "exec request refused: no", "it does not allow running commands"},
        {R::tarMissing(""), "tar not found on the server (exit 127)", "tar is not installed there"},
        {R::tarMissing("sh: tar: not found\nline two"),
         "tar not found on the server (exit 127): sh: tar: not found line two",
         "tar is not installed there: “sh: tar: not found…”"},
        {R::noMarker(2), "no marker within 2.0 s (exec ignored or forced command)",
         "it did not run Sorvel’s command; the account is probably limited to SFTP"},
        {R::endedEarly(std::nullopt, ""), "remote command ended before the marker (exit unknown)",
         "Sorvel’s command stopped at once"},
        {R::endedEarly(std::nullopt, "oops"), "remote command ended before the marker (exit unknown): oops",
         "Sorvel’s command stopped at once: “oops”"},
        {R::endedEarly(3, ""), "remote command ended before the marker (exit 3)",
         "Sorvel’s command stopped at once with exit status 3"},
        {R::endedEarly(3, "bad"), "remote command ended before the marker (exit 3): bad",
         "Sorvel’s command stopped at once with exit status 3: “bad”"},
        {R::channelError("reset"), "exec channel error before the marker: reset", "running Sorvel’s command failed"},
        // What the server sent is shown without its control and bidirectional characters.
        {R::endedEarly(1, "\x1b[31mno\x07 \xE2\x80\xAEgnp.exe"),
         "remote command ended before the marker (exit 1): [31mno gnp.exe",
         "Sorvel’s command stopped at once with exit status 1: “[31mno gnp.exe”"},
        {R::execRefused("\x1b]0;owned\x07"), "exec request refused: ]0;owned", "it does not allow running commands"},
        {R::unexpectedOutput(), "unexpected output instead of the marker", "it answered with unexpected text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reason.description(), c.description);
        EXPECT_EQ(c.reason.cause(), c.cause);
        EXPECT_EQ(TarUnavailable(c.reason).description(), c.description);
    }
    EXPECT_EQ(R::execRefused("no").note(),
              "Fast archive transfer is not available on this server (it does not allow running commands): "
              "Sorvel sent the files one by one.");

    EXPECT_EQ(R::noMarker(2), R::noMarker(2));
    EXPECT_EQ(R::unexpectedOutput(), R::unexpectedOutput());
    EXPECT_NE(R::noMarker(2), R::noMarker(3));
    EXPECT_NE(R::endedEarly(std::nullopt, ""), R::endedEarly(0, ""));
    EXPECT_NE(R::execRefused("a"), R::channelError("a"));
}

TEST(TarPipeContract, RemoteTarErrorTextsAndIdentity)
{
    RemoteTarError statusOnly(2, "");
    EXPECT_EQ(statusOnly.description(), "remote tar failed (exit 2)");
    EXPECT_EQ(statusOnly.errorDescription(), "tar stopped on the server with exit status 2");
    auto identity = statusOnly.issueIdentity();
    EXPECT_EQ(identity.domain, IssueDomain::sorvel);
    EXPECT_EQ(identity.code, 9);
    EXPECT_EQ(identity.message, "tar exit status 2");
    EXPECT_FALSE(identity.path);
    EXPECT_EQ(identity.facts, (std::map<std::string, std::string>{{"exitStatus", "2"}}));

    RemoteTarError none(std::nullopt, "");
    EXPECT_EQ(none.description(), "remote tar failed (exit none)");
    EXPECT_EQ(none.errorDescription(), "tar stopped on the server before the end of the transfer");
    EXPECT_EQ(none.issueIdentity().message, "tar ended without an exit status");
    EXPECT_TRUE(none.issueIdentity().facts.empty());

    RemoteTarError written(std::nullopt, "tar: x: Cannot write: No space left on device\ntar: Exiting");
    EXPECT_EQ(written.description(),
              "remote tar failed (exit none): tar: x: Cannot write: No space left on device tar: Exiting");
    EXPECT_EQ(written.errorDescription(),
              "tar stopped on the server before the end of the transfer: “tar: x: Cannot write: No space left on "
              "device…”");
    EXPECT_EQ(written.issueIdentity().message, written.stderrText());
    EXPECT_EQ(written.issueIdentity().facts, (std::map<std::string, std::string>{{"stderr", written.stderrText()}}));

    RemoteTarError both(2, "tar: bad");
    EXPECT_EQ(both.errorDescription(), "tar stopped on the server with exit status 2: “tar: bad”");
    EXPECT_EQ(both, RemoteTarError(2, "tar: bad"));
    EXPECT_NE(both, RemoteTarError(2, "tar: other"));
}

TEST(TarPipeContract, ErrorOutputIsRepairedTrimmedAndBounded)
{
    EXPECT_EQ(TarPipe::errorOutput(bytes("  \n\t tar: oops \r\n\n")), "tar: oops");
    EXPECT_EQ(TarPipe::errorOutput(bytes(" \n \r\n\t")), "");
    EXPECT_EQ(TarPipe::errorOutput(bytes("bad \xff\xfe byte")), "bad \xEF\xBF\xBD\xEF\xBF\xBD byte");
    EXPECT_EQ(TarPipe::errorOutput(bytes(std::string(5000, 'x'))), std::string(4000, 'x') + "…");
    EXPECT_EQ(TarPipe::errorOutput(bytes(std::string(4000, 'x'))), std::string(4000, 'x'));
    // Characters are what a reader counts: "e" with a combining accent is one.
    EXPECT_EQ(TarPipe::errorOutput(bytes(repeated("e\xCC\x81", 4001))), repeated("e\xCC\x81", 4000) + "…");
}

TEST(TarPipeContract, ExcerptIsTheFirstLineShortened)
{
    struct Case {
        std::string text;
        std::string excerpt;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"one line", "one line"},
        {"\n\nshort", "short…"},
        {"first\r\nsecond", "first…"},
        {"first\xE2\x80\xA8second", "first…"},
        {std::string(250, 'y'), std::string(200, 'y') + "…"},
        {std::string(200, 'y'), std::string(200, 'y')},
        // Control and bidirectional characters are dropped; a line left with nothing is passed over.
        {"\x1b\x07\n\xE2\x80\xAE\ntar:\x1b[2J \xE2\x80\xAE""fdp.exe", "tar:[2J fdp.exe…"},
        {"a\x1b[31m", "a[31m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarPipe::excerpt(c.text), c.excerpt) << c.text;
    }
}

TEST(TarPipeContract, TheMarkerCountsOnlyAsAWholeLine)
{
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases{
        {"SORVEL-TAR-1\n", 13},
        {"banner\nSORVEL-TAR-1\nrest", 20},
        {"SORVEL-TAR-1", std::nullopt},
        {"xSORVEL-TAR-1\n", std::nullopt},
        // The first marker decides: one inside a line is never accepted, whatever follows.
        {"xSORVEL-TAR-1\nSORVEL-TAR-1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, after] : cases) {
        EXPECT_EQ(TarPipe::afterMarkerLine(bytes(output)), after) << output;
    }
}

TEST(TarPipeContract, FailureNoteNamesTheErrorForTheUser)
{
    EXPECT_EQ(TarPipe::failureNote(std::make_exception_ptr(RemoteTarError(2, ""))),
              "Fast archive transfer failed (tar stopped on the server with exit status 2): Sorvel sent the files "
              "one by one.");
    auto sftp = SFTPError(SFTPStatusCode::permissionDenied, "Permission denied", "/srv/x");
    EXPECT_EQ(TarPipe::failureNote(std::make_exception_ptr(sftp)),
              "Fast archive transfer failed (" + sftp.errorDescription() + "): Sorvel sent the files one by one.");
    EXPECT_EQ(TarPipe::failureNote(std::make_exception_ptr(std::runtime_error("plain"))),
              "Fast archive transfer failed (plain): Sorvel sent the files one by one.");
}
