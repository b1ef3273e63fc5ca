// SIGKILL at random moments: a writer (tests/drivers/WriteDriver.cpp) run as a child process again and
// again and killed at a random point of its work, as a crash would end it, and a tree hash (find's kind,
// size, mode and link target, and sha256sum of every file) that tells what it left from what it had.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelPlatform/Write/LocalWrite.h"
#include "tests/Support/ScratchDir.h"

extern char** environ;

namespace sorvel::testing {

struct TreeEntry {
    std::string kind; // find's %y: f, d, l …
    std::int64_t size = 0;
    std::string mode;
    std::string link;
    std::string sha256; // of a file
    bool operator==(const TreeEntry&) const = default;
};
// By path relative to the root; the root itself is not listed.
using TreeHash = std::map<std::string, TreeEntry>;

inline TreeHash treeHash(const std::string& root)
{
    TreeHash tree;
    auto listing = runTool({"find", root, "-mindepth", "1", "-printf", "%P\t%y\t%s\t%m\t%l\n"});
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (auto tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        if (fields.size() == 5) {
            tree[fields[0]] = {fields[1], std::stoll(fields[2]), fields[3], fields[4], {}};
        }
    }
    auto sums = runTool({"sh", "-c", "cd \"$1\" && find . -type f -exec sha256sum {} +", "sh", root});
    std::istringstream sumLines(sums.output);
    for (std::string line; std::getline(sumLines, line);) {
        if (line.size() > 68 && line.compare(64, 4, "  ./") == 0) {
            if (auto found = tree.find(line.substr(68)); found != tree.end()) {
                found->second.sha256 = line.substr(0, 64);
            }
        }
    }
    return tree;
}

// The first component of `path` that is a working name of the local-write kit, as the path up to it.
inline std::optional<std::string> workingPrefix(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = std::min(path.find('/', start), path.size());
        if (platform::workingKindOf(std::string_view(path).substr(start, end - start))) {
            return path.substr(0, end);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// What a writer cut short may leave under `root`: every item under a final name is its source's (a file
// whole: its size, mode and content), and everything else lies below a hidden working name, which
// `listed` (the set-aside listing) must find. Answers the leftovers.
inline std::vector<std::string> expectWholeOrAbsent(const TreeHash& source, const std::string& root,
                                                    const std::function<bool(const std::string&)>& listed)
{
    std::vector<std::string> leftovers;
    for (const auto& [path, entry] : treeHash(root)) {
        if (auto working = workingPrefix(path)) {
            if (leftovers.empty() || leftovers.back() != *working) {
                leftovers.push_back(*working);
                EXPECT_TRUE(listed(root + "/" + *working)) << "a leftover the listing misses: " << *working;
            }
            continue;
        }
        auto original = source.find(path);
        if (original == source.end()) {
            ADD_FAILURE() << "an item of no source: " << path;
            continue;
        }
        EXPECT_EQ(entry.kind, original->second.kind) << path;
        if (entry.kind == "f") {
            EXPECT_EQ(entry.size, original->second.size) << "short under its final name: " << path;
            EXPECT_EQ(entry.sha256, original->second.sha256) << "other bytes under its final name: " << path;
            EXPECT_EQ(entry.mode, original->second.mode) << path;
        } else if (entry.kind == "l") {
            EXPECT_EQ(entry.link, original->second.link) << path;
        }
    }
    return leftovers;
}

// Makes this process the reaper of orphans below it, so that a tool a killed writer left running
// becomes visible as a child of ours.
inline void adoptOrphans()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Processes whose parent is this process.
inline std::vector<pid_t> liveChildren()
{
    std::vector<pid_t> children;
    const auto self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string status = readFile("/proc/" + name + "/status");
        auto at = status.find("\nPPid:\t");
        auto state = status.find("\nState:\t");
        if (at == std::string::npos || state == std::string::npos || status.compare(state + 8, 1, "Z") == 0) {
            continue;
        }
        if (status.substr(at + 7, status.find('\n', at + 7) - at - 7) == self) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    ::closedir(proc);
    return children;
}

// Reaps what has ended and answers whether no child of ours is left, waiting up to `patience` for the
// kernel to finish killing the ones whose parent died.
inline bool noChildrenLeft(std::chrono::milliseconds patience = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (liveChildren().empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct KillLoopResult {
    int runs = 0;
    int killed = 0; // runs the kill cut short (the others had finished)
};

// Runs the writer `argv` once to its end, to learn how long its work takes, then `runs` times more,
// each killed with SIGKILL after a random part (up to 1.2) of that time. `before` prepares each run,
// `after` examines what it left and is told whether the kill cut it short. With `wholeGroup` the writer
// runs in a process group of its own and the kill ends the group, as a crash ends a script and the
// tools it is running at once.
inline KillLoopResult killLoop(const std::vector<std::string>& argv, int runs,
                               const std::function<void()>& before,
                               const std::function<void(bool killed)>& after, bool wholeGroup = false)
{
    KillLoopResult result;
    before();
    const auto start = std::chrono::steady_clock::now();
    auto whole = runTool(argv);
    const auto duration = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(whole.status, 0) << whole.output;
    if (whole.status != 0) {
        return result;
    }
    after(false);

    const auto seed = std::random_device{}();
    SCOPED_TRACE("kill loop seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A first run slowed by a loaded machine would put most kills after the work's end: a run that
    // ends before its kill bounds the next delays by its own.
    auto longest = std::chrono::duration_cast<std::chrono::microseconds>(duration) * 6 / 5;
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ScratchDir logs;
    const std::string log = logs / "driver.log";
    for (int run = 0; run < runs && !::testing::Test::HasFatalFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        before();
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0600);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        if (wholeGroup) {
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            ::posix_spawnattr_setpgroup(&attributes, 0);
        }
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return result;
        }
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, longest.count())(random));
        std::this_thread::sleep_for(delay);
        ::kill(wholeGroup ? -pid : pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The group's other members end with it: reaped (adoptOrphans makes them ours) before the run
        // is examined.
        for (int wait = 0; wholeGroup && ::kill(-pid, 0) == 0 && wait < 5000; ++wait) {
            while (::waitpid(-pid, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(log);
            longest = std::max(std::min(longest, delay * 6 / 5), std::chrono::microseconds(1000));
        }
        ++result.runs;
        result.killed += killed ? 1 : 0;
        after(killed);
    }
    return result;
}

} // namespace sorvel::testing
