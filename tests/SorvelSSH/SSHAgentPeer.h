// OpenSSH's ssh-agent for the tests, on a socket in a private folder (in /tmp, so that a long TMPDIR
// leaves the socket's path short enough), with keys added by ssh-add. It runs as a child for as long as
// the object lives.
#pragma once

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/ShortSocketPaths.h"

namespace sorvel::ssh::test {

class SSHAgentPeer {
public:
    // `environment`: more variables for the agent (SSH_ASKPASS for keys added with confirmation).
    explicit SSHAgentPeer(const std::map<std::string, std::string>& environment = {})
        : socketPath_(dir_ / "agent.sock"),
          process_({"ssh-agent", "-D", "-a", socketPath_}, dir_ / "agent.log", environment)
    {
        // The socket's file appears when the agent binds it, a moment before it listens: the agent is
        // ready once a connection to it succeeds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!accepts() && process_.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!accepts()) {
            throw std::runtime_error("ssh-agent did not accept connections on " + socketPath_ +
                                     " within 60 s" + (process_.running() ? "" : " (the agent ended)") +
                                     "; its log:\n" + sorvel::testing::readFile(dir_ / "agent.log"));
        }
    }

    const std::string& socketPath() const { return socketPath_; }

    // ssh-add with its options ("-c" to confirm each use) and the key file.
    void add(const std::string& keyPath, std::vector<std::string> options = {})
    {
        std::vector<std::string> argv{"ssh-add", "-q"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(keyPath);
        auto result = sorvel::testing::runTool(argv, {{"SSH_AUTH_SOCK", socketPath_}});
        if (result.status != 0) {
            throw std::runtime_error("ssh-add failed: " + result.output);
        }
    }

private:
    bool accepts() const
    {
        if (!sorvel::testing::exists(socketPath_)) {
            return false;
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath_.c_str());
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return connected;
    }

    sorvel::testing::ScratchDir dir_{sorvel::testing::shortSocketFolder};
    std::string socketPath_;
    sorvel::testing::PeerProcess process_;
};

} // namespace sorvel::ssh::test
