// A peer program the tests start as a child (sshd, ssh-agent, ...): started without a shell, its
// output appended to a log file, ended with SIGTERM (then SIGKILL) when the object goes, and with the
// test process.
#pragma once

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/Support/DiesWithThisProcess.h"

extern char** environ;

namespace sorvel::testing {

class PeerProcess {
public:
    PeerProcess(const std::vector<std::string>& argv, const std::string& logPath,
                const std::map<std::string, std::string>& extraEnvironment = {})
    {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=');
            if (equals != std::string::npos) {
                environment[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        for (const auto& [key, value] : extraEnvironment) {
            environment[key] = value;
        }
        std::vector<std::string> envText;
        for (const auto& [key, value] : environment) {
            envText.push_back(key + "=" + value);
        }
        const std::vector<std::string> command = diesWithThisProcess(argv);
        std::vector<char*> args;
        for (const auto& a : command) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envText) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int status = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
        awaitOwnProgram(pid_);
    }
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Whether the child still runs; reaps it when it has ended.
    bool running()
    {
        if (pid_ <= 0) {
            return false;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // The first whole line of the peer's log that `wanted` accepts, once it is there; throws what the log
    // holds when the peer ends first or `limit` runs out (`what` names the peer).
    std::string awaitLine(const std::string& logPath, const std::string& what,
                          const std::function<bool(const std::string&)>& wanted,
                          std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::ifstream log(logPath);
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line) && !lines.eof();) {
                if (wanted(line)) {
                    return line;
                }
            }
            if (!running() || std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(what + " did not start: " + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The port a server peer names in its log, on a line "READY <port>", once it listens.
    int readyPort(const std::string& logPath, const std::string& what,
                  std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const std::string line = awaitLine(
            logPath, what, [](const std::string& text) { return text.find("READY ") != std::string::npos; },
            limit);
        return std::stoi(line.substr(line.find("READY ") + 6));
    }

    void stop()
    {
        if (!running()) {
            return;
        }
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

} // namespace sorvel::testing
