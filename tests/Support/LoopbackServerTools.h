// What the tests' loopback SSH servers (LoopbackSSHD.h, LoopbackDropbear.h) have in common: the user
// who logs in, a key file's one-line public form, OpenSSH client arguments that reach such a server
// with nothing of the user's own configuration, a probe for the server's identification line, and the
// processes a listening server started for its connections.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/Support/ScratchDir.h"

namespace sorvel::testing::loopback {

// The user the tests log in as: the one running them.
inline std::string currentUser()
{
    passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

// The text of a one-line file ("type base64 comment" of a public key) without its line end.
inline std::string oneLine(const std::string& path)
{
    std::string text = readFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Arguments for OpenSSH's ssh client that reach a loopback server on `port` with `key` and nothing of
// the user's own configuration; the caller adds the host-key options, the destination and a command.
inline std::vector<std::string> sshArguments(int port, const std::string& key)
{
    return {"ssh",
            "-F", "/dev/null",
            "-p", std::to_string(port),
            "-i", key,
            "-o", "IdentitiesOnly=yes",
            "-o", "BatchMode=yes",
            "-o", "GlobalKnownHostsFile=/dev/null",
            "-o", "ConnectTimeout=20",
            "-l", currentUser()};
}

// Whether an SSH server answers on the loopback port with its identification line; `ours`, when
// given, is asked too, with the probe's own local port, whether the server that answered is the one
// expected (its log names that port).
inline bool answersWithBanner(int port, const std::function<bool(int localPort)>& ours = {})
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        pollfd p{fd, POLLIN, 0};
        char buffer[8] = {0};
        ok = ::poll(&p, 1, 10'000) == 1 && ::recv(fd, buffer, sizeof buffer, MSG_WAITALL) == 8 &&
             std::string(buffer, 8) == "SSH-2.0-";
        ok = ok && (!ours || ours(ntohs(local.sin_port)));
    }
    ::close(fd);
    return ok;
}

// The processes whose parent is `parentPid` (a listening server's connections).
inline std::vector<pid_t> childrenOf(pid_t parentPid)
{
    std::vector<pid_t> found;
    if (parentPid <= 0) {
        return found;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 > line.size()) {
            continue;
        }
        std::istringstream fields(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == parentPid) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

} // namespace sorvel::testing::loopback
