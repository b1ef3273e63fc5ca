// The process inspector against real holders, with lsof and fuser as the oracles, and quitting
// through the pidfd taken at scan time.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <linux/sched.h>
#include <nlohmann/json.hpp>
#include <sys/syscall.h>

#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::core;
using namespace sorvel::testsupport;

namespace {

std::set<int> pidsOf(const ProcessScanResult& result)
{
    std::set<int> pids;
    for (const auto& p : result.processes)
        pids.insert(p.pid);
    return pids;
}

std::set<int> lsofPIDs(const std::string& path)
{
    auto out = run({"lsof", "-n", "-w", "-F", "p", path});
    std::set<int> pids;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == 'p')
            pids.insert(std::stoi(line.substr(1)));
    return pids;
}

// fuser prints the pids on standard output and the access letters on standard error.
std::set<int> fuserPIDs(const std::string& path)
{
    return numbersIn(run({"fuser", path}).text);
}

// Waits until the shell has started its one child, so both show the folder as current folder.
bool waitForChild(pid_t parent)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        std::string pid;
        if (in >> pid) {
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            if (comm >> name && name == "sleep")
                return true;
        }
        ::usleep(10000);
    }
    return false;
}

// Waits until the child has exec'd the named program.
bool waitForComm(pid_t pid, const std::string& wanted)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (comm >> name && name == wanted)
            return true;
        ::usleep(10000);
    }
    return false;
}

// Starts `sleep 600` with exactly the given pid (clone3 with set_tid; needs root), ending with the test
// process. -1 when refused.
pid_t spawnSleepWithPID(pid_t wanted)
{
    std::vector<std::string> command = sorvel::testing::diesWithThisProcess({"/bin/sleep", "600"});
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t tid = wanted;
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uint64_t>(&tid);
    args.set_tid_size = 1;
    long rc = ::syscall(SYS_clone3, &args, sizeof args);
    if (rc == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return rc < 0 ? -1 : static_cast<pid_t>(rc);
}

} // namespace

TEST(DiagnosticsProcessInspector, HolderOfAFileAgreesWithLsofAndFuser)
{
    TempDir dir;
    std::string file = dir / "held.txt";
    writeFile(file, "x");
    Child holder({"sleep", "600"}, {file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(holder.pid(), "fd/0", real(file)));

    auto result = ProcessInspector::scan(file, false, false);
    EXPECT_EQ(pidsOf(result), std::set<int>{holder.pid()});
    EXPECT_EQ(pidsOf(result), lsofPIDs(file));
    EXPECT_EQ(pidsOf(result), fuserPIDs(file));
    ASSERT_EQ(result.processes.size(), 1u);
    const auto& p = result.processes.front();
    EXPECT_EQ(p.name, "sleep");
    EXPECT_EQ(p.openPaths, std::vector<std::string>{real(file)});
    EXPECT_TRUE(p.executablePath && std::filesystem::path(*p.executablePath).filename() == "sleep");
    EXPECT_GT(result.inspectedCount, 0);
}

// Waits until the process has the file mapped into its memory.
bool waitForMapping(pid_t pid, const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.ends_with(" " + path))
                return true;
        ::usleep(10000);
    }
    return false;
}

