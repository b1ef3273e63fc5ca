// Archives against real peers: our zips must pass unzip -t, GNU tar archives of every compression
// must come out equal under diff -r, and hostile archives must not write outside their staging folder.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Archives/ArchiveError.h"
#include "SorvelCore/Archives/ArchiveService.h"
#include "tests/SorvelCore/ArchiveTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::core::testing;

namespace {

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& line : runPeer("/usr/bin/ls", {"-A", folder}).out) {
        names.insert(line);
    }
    return names;
}

std::set<std::string> zipMembers(const std::string& zip)
{
    std::set<std::string> members;
    for (const auto& line : runPeer("/usr/bin/zipinfo", {"-1", zip}).out) {
        members.insert(line);
    }
    return members;
}

bool noStagingLeft(const std::string& folder)
{
    return std::ranges::none_of(namesIn(folder),
                                [](const std::string& name) { return name.starts_with(".Sorvel-extract-"); });
}

void makeTree(const std::string& root)
{
    makeFolder(root);
    makeFolder(root + "/sub");
    writeFile(root + "/a.txt", "alpha\n");
    writeFile(root + "/sub/b.bin", std::string(70000, 'b'));
    writeFile(root + "/.hidden", "h");
    ASSERT_EQ(::symlink("a.txt", (root + "/link").c_str()), 0);
}

template <typename F> ArchiveError archiveErrorOf(F&& body)
{
    try {
        body();
    } catch (const ArchiveError& error) {
        return error;
    }
    ADD_FAILURE() << "no ArchiveError";
    return ArchiveError::unsupportedFormat("");
}

} // namespace

TEST(ArchiveNames, CanExtractAndBaseName)
{
    for (const char* name : {"a.ZIP", "a.tar.GZ", "a.tlz", "a.tar.lzma", "a.tar.zst", "/x/y/b.tbz2"}) {
        EXPECT_TRUE(ArchiveService::canExtract(name)) << name;
    }
    for (const char* name : {"a.gz", "a.bz2", "a.7z", "a.rar", "zip"}) {
        EXPECT_FALSE(ArchiveService::canExtract(name)) << name;
    }
    const std::pair<const char*, const char*> cases[] = {
        {"Photos.zip", "Photos"},   {"Backup.TAR.GZ", "Backup"}, {"x.tar.lzma", "x"},
        {"notes.tgz", "notes"},     {"data.tbz2", "data"},       {".zip", ".zip"},
        {"archive.rar", "archive"}, {"s.tar.zst", "s"},
    };
    for (const auto& [name, base] : cases) {
        EXPECT_EQ(ArchiveService::baseName(name), base) << name;
    }
}

TEST(ArchiveError, IdentityOfToolFailures)
{
    const auto posix = ArchiveError::toolFailed("tar", 2, "tar: /x/y: Permission denied").issueIdentity();
    EXPECT_EQ(posix.domain, IssueDomain::posix);
    EXPECT_EQ(posix.code, EACCES);
    EXPECT_EQ(posix.path, "/x/y");
    EXPECT_EQ(posix.facts, (std::map<std::string, std::string>{{"exitStatus", "2"},
                                                               {"stderr", "tar: /x/y: Permission denied"}}));

    const auto colon =
        ArchiveError::toolFailed("bsdtar", 1, "bsdtar: /a: b: Permission denied").issueIdentity();
    EXPECT_EQ(colon.path, "/a: b");

    const auto own = ArchiveError::toolFailed("tar", 2, "tar: Error opening archive").issueIdentity();
    EXPECT_EQ(own.domain, IssueDomain::sorvel);
    EXPECT_EQ(own.code, static_cast<std::int64_t>(SorvelIssueCode::archiveToolFailed));
    EXPECT_EQ(own.message, "tar: tar: Error opening archive");

    const auto unsupported = ArchiveError::unsupportedFormat("x.7z");
    EXPECT_EQ(unsupported.issueIdentity().code,
              static_cast<std::int64_t>(SorvelIssueCode::archiveUnsupported));
    EXPECT_EQ(unsupported.errorDescription(), "“x.7z” is not a supported archive.");
    EXPECT_EQ(ArchiveError::toolFailed("bsdtar", 1, "m").errorDescription(), "bsdtar failed (status 1): m");
}

