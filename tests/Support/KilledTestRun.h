// One test of this test program run as a process of its own and killed (SIGKILL) in the middle of its
// run, as a time limit or a user ends a test, and what is left after of the processes it started: every
// process below it while it ran (followed by pid and start time, since a killed parent's children pass
// to pid 1) and every process whose environment carries the run's mark.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

struct ProcessRow {
    pid_t parent = 0;
    std::uint64_t start = 0; // clock ticks after boot: with the pid, one process for good
    char state = '?';
    std::string name; // comm
};

// Every process of the machine now, by pid.
inline std::map<pid_t, ProcessRow> processTable()
{
    std::map<pid_t, ProcessRow> table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return table;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        const std::string stat = readFile(std::string("/proc/") + entry->d_name + "/stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        ProcessRow row;
        row.name = stat.substr(open + 1, close - open - 1);
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> field;
        for (std::string value; fields >> value;) {
            field.push_back(value);
        }
        if (field.size() < 20) {
            continue;
        }
        row.state = field[0].empty() ? '?' : field[0][0];
        row.parent = static_cast<pid_t>(std::stol(field[1]));
        row.start = std::stoull(field[19]);
        table[static_cast<pid_t>(pid)] = row;
    }
    ::closedir(proc);
    return table;
}

inline std::string commandLineOf(pid_t pid)
{
    std::string line = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

struct KilledRun {
    // Whether the test still ran when it was killed: if not, nothing was shown.
    bool killedMidway = false;
    // "pid command" of each process it started that is still there, ended after it was counted, and of
    // each one that started after the kill.
    std::vector<std::string> left;
    std::string log;
};

// Runs test `filter` of this program, waits until a process named `awaited` runs below it, lets `after`
// pass, kills the test process and, `grace` later (time for what ends by itself once its peers are
// gone, as display clients do), answers what is left of what it started.
inline KilledRun killMidway(const std::string& filter, const std::string& awaited,
                            std::chrono::milliseconds after,
                            std::chrono::seconds grace = std::chrono::seconds(20))
{
    ScratchDir folder;
    const std::string log = folder / "run.log";
    std::random_device random;
    const std::string markVariable = "SORVEL_KILLED_RUN";
    const std::string mark = std::to_string(random()) + "-" + std::to_string(random());

    std::map<pid_t, std::pair<std::uint64_t, std::string>> seen; // pid: start, command
    KilledRun run;
    PeerProcess test({"/proc/self/exe", "--gtest_filter=" + filter}, log, {{markVariable, mark}});
    const pid_t root = test.pid();
    // Adds what runs below the test now; true once `awaited` is among it.
    auto follow = [&] {
        const auto table = processTable();
        std::set<pid_t> below{root};
        bool found = false;
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [pid, row] : table) {
                if (!below.contains(pid) && below.contains(row.parent)) {
                    below.insert(pid);
                    grew = true;
                    seen.emplace(pid, std::make_pair(row.start, commandLineOf(pid)));
                    found = found || row.name == awaited;
                }
            }
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!follow()) {
        if (!test.running() || std::chrono::steady_clock::now() > deadline) {
            run.log = readFile(log);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const auto until = std::chrono::steady_clock::now() + after;
         std::chrono::steady_clock::now() < until;) {
        follow();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.killedMidway = test.running();
    ::kill(root, SIGKILL);
    test.stop();
    // In clock ticks after boot, as start times are; a process of the run that starts later shows that
    // something of it went on working.
    const auto killedAt = static_cast<std::uint64_t>(std::stod(readFile("/proc/uptime")) *
                                                     static_cast<double>(::sysconf(_SC_CLK_TCK)));

    // What is still there: a process seen below the test (the same start time, not a zombie), or one
    // carrying the mark; and what of it started after the kill.
    std::map<pid_t, std::string> startedLater;
    auto stillThere = [&] {
        std::map<pid_t, std::string> left;
        const auto table = processTable();
        for (const auto& [pid, started] : seen) {
            const auto row = table.find(pid);
            if (row != table.end() && row->second.start == started.first && row->second.state != 'Z') {
                left[pid] = started.second;
            }
        }
        for (const auto& [pid, row] : table) {
            if (row.state != 'Z' && pid != ::getpid() &&
                readFile("/proc/" + std::to_string(pid) + "/environ").find(markVariable + "=" + mark) !=
                    std::string::npos) {
                left.emplace(pid, commandLineOf(pid));
                if (row.start > killedAt + 1) {
                    startedLater.emplace(pid, commandLineOf(pid));
                }
            }
        }
        return left;
    };
    std::map<pid_t, std::string> left = stillThere();
    for (const auto until = std::chrono::steady_clock::now() + grace;
         !left.empty() && std::chrono::steady_clock::now() < until; left = stillThere()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const auto& [pid, command] : left) {
        run.left.push_back(std::to_string(pid) + " " + command);
        ::kill(pid, SIGKILL);
    }
    for (const auto& [pid, command] : startedLater) {
        run.left.push_back(std::to_string(pid) + " " + command + "(started after the test was killed)");
    }
    run.log = readFile(log);
    return run;
}

// A moment to kill a test at: `after` once a process named `awaited` runs below it.
struct KillPoint {
    const char* name;
    const char* test;
    const char* awaited;
    std::chrono::milliseconds after;
};

inline void PrintTo(const KillPoint& point, std::ostream* out)
{
    *out << point.test << " killed " << point.after.count() << " ms after " << point.awaited << " started";
}

// The check of a killed test: it was killed while it ran, and nothing it started runs on. Defined here
// for each test program that kills its tests to instantiate with its own moments, in one file of it:
// INSTANTIATE_TEST_SUITE_P(, KilledTest, ::testing::Values(KillPoint{...}, ...), name).
class KilledTest : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KilledTest, LeavesNothingItStartedRunning)
{
    const KillPoint& point = GetParam();
    const KilledRun run = killMidway(point.test, point.awaited, point.after);
    ASSERT_TRUE(run.killedMidway) << "the test ended before it was killed: " << run.log;
    std::string left;
    for (const auto& process : run.left) {
        left += process + "\n";
    }
    EXPECT_TRUE(run.left.empty()) << "still running after the test was killed:\n" << left;
}

} // namespace sorvel::testing
