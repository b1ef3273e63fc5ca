// Archives against real peers: our zips must pass unzip -t, GNU tar archives of every compression
// must come out equal under diff -r, and hostile archives must not write outside their staging folder.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Archives/ArchiveError.h"
#include "SorvelCore/Archives/ArchiveService.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "tests/SorvelCore/ArchiveTestSupport.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/FuseVolume.h"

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
    return std::ranges::none_of(
        namesIn(folder), [](const std::string& name) { return platform::workingKindOf(name).has_value(); });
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

// This test program started again as an ordinary user, for the parts root would pass anyway: it
// extracts the archive named in its environment and reports through its exit status.
constexpr const char* extractAsUserVariable = "SORVEL_TEST_EXTRACT_AS_USER";

[[maybe_unused]] const bool extractAsUserRan = [] {
    const char* request = std::getenv(extractAsUserVariable);
    if (request == nullptr) {
        return false;
    }
    const std::string text = request;
    const auto tab = text.find('\t');
    try {
        ArchiveService::extract(text.substr(0, tab), text.substr(tab + 1));
        std::_Exit(0);
    } catch (const ArchiveError&) {
        std::_Exit(3);
    } catch (...) {
        std::_Exit(4);
    }
}();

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

// The listing check on its own: names the hostile archives of the extraction tests cannot carry through
// every tool, such as a ".." deep in a name, a name that ends on one, or a component too long to be a
// file name.
TEST(ArchiveNames, MemberNamesMustStayBelowTheExtractionFolder)
{
    const std::pair<std::string, bool> cases[] = {
        {"a.txt", true},       {"./a", true},           {"a/", true},      {"a//b", true},
        {"caf\xc3\xa9/x", true}, {"...", true},         {"", true},        {"/abs", false},
        {"../x", false},       {"a/../b", false},       {"a/..", false},   {"./../a", false},
        {"//x", false},        {std::string(256, 'n'), false},            {"d/" + std::string(255, 'n'), true},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(ArchiveService::isSafeMemberName(name), safe) << name;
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

// A zip ends at its end record: nothing follows it, however small the archive, and the readers take
// it whole.
TEST(ArchiveCompress, AZipEndsAtItsEndRecord)
{
    TempFolder temp;
    makeFolder(temp / "out");
    std::string data(1546, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 7919 + i / 13) % 251);
    }
    writeFile(temp / "small.bin", data);

    const auto zip = ArchiveService::compress({temp / "small.bin"}, temp / "out");
    std::error_code error;
    const auto size = std::filesystem::file_size(zip, error);
    ASSERT_FALSE(error);
    EXPECT_LT(size, 4096u) << "a 1,546-byte file takes " << size << " bytes";
    // The end record is the file's last 22 bytes (it has no comment).
    std::ifstream file(zip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4))
        << "the archive goes on after its end record";
    EXPECT_EQ(runPeer("/usr/bin/bsdtar", {"-tf", zip}).out, std::vector<std::string>{"small.bin"});
    const auto python = runPeer("/usr/bin/python3", {"-c",
                                                     "import sys, zipfile\n"
                                                     "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                                     "    assert z.testzip() is None\n"
                                                     "    print(len(z.read('small.bin')))\n",
                                                     zip});
    EXPECT_EQ(python.status, 0);
    EXPECT_EQ(python.out, std::vector<std::string>{"1546"});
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

