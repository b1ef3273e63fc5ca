// Moves and renames that never replace, case-only renames through a temporary name, moves across
// volumes compared with mv, new folders, removal, Trash and capacity.
#include <cerrno>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/Move/LocalMove.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

TEST(LocalMove, RenameNeverReplaces)
{
    ScratchDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    EXPECT_THROW(LocalMove::moveSync(dir / "a", dir / "b"), SorvelError);
    EXPECT_EQ(readFile(dir / "b"), "B");
    try {
        LocalMove::moveSync(dir / "a", dir / "a");
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::alreadyExists("a"));
    }
    EXPECT_EQ(LocalMove::moveSync(dir / "a", dir / "c"), "rename");
    EXPECT_EQ(readFile(dir / "c"), "A");
    try {
        LocalMove::moveSync(dir / "missing", dir / "d");
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::notFound(dir / "missing"));
    }
}

TEST(LocalMove, CaseOnlyRenameOnCaseSensitiveVolumeIsPlainRename)
{
    ScratchDir dir;
    writeFile(dir / "Notes", "n");
    EXPECT_EQ(LocalMove::moveSync(dir / "Notes", dir / "notes"), "rename");
    EXPECT_EQ(readFile(dir / "notes"), "n");
}

// A case-insensitive volume, simulated: the look-up of the new spelling finds the item itself.
TEST(LocalMove, CaseOnlyRenameOntoItselfGoesThroughTemporaryName)
{
    ScratchDir dir;
    writeFile(dir / "Notes", "n");
    std::vector<std::pair<std::string, std::string>> renames;
    int takenOnce = 0;
    LocalMove::MoveCalls calls;
    calls.lookup = [&](const std::string& path) -> std::optional<struct stat> {
        struct stat st{};
        std::string real = path == dir / "notes" && exists(dir / "Notes") ? dir / "Notes" : path;
        return ::lstat(real.c_str(), &st) == 0 ? std::optional<struct stat>(st) : std::nullopt;
    };
    calls.exclusiveRename = [&](const std::string& a, const std::string& b) {
        renames.emplace_back(a, b);
        if (b.find(" (renaming ") != std::string::npos && takenOnce++ == 0) {
            return EEXIST; // the first temporary name is taken: another one is drawn
        }
        return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
    };
    EXPECT_EQ(LocalMove::moveSync(dir / "Notes", dir / "notes", calls), "caseRename");
    ASSERT_EQ(renames.size(), 3u);
    EXPECT_TRUE(renames[1].second.starts_with(dir / "Notes (renaming "));
    EXPECT_NE(renames[0].second, renames[1].second);
    EXPECT_EQ(readFile(dir / "notes"), "n");

    // The second step fails: the item is put back and the error names the destination.
    writeFile(dir / "Other", "o");
    calls.exclusiveRename = [&](const std::string& a, const std::string& b) {
        if (b == dir / "other") {
            return EIO;
        }
        return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
    };
    calls.lookup = [&](const std::string& path) -> std::optional<struct stat> {
        struct stat st{};
        std::string real = path == dir / "other" ? dir / "Other" : path;
        return ::lstat(real.c_str(), &st) == 0 ? std::optional<struct stat>(st) : std::nullopt;
    };
    try {
        LocalMove::moveSync(dir / "Other", dir / "other", calls);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.path(), dir / "other");
    }
    EXPECT_EQ(readFile(dir / "Other"), "o");
}

TEST(LocalMove, AcrossVolumesEndsLikeMv)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    for (std::string name : {"ours", "mvs"}) {
        ::mkdir((here / name).c_str(), 0750);
        ::mkdir((here / (name + "/inner")).c_str(), 0555);
        writeFile(here / (name + "/f"), "data", 0640);
        ::symlink("f", (here / (name + "/l")).c_str());
    }
    EXPECT_EQ(LocalMove::moveSync(here / "ours", other / "ours"), "copyDelete");
    ASSERT_EQ(runTool({"mv", here / "mvs", other / "mvs"}).status, 0);
    EXPECT_FALSE(exists(here / "ours"));
    ToolResult diff = runTool({"rsync", "-aXn", "-i", "--checksum", other / "mvs/", other / "ours/"});
    EXPECT_EQ(diff.status, 0);
    EXPECT_EQ(diff.output, "");

    writeFile(here / "taken", "t");
    writeFile(other / "taken", "keep");
    EXPECT_THROW(LocalMove::moveSync(here / "taken", other / "taken"), SorvelError);
    EXPECT_EQ(readFile(other / "taken"), "keep");
    EXPECT_TRUE(exists(here / "taken"));
}

TEST(LocalMove, NewFolderRemovalAndCapacity)
{
    ScratchDir dir;
    LocalMove::createDirectory(dir / "new");
    EXPECT_THROW(LocalMove::createDirectory(dir / "new"), SorvelError);
    try {
        LocalMove::createDirectory(dir / "missing/new");
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.kind(), SorvelError::Kind::notFound);
    }
    ::mkdir((dir / "new/deep").c_str(), 0500);
    LocalMove::removeItem(dir / "new");
    EXPECT_FALSE(exists(dir / "new"));
    auto capacity = LocalMove::capacity(dir.path());
    ASSERT_TRUE(capacity);
    EXPECT_GT(capacity->total, 0);
    EXPECT_LE(capacity->available, capacity->total);
}

