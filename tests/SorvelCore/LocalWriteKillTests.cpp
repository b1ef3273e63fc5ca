// Writers killed with SIGKILL at random moments, as a crash ends them: a copy of many small files, a
// copy of large ones, a move across volumes and a compression. Whatever moment the kill hits, no file
// stands short under its final name, every leftover is a hidden working name that the set-aside listing
// finds, the sources stay whole, and no archiver outlives the program that started it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "tests/Support/KillLoop.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::testing;

namespace {

constexpr int runsPerCase = 50;

std::string driver()
{
    return SORVEL_WRITE_DRIVER;
}

void writeRandom(const std::string& path, std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (auto& c : data) {
        c = static_cast<char>(random());
    }
    writeFile(path, data);
}

// Many small files (the sizes a kill once left short under their names among them), a few folders.
void smallFiles(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    for (int folder = 0; folder < 4; ++folder) {
        const auto dir = root + "/d" + std::to_string(folder);
        ::mkdir(dir.c_str(), 0750);
        for (int i = 0; i < 60; ++i) {
            writeRandom(dir + "/f" + std::to_string(i), 4096, static_cast<unsigned>(folder * 100 + i));
        }
    }
    writeRandom(root + "/sixty", 60'000, 1);
    writeRandom(root + "/nearly-a-mebibyte", 570'000, 2);
    ::chmod((root + "/sixty").c_str(), 0600);
    ::symlink("sixty", (root + "/link").c_str());
}

void largeFiles(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    for (int i = 0; i < 4; ++i) {
        writeRandom(root + "/large" + std::to_string(i), 8u << 20, static_cast<unsigned>(i));
    }
}

bool listedAsLeftover(const std::string& path)
{
    const auto entries = core::StaleSetAsides::list(RemotePath::parent(path));
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry.location.path() == path; });
}

void expectCopiesWholeOrAbsent(const std::function<void(const std::string&)>& make)
{
    ScratchDir dir;
    const auto source = dir / "source";
    make(source);
    const auto before = treeHash(source);
    const auto destination = dir / "copy";
    int leftovers = 0;
    auto result = killLoop(
        {driver(), "copy", source, destination}, runsPerCase, [&] { ScratchDir::removeTree(destination); },
        [&](bool) {
            leftovers += static_cast<int>(expectWholeOrAbsent(before, destination, listedAsLeftover).size());
            EXPECT_EQ(treeHash(source), before);
        });
    EXPECT_EQ(result.runs, runsPerCase);
    EXPECT_GT(result.killed, 0);
    // Files are written unnamed where the file system offers it: a kill leaves nothing of them.
    EXPECT_EQ(leftovers, 0);
}

} // namespace

TEST(LocalWriteKill, ACopyOfSmallFilesKilledAnywhereLeavesEachWholeOrAbsent)
{
    expectCopiesWholeOrAbsent(smallFiles);
}

TEST(LocalWriteKill, ACopyOfLargeFilesKilledAnywhereLeavesEachWholeOrAbsent)
{
    expectCopiesWholeOrAbsent(largeFiles);
}

// From /tmp to /dev/shm: every file is whole at one of its two places, never short at either.
TEST(LocalWriteKill, AMoveAcrossVolumesKilledAnywhereKeepsEveryFileWholeSomewhere)
{
    ScratchDir here;
    ScratchDir there("/dev/shm");
    const auto source = here / "source";
    const auto destination = there / "moved";
    const auto original = [&] {
        smallFiles(source);
        writeRandom(source + "/large", 6u << 20, 9);
        return treeHash(source);
    }();
    ScratchDir::removeTree(source);
    auto result = killLoop(
        {driver(), "move", source, destination}, runsPerCase,
        [&] {
            ScratchDir::removeTree(destination);
            ScratchDir::removeTree(source);
            smallFiles(source);
            writeRandom(source + "/large", 6u << 20, 9);
        },
        [&](bool) {
            expectWholeOrAbsent(original, destination, listedAsLeftover);
            // What is still at the source is as it was: only what arrived whole is removed there.
            const auto left = treeHash(source);
            const auto arrived = treeHash(destination);
            for (const auto& [path, entry] : left) {
                EXPECT_EQ(entry, original.at(path)) << path;
            }
            for (const auto& [path, entry] : original) {
                if (entry.kind == "f") {
                    EXPECT_TRUE(left.contains(path) || arrived.contains(path)) << "lost: " << path;
                }
            }
        });
    EXPECT_EQ(result.runs, runsPerCase);
    EXPECT_GT(result.killed, 0);
}

// The archive takes its name only once the archiver succeeded, and the archiver ends with the program.
TEST(LocalWriteKill, ACompressionKilledAnywhereLeavesAWholeArchiveOrNoneAndNoArchiver)
{
    adoptOrphans();
    ScratchDir dir;
    const auto item = dir / "big";
    ::mkdir(item.c_str(), 0755);
    writeRandom(item + "/random", 6u << 20, 3);
    writeRandom(item + "/small", 5000, 4);
    const auto before = treeHash(item);
    const auto output = dir / "out";
    const auto members =
        runTool({"sh", "-c", "cd \"$1\" && find big | LC_ALL=C sort", "sh", dir.path()}).output;
    auto result = killLoop(
        {driver(), "compress", output, item}, runsPerCase,
        [&] {
            ScratchDir::removeTree(output);
            ::mkdir(output.c_str(), 0755);
        },
        [&](bool) {
            EXPECT_TRUE(noChildrenLeft()) << "an archiver outlived the program that started it";
            for (const auto& [path, entry] : treeHash(output)) {
                if (workingPrefix(path)) {
                    EXPECT_TRUE(listedAsLeftover(output + "/" + path)) << path;
                    continue;
                }
                ASSERT_EQ(path, "big.zip");
                auto listed = runTool({"sh", "-c", "bsdtar -tf \"$1\" | sed 's,/$,,' | LC_ALL=C sort", "sh",
                                       output + "/" + path});
                EXPECT_EQ(listed.status, 0) << listed.output;
                EXPECT_EQ(listed.output, members);
            }
            EXPECT_EQ(treeHash(item), before);
        });
    EXPECT_EQ(result.runs, runsPerCase);
    EXPECT_GT(result.killed, 0);
}