// A selected link is archived as the link, whether its name meets another item's or not: a link to
// "/" must never bring the file system into the archive.
TEST(ArchiveCompress, SelectedLinksStayLinks)
{
    TempFolder temp;
    makeFolder(temp / "one");
    makeFolder(temp / "one/a");
    writeFile(temp / "one/a/inner.txt", "in");
    makeFolder(temp / "two");
    ASSERT_EQ(::symlink("/", (temp / "two/a").c_str()), 0);
    ASSERT_EQ(::symlink("../one/a", (temp / "two/b").c_str()), 0);
    makeFolder(temp / "three");
    ASSERT_EQ(::symlink("/etc", (temp / "three/A").c_str()), 0);
    makeFolder(temp / "out");

    struct Case {
        std::vector<std::string> items;
        // What bsdtar -tv shows, entry by entry, as "type name" or "l name -> target".
        std::set<std::string> entries;
    };
    const Case cases[] = {
        {{temp / "one/a", temp / "two/a", temp / "three/A", temp / "two/b"},
         {"d a/", "- a/inner.txt", "l a 2 -> /", "l A 3 -> /etc", "l b -> ../one/a"}},
        {{temp / "two/a", temp / "two/b"}, {"l a -> /", "l b -> ../one/a"}},
        {{temp / "two/a"}, {"l a -> /"}},
    };
    for (const auto& c : cases) {
        const auto zip = ArchiveService::compress(c.items, temp / "out");
        std::set<std::string> entries;
        for (const auto& line : runPeer("/usr/bin/bsdtar", {"-tvf", zip}).out) {
            // "lrwxrwxrwx  0 0 0 0 Jan 1 00:00 a 2 -> /": the type letter, then all after the date.
            std::vector<std::string> fields;
            std::size_t at = 0;
            while (fields.size() < 8 && at < line.size()) {
                const auto blank = line.find_first_not_of(' ', at);
                const auto end = line.find(' ', blank);
                fields.push_back(line.substr(blank, end - blank));
                at = end == std::string::npos ? line.size() : end;
            }
            const auto name = line.substr(line.find_first_not_of(' ', at));
            entries.insert(std::string(1, line[0] == '-' ? '-' : line[0]) + " " + name);
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(runPeer("/usr/bin/unzip", {"-tq", zip}).status, 0);
        ::unlink(zip.c_str());
    }
    EXPECT_FALSE(std::ranges::any_of(namesIn("/tmp"),
                                     [](const std::string& n) { return n.starts_with("Sorvel-zip-"); }));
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
    EXPECT_TRUE(noStagingLeft(temp.path())) << "nor a hidden one";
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

// An ordinary user's failed extraction of an archive with a folder closed to writing (0555) still
// leaves nothing: clean-up opens the folders of its own staging folder, and only those.
TEST(ArchiveExtract, AFailedExtractionOfAClosedFolderLeavesNothingForAnOrdinaryUser)
{
    TempFolder temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0711), 0) << "the user passes through the private folder";
    const std::string user = temp / "user";
    makeFolder(user);
    makeFolder(user + "/dest");
    const std::string outside = temp / "outside";
    makeFolder(outside);
    writeFile(outside + "/kept", "k");
    ASSERT_EQ(::chmod(outside.c_str(), 0555), 0);
    // "closed/" (0555) with a file, a second closed folder inside it, and a hard link to a member that is
    // not there, which makes GNU tar fail after it has made the folders; a link into the folder outside.
    ASSERT_EQ(runPeer("/usr/bin/python3",
                      {"-c",
                       "import io, sys, tarfile\n"
                       "t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT)\n"
                       "def add(name, kind, mode=0o644, data=b'', link=''):\n"
                       "    i = tarfile.TarInfo(name); i.type = kind; i.mode = mode; i.size = len(data)\n"
                       "    i.linkname = link; t.addfile(i, io.BytesIO(data))\n"
                       "add('.', tarfile.DIRTYPE, 0o555)\n"
                       "add('closed', tarfile.DIRTYPE, 0o555)\n"
                       "add('closed/inner', tarfile.DIRTYPE, 0o555)\n"
                       "add('closed/inner/f', tarfile.REGTYPE, data=b'x')\n"
                       "add('closed/out', tarfile.SYMTYPE, link=sys.argv[2])\n"
                       "add('closed/broken', tarfile.LNKTYPE, link='not-there')\n"
                       "t.close()\n",
                       user + "/closed.tar", "../.."})
                  .status,
              0);
    ASSERT_EQ(runPeer("/usr/bin/chown", {"-R", "65534:65534", user}).status, 0);
    ::setenv(extractAsUserVariable, (user + "/closed.tar\t" + user + "/dest").c_str(), 1);
    sorvel::testing::ReachableProgram program;
    const auto run = runPeer("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                  "/usr/bin/env", "HOME=" + user, "XDG_STATE_HOME=" + user,
                                                  "XDG_DATA_HOME=" + user, "XDG_CONFIG_HOME=" + user,
                                                  program.path()});
    ::unsetenv(extractAsUserVariable);
    EXPECT_EQ(run.status, 3) << "the extraction fails with an archive error";
    EXPECT_TRUE(namesIn(user + "/dest").empty()) << "no staging folder is left";
    struct stat info {};
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0555u) << "nothing outside the staging folder is opened";
    EXPECT_TRUE(exists(outside + "/kept"));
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
        const auto archive = temp / name;
        const auto error = archiveErrorOf([&] { ArchiveService::extract(archive, dest); });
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

// exFAT through FUSE refuses exclusive renames: extraction and compression place their results there
// through the kit's one no-replace rename, and what comes out is what bsdtar itself makes there.
TEST(ArchiveExtract, OntoAnExFATVolumeThroughFUSEItComesOutAsBsdtarMakesIt)
{
    sorvel::testing::FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    TempFolder temp;
    makeFolder(temp / "src");
    makeFolder(temp / "src/Docs");
    makeFolder(temp / "src/Docs/sub");
    writeFile(temp / "src/Docs/a.txt", "alpha\n");
    writeFile(temp / "src/Docs/sub/b.bin", std::string(70000, 'b'));
    writeFile(temp / "src/other.txt", "other\n");
    ASSERT_EQ(runPeer("/usr/bin/bsdtar",
                      {"-c", "--format", "zip", "-f", temp / "one.zip", "-C", temp / "src", "Docs"})
                  .status,
              0);
    ASSERT_EQ(runPeer("/usr/bin/tar",
                      {"-c", "-z", "-f", temp / "two.tar.gz", "-C", temp / "src", "Docs", "other.txt"})
                  .status,
              0);
    makeFolder(volume / "ours");
    makeFolder(volume / "theirs");
    EXPECT_EQ(ArchiveService::extract(temp / "one.zip", volume / "ours"), volume / "ours/Docs");
    EXPECT_EQ(ArchiveService::extract(temp / "two.tar.gz", volume / "ours"), volume / "ours/two");
    EXPECT_EQ(runPeer("/usr/bin/bsdtar", {"-x", "-f", temp / "one.zip", "-C", volume / "theirs"}).status, 0);
    makeFolder(volume / "theirs/two");
    EXPECT_EQ(
        runPeer("/usr/bin/bsdtar", {"-x", "-f", temp / "two.tar.gz", "-C", volume / "theirs/two"}).status, 0);
    EXPECT_EQ(runPeer("/usr/bin/diff", {"-r", volume / "theirs", volume / "ours"}).status, 0);
    EXPECT_TRUE(noStagingLeft(volume / "ours"));

    const auto zip = ArchiveService::compress({volume / "ours/Docs"}, volume.path());
    EXPECT_EQ(zip, volume / "Docs.zip");
    EXPECT_EQ(runPeer("/usr/bin/unzip", {"-tq", zip}).status, 0);
    EXPECT_EQ(ArchiveService::compress({volume / "ours/Docs"}, volume.path()), volume / "Docs 2.zip");
    EXPECT_TRUE(noStagingLeft(volume.path()));
}