TEST(ArchiveCompress, OneFolderPassesUnzipAndTakesAFreeName)
{
    TempFolder temp;
    makeTree(temp / "Docs");
    makeFolder(temp / "out");
    writeFile(temp / "out/docs.zip", "taken");

    std::vector<double> fractions;
    const auto zip =
        ArchiveService::compress({temp / "Docs"}, temp / "out", [&](double f) { fractions.push_back(f); });
    EXPECT_EQ(zip, temp / "out/Docs 2.zip");
    EXPECT_EQ(runPeer("/usr/bin/unzip", {"-tq", zip}).status, 0);
    EXPECT_EQ(zipMembers(zip), (std::set<std::string>{"Docs/", "Docs/a.txt", "Docs/sub/", "Docs/sub/b.bin",
                                                      "Docs/.hidden", "Docs/link"}));
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::all_of(fractions.begin(), fractions.end() - 1, [](double f) { return f <= 0.99; }));

    // The archive extracts back to the same tree.
    makeFolder(temp / "back");
    EXPECT_EQ(runPeer("/usr/bin/unzip", {"-q", zip, "-d", temp / "back"}).status, 0);
    EXPECT_EQ(runPeer("/usr/bin/diff", {"-r", "--no-dereference", temp / "Docs", temp / "back/Docs"}).status,
              0);
}

TEST(ArchiveCompress, SeveralItemsGoToTheTopLevelWithFreeNames)
{
    TempFolder temp;
    makeFolder(temp / "one");
    makeFolder(temp / "two");
    makeFolder(temp / "out");
    writeFile(temp / "one/a", "1");
    writeFile(temp / "two/A", "2");
    writeFile(temp / "one/-C", "dash");
    writeFile(temp / "two/@list", "at");
    writeFile(temp / "out/Archive.zip", "taken");

    const auto zip = ArchiveService::compress(
        {temp / "one/a", temp / "two/A", temp / "one/-C", temp / "two/@list"}, temp / "out");
    EXPECT_EQ(zip, temp / "out/Archive 2.zip");
    EXPECT_EQ(runPeer("/usr/bin/unzip", {"-tq", zip}).status, 0);
    EXPECT_EQ(zipMembers(zip), (std::set<std::string>{"a", "A 2", "-C", "@list"}));
    EXPECT_EQ(runPeer("/usr/bin/unzip", {"-p", zip, "A 2"}).out, std::vector<std::string>{"2"});
    EXPECT_FALSE(std::ranges::any_of(namesIn("/tmp"),
                                     [](const std::string& n) { return n.starts_with("Sorvel-zip-"); }));

    const auto plain =
        ArchiveService::compress({temp / "one/a", temp / "two", temp / "one/-C"}, temp / "out");
    EXPECT_EQ(zipMembers(plain), (std::set<std::string>{"a", "two/", "two/A", "two/@list", "-C"}));
}

TEST(ArchiveCompress, BadInput)
{
    TempFolder temp;
    try {
        ArchiveService::compress({}, temp.path());
        FAIL() << "no error";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error, SorvelError::unsupported("compress: no items"));
    }
    const auto failure = archiveErrorOf([&] { ArchiveService::compress({temp / "missing"}, temp.path()); });
    const auto* tool = std::get_if<ArchiveError::ToolFailed>(&failure.value());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->tool, "bsdtar");
    EXPECT_NE(tool->status, 0);
    EXPECT_NE(tool->message.find("missing"), std::string::npos) << tool->message;
    EXPECT_FALSE(exists(temp / "missing.zip")) << "a failed compression leaves no archive";
}

TEST(ArchiveExtract, GnuTarInEveryCompressionComesOutEqual)
{
    TempFolder temp;
    makeFolder(temp / "src");
    makeTree(temp / "src/one");
    writeFile(temp / "src/two.txt", "second\n");
    const std::pair<const char*, const char*> kinds[] = {
        {"", "plain.tar"},        {"--gzip", "g.tar.gz"},  {"--bzip2", "b.tbz"},    {"--xz", "x.tar.xz"},
        {"--lzma", "l.tar.lzma"}, {"--zstd", "z.tar.zst"}, {"--gzip", "Mixed.TGZ"},
    };
    for (const auto& [option, name] : kinds) {
        std::vector<std::string> args{"-c", "-f", temp / name, "-C", temp / "src", "one", "two.txt"};
        if (*option) {
            args.insert(args.begin(), option);
        }
        ASSERT_EQ(runPeer("/usr/bin/tar", args).status, 0) << name;
        makeFolder(temp / (std::string("dest-") + name));
        const auto placed = ArchiveService::extract(temp / name, temp / (std::string("dest-") + name));
        EXPECT_EQ(placed, temp / (std::string("dest-") + name) + "/" + ArchiveService::baseName(name))
            << name;
        EXPECT_EQ(runPeer("/usr/bin/diff", {"-r", "--no-dereference", temp / "src", placed}).status, 0)
            << name;
        EXPECT_TRUE(noStagingLeft(temp / (std::string("dest-") + name))) << name;
    }
}

