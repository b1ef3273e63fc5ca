// The test programs' private folders (tests/TestMain.cpp, tests/Support/ProgramFolder.h): a program that
// is killed leaves its folder, with a mount in it, and the next program to start sweeps it; folders of
// running programs and folders without an owner stay.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/Support/ProgramFolder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::testing;

namespace {

std::string self()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace

// Run by the test below in a program of its own: leaves a file and, as root, a mount in its folder, and
// is killed the way a time limit kills.
TEST(ProgramFolder, DISABLED_KilledWithAMountInItsFolder)
{
    const std::string folder = std::filesystem::path(std::getenv("TMPDIR")).parent_path().string();
    writeFile(folder + "/tmp/left.txt", "left");
    if (::geteuid() == 0) {
        ::mkdir((folder + "/view").c_str(), 0700);
        ASSERT_EQ(::mount("tmpfs", (folder + "/view").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        writeFile(folder + "/view/inside.txt", "inside");
    }
    ::raise(SIGKILL);
}

TEST(ProgramFolder, AKilledProgramsFolderIsSweptByTheNextProgramAndOthersStay)
{
    ScratchDir base;
    const std::map<std::string, std::string> temporary{{"TMPDIR", base.path()}};
    auto killed = runTool({self(), "--gtest_also_run_disabled_tests",
                           "--gtest_filter=ProgramFolder.DISABLED_KilledWithAMountInItsFolder"},
                          temporary);
    EXPECT_EQ(killed.status, -1) << killed.output;
    auto left = entries(base.path());
    ASSERT_EQ(left.size(), 1u) << "the killed program's folder";
    const std::string abandoned = *left.begin();
    EXPECT_TRUE(abandoned.starts_with("sorvel-test-")) << abandoned;
    EXPECT_TRUE(exists(base / abandoned + "/tmp/left.txt"));

    // A folder being made this instant (no owner file yet) and one of a running program (this one).
    ::mkdir((base / "sorvel-test-unowned").c_str(), 0700);
    const std::string running = claimProgramFolder(base.path());
    ASSERT_FALSE(running.empty());

    auto next = runTool({self(), "--gtest_list_tests"}, temporary);
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(entries(base.path()),
              (std::set<std::string>{"sorvel-test-unowned", std::filesystem::path(running).filename().string()}))
        << "the killed program's folder and its mount are gone, the next program removed its own at its end";
    const std::string mounts = readFile("/proc/self/mountinfo");
    EXPECT_EQ(mounts.find(base.path()), std::string::npos) << mounts;
}