// Work done in the source while a move across volumes copies it is never lost: a file written after
// it was copied and a file that arrived after its folder was read stay, with their folder; what was
// copied unchanged goes.
TEST(LocalMove, AcrossVolumesKeepsOriginalsChangedDuringTheCopy)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    ::mkdir((here / "tree").c_str(), 0755);
    writeFile(here / "tree/a", "first");
    writeFile(here / "tree/b", "second");
    writeFile(here / "tree/c", "third");
    writeFile(here / "tree/b-rewritten", "fourth");
    ASSERT_EQ(runTool({"touch", "-d", "@1000", here / "tree/b-rewritten"}).status, 0);
    bool touched = false;
    LocalCopyListener events = [&](const LocalCopyEvent& event) {
        if (event.kind == LocalCopyEvent::Kind::file && event.file == "tree/c" && !touched) {
            touched = true;
            writeFile(here / "tree/a", "first, then more");
            writeFile(here / "tree/new", "arrived meanwhile");
            // Rewritten in place with as many bytes, its modification time set back: only its change
            // time tells.
            ASSERT_EQ(runTool({"sh", "-c", "printf FOURTH | dd of=" + here / "tree/b-rewritten" + " conv=notrunc 2>/dev/null"})
                          .status,
                      0);
            ASSERT_EQ(runTool({"touch", "-d", "@1000", here / "tree/b-rewritten"}).status, 0);
        }
    };
    EXPECT_THROW(LocalMove::copyThenRemove(here / "tree", other / "tree", events), SorvelError);
    ASSERT_TRUE(touched);
    EXPECT_EQ(readFile(here / "tree/a"), "first, then more");
    EXPECT_EQ(readFile(here / "tree/new"), "arrived meanwhile");
    EXPECT_EQ(readFile(here / "tree/b-rewritten"), "FOURTH");
    EXPECT_FALSE(exists(here / "tree/b"));
    EXPECT_FALSE(exists(here / "tree/c"));
    EXPECT_EQ(readFile(other / "tree/a"), "first");
    EXPECT_EQ(readFile(other / "tree/b"), "second");
    EXPECT_EQ(readFile(other / "tree/c"), "third");
    EXPECT_EQ(readFile(other / "tree/b-rewritten"), "fourth");
    EXPECT_FALSE(exists(other / "tree/new"));
}

// A folder closed to its owner moves whole across volumes for root, whom modes do not stop; an ordinary
// user's copy arrives, and the original stays whole, as with mv: nothing is opened up to remove it.
TEST(LocalMove, AcrossVolumesRemovesClosedFolders)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    ::mkdir((here / "tree").c_str(), 0755);
    ::mkdir((here / "tree/closed").c_str(), 0755);
    writeFile(here / "tree/closed/f", "f");
    ::chmod((here / "tree/closed").c_str(), 0555);
    EXPECT_EQ(LocalMove::moveSync(here / "tree", other / "tree"), "copyDelete");
    EXPECT_FALSE(exists(here / "tree"));
    EXPECT_EQ(readFile(other / "tree/closed/f"), "f");

    ASSERT_EQ(::chmod(here.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(other.path().c_str(), 0777), 0);
    EXPECT_EQ(asNobody([&] {
                  ::mkdir((here / "mine").c_str(), 0755);
                  ::mkdir((here / "mine/closed").c_str(), 0755);
                  writeFile(here / "mine/closed/f", "f");
                  ::chmod((here / "mine/closed").c_str(), 0555);
                  try {
                      LocalMove::moveSync(here / "mine", other / "mine");
                      return 1;
                  } catch (const SorvelError&) {
                  }
                  struct stat st {};
                  ::lstat((here / "mine/closed").c_str(), &st);
                  return readFile(here / "mine/closed/f") == "f" && (st.st_mode & 07777) == 0555 &&
                                 readFile(other / "mine/closed/f") == "f"
                             ? 0
                             : 2;
              }),
              0);
}

// Removing an item takes what it may and keeps the rest with the folders above it; it never opens a
// folder the user closed (as an ordinary user, where modes hold).
TEST(LocalMove, RemovalKeepsWhatItMayNotRemoveAndWidensNothing)
{
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EQ(asNobody([&] {
                  ::mkdir((dir / "tree").c_str(), 0755);
                  writeFile(dir / "tree/loose", "l");
                  ::mkdir((dir / "tree/closed").c_str(), 0755);
                  writeFile(dir / "tree/closed/kept", "k");
                  ::chmod((dir / "tree/closed").c_str(), 0555);
                  try {
                      LocalMove::removeItem(dir / "tree");
                      return 1;
                  } catch (const SorvelError& e) {
                      if (e.path() != dir / "tree/closed/kept") {
                          return 2;
                      }
                  }
                  struct stat st {};
                  ::lstat((dir / "tree/closed").c_str(), &st);
                  return exists(dir / "tree/loose") || readFile(dir / "tree/closed/kept") != "k" ||
                                 (st.st_mode & 07777) != 0555
                             ? 3
                             : 0;
              }),
              0);
}

// On a FUSE volume that refuses exclusive renames and hard links, moves and renames still work and
// never replace, and a change of letter case alone goes through its temporary name.
TEST(LocalMove, OnAFuseVolumeRenamesNeverReplace)
{
    FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    writeFile(volume / "a", "A");
    writeFile(volume / "b", "B");
    ::mkdir((volume / "folder").c_str(), 0755);
    EXPECT_THROW(LocalMove::moveSync(volume / "a", volume / "b"), SorvelError);
    EXPECT_EQ(readFile(volume / "b"), "B");
    EXPECT_EQ(LocalMove::moveSync(volume / "a", volume / "folder/a"), "rename");
    EXPECT_EQ(LocalMove::moveSync(volume / "folder", volume / "moved"), "rename");
    EXPECT_EQ(readFile(volume / "moved/a"), "A");
    EXPECT_EQ(LocalMove::moveSync(volume / "moved", volume / "Moved"), "caseRename");
    std::vector<std::string> names;
    LocalCopy::listNames(volume.path(), names);
    EXPECT_EQ(names, (std::vector<std::string>{"Moved", "b"}));
}