TEST(ArchiveExtract, SingleEntryTakesAFreeNameAndMacMetadataIsDropped)
{
    TempFolder temp;
    makeFolder(temp / "src");
    makeFolder(temp / "src/Project");
    writeFile(temp / "src/Project/main.c", "int main;\n");
    makeFolder(temp / "src/__MACOSX");
    writeFile(temp / "src/__MACOSX/._Project", "junk");
    ASSERT_EQ(runPeer("/usr/bin/bsdtar", {"-c", "--format", "zip", "-f", temp / "p.zip", "-C", temp / "src",
                                          "Project", "__MACOSX"})
                  .status,
              0);
    makeFolder(temp / "dest");
    makeFolder(temp / "dest/project");

    const auto placed = ArchiveService::extract(temp / "p.zip", temp / "dest");
    EXPECT_EQ(placed, temp / "dest/Project 2");
    EXPECT_TRUE(exists(temp / "dest/Project 2/main.c"));
    EXPECT_EQ(namesIn(temp / "dest"), (std::set<std::string>{"project", "Project 2"}));
}

TEST(ArchiveExtract, SeveralEntriesAndEmptyArchivesMakeAFolder)
{
    TempFolder temp;
    makeFolder(temp / "src");
    writeFile(temp / "src/a.log", "a");
    writeFile(temp / "src/b.log", "b");
    ASSERT_EQ(
        runPeer("/usr/bin/tar", {"-czf", temp / "logs.tar.gz", "-C", temp / "src", "a.log", "b.log"}).status,
        0);
    ASSERT_EQ(runPeer("/usr/bin/tar", {"-cf", temp / "empty.tar", "--files-from", "/dev/null"}).status, 0);
    makeFolder(temp / "dest");

    EXPECT_EQ(ArchiveService::extract(temp / "logs.tar.gz", temp / "dest"), temp / "dest/logs");
    EXPECT_EQ(namesIn(temp / "dest/logs"), (std::set<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(ArchiveService::extract(temp / "empty.tar", temp / "dest"), temp / "dest/empty");
    EXPECT_TRUE(namesIn(temp / "dest/empty").empty());
    EXPECT_EQ(namesIn(temp / "dest"), (std::set<std::string>{"logs", "empty"}));
}

TEST(ArchiveExtract, FailuresLeaveNothingBehind)
{
    TempFolder temp;
    makeFolder(temp / "dest");
    writeFile(temp / "broken.zip", "PK\x03\x04 this is not a zip archive at all");
    const auto corrupt = archiveErrorOf([&] { ArchiveService::extract(temp / "broken.zip", temp / "dest"); });
    const auto* tool = std::get_if<ArchiveError::ToolFailed>(&corrupt.value());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->tool, "bsdtar");
    EXPECT_NE(tool->status, 0);
    EXPECT_FALSE(tool->message.empty());

    writeFile(temp / "data.7z", "x");
    EXPECT_EQ(archiveErrorOf([&] { ArchiveService::extract(temp / "data.7z", temp / "dest"); }),
              ArchiveError::unsupportedFormat("data.7z"));

    writeFile(temp / "fake.tar.gz", "not gzip either");
    const auto fake = archiveErrorOf([&] { ArchiveService::extract(temp / "fake.tar.gz", temp / "dest"); });
    EXPECT_TRUE(std::holds_alternative<ArchiveError::ToolFailed>(fake.value()));
    EXPECT_TRUE(namesIn(temp / "dest").empty());
}

// Archives made to write outside the folder they are extracted into. Every one is refused, nothing
// lands outside, and the staging folder is gone afterwards.
TEST(ArchiveExtract, HostileArchivesAreRefused)
{
    TempFolder temp;
    makeFolder(temp / "outside");
    const std::string script = std::string(SORVEL_FIXTURES_DIR) + "/archives/make_hostile.py";
    const std::pair<const char*, const char*> kinds[] = {
        {"absolute", "abs.tar"},      {"dotdot", "dotdot.tar"},     {"symlink-escape", "escape.tar"},
        {"symlink-dir", "updir.tar"}, {"zip-dotdot", "dotdot.zip"},
    };
    for (const auto& [kind, name] : kinds) {
        ASSERT_EQ(runPeer("/usr/bin/python3", {script, kind, temp / name, temp / "outside"}).status, 0)
            << kind;
        const auto dest = temp / (std::string("dest-") + kind);
        makeFolder(dest);
        const auto error = archiveErrorOf([&] { ArchiveService::extract(temp / name, dest); });
        EXPECT_TRUE(std::holds_alternative<ArchiveError::UnsafeMember>(error.value()))
            << kind << ": " << error.what();
        EXPECT_TRUE(namesIn(dest).empty()) << kind;
    }
    EXPECT_TRUE(namesIn(temp / "outside").empty());
    EXPECT_EQ(namesIn(temp.path()).count("dotdot.txt"), 0u);
}

// An archive that is a pipe nobody writes to keeps the tool waiting until the task is cancelled.
TEST(ArchiveExtract, CancellingEndsTheToolAndLeavesNothing)
{
    TempFolder temp;
    ASSERT_EQ(::mkfifo((temp / "stuck.tar").c_str(), 0600), 0);
    makeFolder(temp / "dest");
    auto task = spawn([&] { ArchiveService::extract(temp / "stuck.tar", temp / "dest"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    task.cancel();
    try {
        task.get();
        FAIL() << "the extraction ended without the cancellation";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error, SorvelError::cancelled());
    }
    EXPECT_TRUE(namesIn(temp / "dest").empty());
}

// A link may reach outside through another link of the same archive: "x" points at its own folder,
// so "y" -> "x/../.." climbs one level more than its text shows and ends above the staging folder.
TEST(ArchiveExtract, LinksThatEscapeThroughOtherLinksAreRefused)
{
    TempFolder temp;
    makeFolder(temp / "src");
    makeFolder(temp / "src/top");
    writeFile(temp / "src/top/a.txt", "a");
    ASSERT_EQ(::symlink(".", (temp / "src/top/x").c_str()), 0);
    ASSERT_EQ(::symlink("x/../..", (temp / "src/top/y").c_str()), 0);
    ASSERT_EQ(runPeer("/usr/bin/tar", {"-cf", temp / "chain.tar", "-C", temp / "src", "top"}).status, 0);
    makeFolder(temp / "dest");

    const auto error = archiveErrorOf([&] { ArchiveService::extract(temp / "chain.tar", temp / "dest"); });
    const auto* unsafe = std::get_if<ArchiveError::UnsafeMember>(&error.value());
    ASSERT_NE(unsafe, nullptr) << error.what();
    EXPECT_EQ(unsafe->member, "top/y");
    EXPECT_TRUE(namesIn(temp / "dest").empty());
}

// Links that stay inside, also through other links and links to links, are extracted as they are.
TEST(ArchiveExtract, LinksThatStayInsideThroughOtherLinksAreKept)
{
    TempFolder temp;
    makeFolder(temp / "src");
    makeFolder(temp / "src/top");
    makeFolder(temp / "src/top/deep");
    makeFolder(temp / "src/top/deep/er");
    writeFile(temp / "src/top/a.txt", "a");
    ASSERT_EQ(::symlink("deep/er", (temp / "src/top/x").c_str()), 0);
    ASSERT_EQ(::symlink("x/../../a.txt", (temp / "src/top/y").c_str()), 0);
    ASSERT_EQ(::symlink("y", (temp / "src/top/z").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (temp / "src/top/loop").c_str()), 0);
    ASSERT_EQ(runPeer("/usr/bin/tar", {"-cf", temp / "inside.tar", "-C", temp / "src", "top"}).status, 0);
    makeFolder(temp / "dest");

    EXPECT_EQ(ArchiveService::extract(temp / "inside.tar", temp / "dest"), temp / "dest/top");
    EXPECT_EQ(
        runPeer("/usr/bin/diff", {"-r", "--no-dereference", temp / "src/top", temp / "dest/top"}).status, 0);
}