// Holders of every kind the kernel knows, each found as lsof and fuser find it: by the file itself,
// whatever name leads to it, and in memory maps as well as descriptors.
TEST(DiagnosticsProcessInspector, EveryKindOfHolderAgreesWithLsofAndFuser)
{
    TempDir dir;
    const std::string file = dir / "held.txt", library = dir / "libpreloaded.so.6", data = dir / "mapped.db";
    writeFile(file, "x");
    std::filesystem::create_hard_link(file, dir / "twin.txt");
    std::filesystem::create_symlink(file, dir / "link.txt");
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libm.so.6", library);
    writeFile(data, std::string(8192, 'd'));
    std::filesystem::create_directories(dir / "tree/sub");
    writeFile(dir / "tree/sub/deep.txt", "x");

    auto byDescriptor = holderOf(file);
    // The loader maps the library and closes its descriptor; python maps the file and closes its own.
    Child preloaded({"env", "LD_PRELOAD=" + library, "sleep", "600"});
    ASSERT_TRUE(waitForMapping(preloaded.pid(), real(library)));
    Child mapper({"python3", "-c",
                  "import mmap, os, sys, time\n"
                  "f = open(sys.argv[1], 'rb'); m = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ); f.close()\n"
                  "time.sleep(600)",
                  data});
    ASSERT_TRUE(waitForMapping(mapper.pid(), real(data)));
    auto deep = holderOf(dir / "tree/sub/deep.txt");
    Child inside({"sleep", "600"}, {std::nullopt, dir / "tree/sub", -1});
    ASSERT_TRUE(waitForLink(inside.pid(), "cwd", real(dir / "tree/sub")));

    struct Case {
        std::string path;
        bool descendants;
        std::set<int> holders;
    };
    const Case cases[] = {
        {file, false, {byDescriptor->pid()}},
        {dir / "twin.txt", false, {byDescriptor->pid()}},
        {dir / "link.txt", false, {byDescriptor->pid()}},
        {library, false, {preloaded.pid()}},
        {data, false, {mapper.pid()}},
        {dir / "tree", true, {deep->pid(), inside.pid()}},
        {dir / "tree/sub", false, {inside.pid()}},
    };
    for (const auto& c : cases) {
        const auto found = pidsOf(ProcessInspector::scan(c.path, c.descendants, false));
        EXPECT_EQ(found, c.holders) << c.path;
        if (c.descendants) {
            EXPECT_EQ(found, numbersIn(run({"lsof", "-n", "-w", "-t", "+D", c.path}).text)) << c.path;
        } else {
            EXPECT_EQ(found, numbersIn(run({"lsof", "-n", "-w", "-t", c.path}).text)) << c.path;
            EXPECT_EQ(found, fuserPIDs(c.path)) << c.path;
        }
    }
}

TEST(DiagnosticsProcessInspector, ShellCurrentFolderAgreesWithLsofAndFuser)
{
    TempDir dir;
    std::string folder = dir / "work";
    std::filesystem::create_directory(folder);
    Child shell({"sh", "-c", "sleep 600; true"}, {std::nullopt, folder, -1, true});
    ASSERT_TRUE(waitForChild(shell.pid()));

    auto plain = ProcessInspector::scan(folder, false, false);
    EXPECT_EQ(pidsOf(plain).count(shell.pid()), 1u);
    EXPECT_EQ(pidsOf(plain).size(), 2u); // the shell and its sleep
    EXPECT_EQ(pidsOf(plain), lsofPIDs(folder));
    EXPECT_EQ(pidsOf(plain), fuserPIDs(folder));
    for (const auto& p : plain.processes)
        EXPECT_EQ(p.openPaths, std::vector<std::string>{real(folder)}) << p.name;

    EXPECT_EQ(pidsOf(ProcessInspector::scan(folder + "//", false, false)), pidsOf(plain));
    // The enclosing folder matches only with descendants.
    EXPECT_TRUE(ProcessInspector::scan(dir.path(), false, false).processes.empty());
    EXPECT_EQ(pidsOf(ProcessInspector::scan(dir.path(), true, false)), pidsOf(plain));
}

TEST(DiagnosticsProcessInspector, PathsThroughLinksAndDuplicatesAreListedOnce)
{
    TempDir dir;
    std::string file = dir / "held.txt";
    writeFile(file, "x");
    std::filesystem::create_symlink(file, dir / "link");
    // The shell holds the file on stdin and again on descriptor 3, and its cwd is the folder.
    Child holder({"sh", "-c", "exec 3<held.txt; exec sleep 600"}, {file, dir.path(), -1});
    ASSERT_TRUE(waitForLink(holder.pid(), "fd/3", real(file)));

    auto viaLink = ProcessInspector::scan(dir / "link", false, false);
    ASSERT_EQ(pidsOf(viaLink), std::set<int>{holder.pid()});
    EXPECT_EQ(viaLink.processes.front().openPaths, std::vector<std::string>{real(file)});

    auto folder = ProcessInspector::scan(dir.path(), true, false);
    ASSERT_EQ(pidsOf(folder), std::set<int>{holder.pid()});
    EXPECT_EQ(folder.processes.front().openPaths, (std::vector<std::string>{real(dir.path()), real(file)}));
}

