// The /proc readers and the pidfd handle against real children.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>

#include "SorvelPlatform/Proc/ProcFS.h"
#include "SorvelPlatform/Proc/ProcessHandle.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::platform;
using namespace sorvel::testsupport;

namespace {

bool contains(const std::vector<ProcFS::UsedFile>& list, const std::string& path)
{
    return std::any_of(list.begin(), list.end(), [&](const ProcFS::UsedFile& used) { return used.path == path; });
}

} // namespace

TEST(ProcFS, UsedPathsListDescriptorCurrentFolderAndExecutable)
{
    TempDir dir;
    std::string file = dir / "held.txt";
    writeFile(file, "x");
    Child child({"sleep", "600"}, {file, dir.path(), -1});
    ASSERT_TRUE(waitForLink(child.pid(), "fd/0", real(file)));

    auto used = ProcFS::usedFiles(child.pid());
    ASSERT_TRUE(used);
    EXPECT_TRUE(contains(*used, real(file)));
    EXPECT_TRUE(contains(*used, real(dir.path())));
    EXPECT_TRUE(contains(*used, "/"));
    auto exe = ProcFS::executablePath(child.pid());
    ASSERT_TRUE(exe);
    EXPECT_TRUE(contains(*used, *exe));
    EXPECT_EQ(ProcFS::commandName(child.pid()), "sleep");
    EXPECT_EQ(ProcFS::realUserID(child.pid()), ::getuid());
    EXPECT_TRUE(std::all_of(used->begin(), used->end(),
                            [](const ProcFS::UsedFile& file) { return file.path[0] == '/'; }));
}

TEST(ProcFS, DescriptorsOfDeletedFilesAreIgnored)
{
    TempDir dir;
    std::string file = dir / "gone.txt";
    writeFile(file, "x");
    Child child({"sleep", "600"}, {file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(child.pid(), "fd/0", real(file)));
    ASSERT_EQ(::unlink(file.c_str()), 0);

    auto used = ProcFS::usedFiles(child.pid());
    ASSERT_TRUE(used);
    for (const auto& file : *used)
        EXPECT_EQ(file.path.find("gone.txt"), std::string::npos) << file.path;
}

TEST(ProcFS, LivePathDropsDeletedLinks)
{
    struct Case {
        std::string link;
        std::optional<std::string> live;
    };
    for (const auto& c : std::vector<Case>{{"/a/b", "/a/b"},
                                           {"/a/b (deleted)", std::nullopt},
                                           {"/a/(deleted) b", "/a/(deleted) b"},
                                           {"", ""}})
        EXPECT_EQ(ProcFS::livePath(c.link), c.live) << c.link;
}

TEST(ProcFS, GoneAndInvalidProcessesGiveNothing)
{
    Child child({"true"});
    pid_t pid = child.pid();
    child.wait();
    EXPECT_FALSE(ProcFS::usedFiles(pid));
    EXPECT_FALSE(ProcFS::usedFiles(-1));
    EXPECT_FALSE(ProcFS::commandName(0));
    auto pids = ProcFS::allPIDs();
    EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
}

TEST(ProcProcessHandle, SignalsThePinnedProcessAndNothingAfterItEnded)
{
    Child child({"sleep", "600"});
    auto handle = ProcessHandle::open(child.pid());
    ASSERT_TRUE(handle.isValid());
    EXPECT_TRUE(handle.isAlive());
    EXPECT_EQ(handle.sendSignal(SIGTERM), 0);
    int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(handle.isAlive());
    EXPECT_EQ(handle.sendSignal(SIGTERM), ESRCH);

    auto none = ProcessHandle::open(0);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.sendSignal(SIGTERM), EBADF);
}
