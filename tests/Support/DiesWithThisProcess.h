// The one rule by which every child a test starts (a server, a bus, a display, the program, a tool, a
// copy of the test program) ends when the test process ends, however it ends: a failed assertion's
// return, an abort, or a SIGKILL of its own time limit or of a user.
#pragma once

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvel::testing {

// Whether the program `name` (a path, or found on PATH) is set-user-ID or set-group-ID.
inline bool isSetID(const std::string& name)
{
    std::vector<std::string> candidates;
    if (name.find('/') != std::string::npos) {
        candidates.push_back(name);
    } else if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            candidates.push_back((folder.empty() ? "." : folder) + "/" + name);
        }
    }
    for (const auto& candidate : candidates) {
        struct stat file {};
        if (::stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return (file.st_mode & (S_ISUID | S_ISGID)) != 0;
        }
    }
    return false;
}

// What runs between setpriv and the command: setpriv sets the signal after it starts, so a test process
// that ended in between (killed while it started the child) would never send it; the shell goes on to
// the command only while its parent is still the test process ($0). (tests/peers/while_parent.sh does
// the same for the peers a script starts.)
inline constexpr const char* parentCheck = "test \"$PPID\" = \"$0\" || exit 1; exec \"$@\"";

// The command that runs `argv` with the parent-death signal set (setpriv's --pdeathsig KILL), which the
// exec keeps. The kernel sends it when the thread that started the child ends, so only children started
// on the main thread (every test body and fixture) get it; one started by another thread is ended by its
// owner alone. The kernel clears it when the child's user or group changes: a command that is itself
// setpriv changing them gets the signal in that setpriv, which sets it after the change, and a set-ID
// program (Debian's ssh-agent is set-group-ID) runs with no new privileges, its set-ID bit ignored, so
// that it keeps this process's ids and the signal.
inline std::vector<std::string> diesWithThisProcess(const std::vector<std::string>& argv)
{
    if (argv.empty() || ::gettid() != ::getpid() || ::access("/usr/bin/setpriv", X_OK) != 0) {
        return argv;
    }
    std::vector<std::string> command{"/usr/bin/setpriv", "--pdeathsig", "KILL"};
    auto rest = argv.begin();
    if (argv[0] == "setpriv" || argv[0] == "/usr/bin/setpriv") {
        // Its own options first; the command after them.
        for (++rest; rest != argv.end() && rest->starts_with("-"); ++rest) {
            command.push_back(*rest);
            if (*rest == "--") {
                ++rest;
                break;
            }
        }
    } else if (isSetID(argv[0])) {
        command.push_back("--no-new-privs");
    }
    if (command.back() != "--") {
        command.push_back("--");
    }
    command.insert(command.end(), {"/bin/sh", "-c", parentCheck, std::to_string(::getpid())});
    const std::size_t first = command.size();
    command.insert(command.end(), rest, argv.end());
    // The test program itself, named by /proc/self/exe, would be the shell by the time the shell runs it.
    if (first < command.size() && command[first].starts_with("/proc/self/")) {
        char target[4096];
        const ssize_t n = ::readlink(command[first].c_str(), target, sizeof target - 1);
        if (n <= 0) {
            return argv;
        }
        command[first] = std::string(target, static_cast<std::size_t>(n));
    }
    return command;
}

// Waits until the child `pid`, started through diesWithThisProcess, runs its own command rather than
// setpriv or the parent check, for a test that looks at the child at once (its name, its executable); a
// child that ends, or ten seconds, end the wait. In the middle of an exec the command line reads empty
// (the new program's arguments are not yet in place) while the name is still the old program's.
inline void awaitOwnProgram(pid_t pid)
{
    const std::string commandLine = "/proc/" + std::to_string(pid) + "/cmdline";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::string arguments;
        if (const int fd = ::open(commandLine.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                arguments.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        }
        siginfo_t ended{};
        if (arguments.empty() &&
            ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == pid) {
            return;
        }
        const std::string first = arguments.substr(0, arguments.find('\0'));
        const bool between = arguments.empty() || first == "/usr/bin/setpriv" ||
                             (first == "/bin/sh" && arguments.find(parentCheck) != std::string::npos);
        if (!between || std::chrono::steady_clock::now() > deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace sorvel::testing
