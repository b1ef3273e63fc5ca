// What `make run` and `make test` build, read from the commands make would run (`make -n`): the program
// alone for run, everything (tests and the modules' sanitizer copies) for test. And how the run of
// `make bench` (scripts/run-benchmarks) ends, with a stand-in benchmark: on the terminal's interrupt,
// and at its time limit.
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/Support/KillLoop.h"
#include "tests/Support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using sorvel::testing::readFile;
using sorvel::testing::ScratchDir;

// The lines `make -n TARGET` prints in the source folder, with a build folder that is never made.
std::string plannedCommands(const std::string& target)
{
    std::string command = std::string("make -n -C '") + SORVEL_SOURCE_DIR + "' " + target +
                          " BUILD=/nonexistent/sorvel-build JOBS=3 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    std::array<char, 4096> chunk{};
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) {
        output += chunk.data();
    }
    return output;
}

TEST(MakeTargets, RunBuildsTheProgramAloneAndTestBuildsEverything)
{
    const std::string build = "cmake --build /nonexistent/sorvel-build -j 3";
    auto run = plannedCommands("run");
    EXPECT_NE(run.find(build + " --target sorvel\n"), std::string::npos) << run;
    EXPECT_NE(run.find("/nonexistent/sorvel-build/Sorvel/sorvel"), std::string::npos) << run;
    auto test = plannedCommands("test");
    EXPECT_NE(test.find(build + "\n"), std::string::npos) << test;
    EXPECT_NE(test.find("ctest --test-dir /nonexistent/sorvel-build"), std::string::npos) << test;
}

// A benchmark as the run sees one: it makes a scratch folder and notes it where the run says, as the
// benchmarks' support does, and starts a server that takes no notice of TERM, INT or HUP; it notes its
// own pid, its group, the server's pid and its scratch folder in $STANDIN_RECORDS, then works for
// minutes. Stopped, it ends at once without removing its folder, as a benchmark KILLed in the middle of
// its removal; one that `takesNoNoticeOfTheStop` takes no notice of TERM, INT or HUP itself either, as a
// benchmark stuck in its clean-up.
// The run's temporary folder is one of the test's, so that what any part of the run leaves there shows.
class StandInRun {
public:
    explicit StandInRun(bool takesNoNoticeOfTheStop = false)
    {
        for (const auto& folder : {tree, tree + "/bench", records, temporary}) {
            ::mkdir(folder.c_str(), 0700);
        }
        sorvel::testing::writeFile(tree + "/bench/bench_standin",
                                   std::string("#!/bin/bash\n") +
                                       (takesNoNoticeOfTheStop ? "trap '' TERM INT HUP\n" : "") +
                                       "scratch=$(mktemp -d \"$TMPDIR/sorvel-bench-standin-XXXXXX\")\n"
                                       "printf '%s\\0' \"$scratch\" >> \"$SORVEL_BENCH_SCRATCH_RECORD\"\n"
                                       "(trap '' TERM INT HUP; exec sleep 300) &\n"
                                       "echo $! > \"$STANDIN_RECORDS/server\"\n"
                                       "echo $$ > \"$STANDIN_RECORDS/bench\"\n"
                                       "cut -d' ' -f5 /proc/$$/stat > \"$STANDIN_RECORDS/group\"\n"
                                       "echo \"$scratch\" > \"$STANDIN_RECORDS/scratch\"\n"
                                       "sleep 300 &\n"
                                       ": > \"$STANDIN_RECORDS/ready\"\n"
                                       "wait\n",
                                   0755);
        sorvel::testing::adoptOrphans();
    }
    ~StandInRun()
    {
        // A run that did not stop them: the test's own processes end with it.
        for (const char* name : {"server", "bench"}) {
            if (const auto pid = recorded(name); pid > 0) {
                ::kill(pid, SIGKILL);
            }
        }
        if (const auto group = recorded("group"); group > 1 && group != ::getpgrp()) {
            ::kill(-group, SIGKILL);
        }
        sorvel::testing::noChildrenLeft();
    }

    std::vector<std::string> command() const
    {
        return {"/bin/bash", std::string(SORVEL_SOURCE_DIR) + "/scripts/run-benchmarks", tree};
    }
    std::map<std::string, std::string> environment(const std::string& limit = "900") const
    {
        return {{"TMPDIR", temporary}, {"STANDIN_RECORDS", records}, {"BENCH_LIMIT", limit}};
    }
    bool ready() const { return ::access((records + "/ready").c_str(), F_OK) == 0; }
    pid_t recorded(const char* name) const
    {
        return static_cast<pid_t>(std::atol(readFile(records + "/" + name).c_str()));
    }