TEST(DiagnosticsProcessInspector, OwnProcessOnlyWithIncludeSelf)
{
    TempDir dir;
    std::string file = dir / "mine.txt";
    writeFile(file, "x");
    std::ifstream open(file);
    EXPECT_EQ(pidsOf(ProcessInspector::scan(file, false, false)).count(::getpid()), 0u);
    EXPECT_EQ(pidsOf(ProcessInspector::scan(file, false, true)), std::set<int>{::getpid()});
}

TEST(DiagnosticsProcessInspector, NamesSortWithDigitRunsByValue)
{
    TempDir dir;
    std::filesystem::copy_file("/bin/sleep", dir / "worker10");
    std::filesystem::copy_file("/bin/sleep", dir / "worker2");
    std::string file = dir / "held.txt";
    writeFile(file, "x");
    Child ten({dir / "worker10", "600"}, {file, std::nullopt, -1});
    Child two({dir / "worker2", "600"}, {file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(ten.pid(), "fd/0", real(file)));
    ASSERT_TRUE(waitForLink(two.pid(), "fd/0", real(file)));

    auto result = ProcessInspector::scan(file, false, false);
    ASSERT_EQ(result.processes.size(), 2u);
    EXPECT_EQ(result.processes[0].name, "worker2");
    EXPECT_EQ(result.processes[1].name, "worker10");
}

TEST(DiagnosticsProcessInspector, NamesOfOddExecutablesAreSafeToShowAndStore)
{
    TempDir dir;
    std::string file = dir / "held.txt";
    writeFile(file, "x");
    // Not UTF-8, and a right-to-left override that would turn the sentence around it.
    const std::string invalid = dir / "sl\xff\xfe";
    const std::string reordering = dir / "a\u202Etxt.exe";
    std::filesystem::copy_file("/bin/sleep", invalid);
    std::filesystem::copy_file("/bin/sleep", reordering);
    std::filesystem::permissions(invalid, std::filesystem::perms::owner_all);
    std::filesystem::permissions(reordering, std::filesystem::perms::owner_all);
    Child first({invalid, "600"}, {file, std::nullopt, -1});
    Child second({reordering, "600"}, {file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(first.pid(), "fd/0", real(file)));
    ASSERT_TRUE(waitForLink(second.pid(), "fd/0", real(file)));

    auto found = ProcessInspector::processesUsing(file, false);
    ASSERT_EQ(found.size(), 2u);
    std::set<std::string> names;
    for (const auto& p : found) {
        EXPECT_NO_THROW((void)nlohmann::json(p.name).dump()) << "not UTF-8: " << p.name;
        EXPECT_EQ(p.name.find("\u202E"), std::string::npos);
        names.insert(p.name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"sl\uFFFD\uFFFD", "atxt.exe"}));
}

TEST(DiagnosticsProcessInspector, QuittingAHolderEndsItWithSIGTERM)
{
    TempDir dir;
    std::string file = dir / "held.txt";
    writeFile(file, "x");
    Child holder({"sleep", "600"}, {file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(holder.pid(), "fd/0", real(file)));
    auto found = ProcessInspector::processesUsing(file, false);
    ASSERT_EQ(found.size(), 1u);

    EXPECT_TRUE(ProcessInspector::terminate(found.front(), false));
    int status = holder.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Gone now: neither the pinned handle nor the bare pid reaches anything.
    EXPECT_FALSE(ProcessInspector::terminate(found.front(), false));
    EXPECT_FALSE(ProcessInspector::terminate(found.front().pid, false));
}

TEST(DiagnosticsProcessInspector, AReusedPidIsNotSignalled)
{
    TempDir dir;
    std::string file = dir / "held.txt";
    writeFile(file, "x");
    auto holder = holderOf(file);
    auto found = ProcessInspector::processesUsing(file, false);
    ASSERT_EQ(found.size(), 1u);
    pid_t pid = found.front().pid;
    holder.reset(); // killed and reaped: the pid is free again

    pid_t reused = spawnSleepWithPID(pid);
    ASSERT_EQ(reused, pid) << "clone3 could not give the freed pid to a new process";
    EXPECT_FALSE(ProcessInspector::terminate(found.front(), false));
    // By pid alone too: the scan's handle stands for the pid.
    EXPECT_FALSE(ProcessInspector::terminate(pid, false));
    int status = 0;
    EXPECT_EQ(::waitpid(reused, &status, WNOHANG), 0) << "the newcomer was signalled";
    ::kill(reused, SIGKILL);
    ::waitpid(reused, &status, 0);
}

TEST(DiagnosticsProcessInspector, QuitByStartTimeReachesOnlyTheRecordedProcess)
{
    Child holder({"sleep", "600"});
    ASSERT_TRUE(waitForComm(holder.pid(), "sleep"));
    auto started = ErrorExplainer::processStartTime(holder.pid());
    ASSERT_TRUE(started.has_value());

    EXPECT_FALSE(ProcessInspector::terminate(holder.pid(), *started + 1, false));
    int status = 0;
    EXPECT_EQ(::waitpid(holder.pid(), &status, WNOHANG), 0) << "a process with another start time was signalled";

    EXPECT_TRUE(ProcessInspector::terminate(holder.pid(), started, false));
    status = holder.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(DiagnosticsProcessInspector, QuitByStartTimeSkipsAReusedPid)
{
    auto holder = std::make_unique<Child>(std::vector<std::string>{"sleep", "600"});
    pid_t pid = holder->pid();
    ASSERT_TRUE(waitForComm(pid, "sleep"));
    auto started = ErrorExplainer::processStartTime(pid);
    ASSERT_TRUE(started.has_value());
    holder.reset(); // killed and reaped: the pid is free again
    ::usleep(50000); // start times count clock ticks: let the newcomer start in a later one

    pid_t reused = spawnSleepWithPID(pid);
    ASSERT_EQ(reused, pid) << "clone3 could not give the freed pid to a new process";
    ASSERT_TRUE(waitForComm(reused, "sleep"));
    ASSERT_NE(ErrorExplainer::processStartTime(reused), started);
    EXPECT_FALSE(ProcessInspector::terminate(pid, started, false));
    int status = 0;
    EXPECT_EQ(::waitpid(reused, &status, WNOHANG), 0) << "the newcomer was signalled";
    ::kill(reused, SIGKILL);
    ::waitpid(reused, &status, 0);
}

TEST(DiagnosticsProcessInspector, QuitWithoutStartTimeNeedsAScan)
{
    Child unscanned({"sleep", "600"});
    ASSERT_TRUE(waitForComm(unscanned.pid(), "sleep"));
    EXPECT_FALSE(ProcessInspector::terminate(unscanned.pid(), std::nullopt, false));
    int status = 0;
    EXPECT_EQ(::waitpid(unscanned.pid(), &status, WNOHANG), 0) << "an unverified pid was signalled";
    EXPECT_FALSE(ProcessInspector::terminate(0, std::optional<std::uint64_t>(1), false));
    EXPECT_FALSE(ProcessInspector::terminate(::getpid(), ErrorExplainer::processStartTime(::getpid()), false));
}

TEST(DiagnosticsProcessInspector, RefusesInvalidOwnAndOtherUsersProcesses)
{
    EXPECT_FALSE(ProcessInspector::terminate(0, false));
    EXPECT_FALSE(ProcessInspector::terminate(-5, true));
    EXPECT_FALSE(ProcessInspector::terminate(::getpid(), false));

    Child other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "600"});
    for (int i = 0; i < 500; ++i) {
        std::ifstream comm("/proc/" + std::to_string(other.pid()) + "/comm");
        std::string name;
        if (comm >> name && name == "sleep")
            break;
        ::usleep(10000);
    }
    EXPECT_FALSE(ProcessInspector::terminate(other.pid(), false));
    int status = 0;
    EXPECT_EQ(::waitpid(other.pid(), &status, WNOHANG), 0) << "another user's process was signalled";
}

TEST(DiagnosticsProcessInspector, NormalizeRemovesTrailingSlashes)
{
    EXPECT_EQ(ProcessInspector::normalize("/"), "/");
    EXPECT_EQ(ProcessInspector::normalize("///"), "/");
    EXPECT_EQ(ProcessInspector::normalize("/a/b//"), "/a/b");
    EXPECT_EQ(ProcessInspector::normalize("a"), "a");
}