    // Once the run has ended: no process it started runs on (each would be ours, orphaned), the
    // benchmark ran, and nothing is left in the temporary folder (its scratch folder, the run's shared one).
    void expectNothingLeft() const
    {
        EXPECT_GT(recorded("server"), 0);
        EXPECT_TRUE(sorvel::testing::noChildrenLeft()) << "a process the run started still runs";
        const auto left = sorvel::testing::runTool({"find", temporary, "-mindepth", "1", "-maxdepth", "1"});
        EXPECT_EQ(left.output, "") << "left in the temporary folder";
        EXPECT_NE(readFile(records + "/scratch"), "");
    }

    ScratchDir scratch;
    const std::string tree = scratch / "tree";
    const std::string records = scratch / "records";
    const std::string temporary = scratch / "tmp";
};

// What a command run on a terminal of its own printed, and how it ended.
struct TerminalRun {
    bool ended = false;
    int status = -1;
    std::chrono::steady_clock::duration afterInterrupt{};
    std::string output;
};

// Runs `argv` as the session leader on a new pseudo-terminal, as a shell runs `make bench` there; once
// `ready` holds, types the terminal's interrupt character (Ctrl+C), then waits up to `bound` for the
// command to end.
TerminalRun interruptOnTerminal(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env,
                                const std::function<bool()>& ready, std::chrono::seconds bound)
{
    TerminalRun run;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 ||
        ::ptsname_r(terminal, name, sizeof name) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    // Made before the fork: the child of a program with threads may not allocate.
    std::vector<std::string> environment = sorvel::testing::environmentWith(env);
    std::vector<char*> envp = sorvel::testing::execPointers(environment);
    std::vector<std::string> command = argv;
    std::vector<char*> args = sorvel::testing::execPointers(command);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // A session of its own, whose controlling terminal the first open of the terminal makes it.
        ::setsid();
        const int own = ::open(name, O_RDWR);
        if (own < 0) {
            ::_exit(126);
        }
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(own, fd);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    const auto drain = [&](int waitMs) {
        pollfd readable{terminal, POLLIN, 0};
        char buffer[4096];
        if (::poll(&readable, 1, waitMs) > 0) {
            const auto n = ::read(terminal, buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<std::size_t>(n));
            }
        }
    };
    const auto reaped = [&] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) {
            return false;
        }
        run.ended = true;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    };
    const auto readyBy = std::chrono::steady_clock::now() + 60s;
    while (!ready() && std::chrono::steady_clock::now() < readyBy && !reaped()) {
        drain(20);
    }
    if (!run.ended && ready()) {
        termios settings{};
        ::tcgetattr(terminal, &settings);
        const char interrupt = static_cast<char>(settings.c_cc[VINTR]);
        const auto typed = std::chrono::steady_clock::now();
        EXPECT_EQ(::write(terminal, &interrupt, 1), 1);
        while (!reaped() && std::chrono::steady_clock::now() < typed + bound) {
            drain(20);
        }
        run.afterInterrupt = std::chrono::steady_clock::now() - typed;
    }
    if (!run.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    drain(0);
    ::close(terminal);
    return run;
}

// Ctrl+C on the terminal of `make bench` while a benchmark runs: the run ends at once (the benchmark
// would have worked for minutes), with status 130, the benchmark and the server it started ended, and
// their scratch folders removed; within seconds also when the benchmark itself takes no notice of the
// stop (the bound is many times the run's grace, and well below a grace of half a minute).
TEST(MakeBench, CtrlCEndsTheRunAtOnceWithWhatItStartedAndTheScratchFolders)
{
    for (const bool takesNoNotice : {false, true}) {
        SCOPED_TRACE(takesNoNotice ? "a benchmark that takes no notice of the stop"
                                   : "a benchmark that stops");
        const StandInRun standIn(takesNoNotice);
        const auto run = interruptOnTerminal(
            standIn.command(), standIn.environment(), [&] { return standIn.ready(); }, 60s);
        ASSERT_TRUE(standIn.ready()) << run.output;
        EXPECT_TRUE(run.ended) << "still running a minute after Ctrl+C:\n" << run.output;
        EXPECT_LT(run.afterInterrupt, 15s) << run.output;
        EXPECT_EQ(run.status, 130) << run.output;
        standIn.expectNothingLeft();
    }
}

// A benchmark still running at BENCH_LIMIT is stopped with what it started, a server that took no
// notice of the stop among them, and the run says so and goes on to its end, status 1.
TEST(MakeBench, ABenchmarkStoppedAtTheLimitTakesWhatItStartedWithIt)
{
    const StandInRun standIn;
    const auto run = sorvel::testing::runTool(standIn.command(), standIn.environment("2"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("== bench_standin: took"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("; STOPPED after 2 s"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("== make bench's benchmarks took"), std::string::npos) << run.output;
    standIn.expectNothingLeft();
}

} // namespace
