// OpenSSH's sshd on a free loopback port for the tests that talk SSH to a real server. Everything lives
// in a private temporary folder: host keys of three types, a client key that the current user logs in
// with, authorized_keys, sshd_config and sshd's log (tests/peers/loopback_sshd.sh prepares them and
// starts `sshd -D -e -f`). The server runs as a child for as long as the object lives.
//
//     sorvel::testing::LoopbackSSHD sshd;           // throws with sshd's log when it cannot start
//     connect to "127.0.0.1", sshd.port(); log in as sshd.user() with sshd.clientKeyPath()
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/Support/PeerProcess.h"
#include "tests/Support/LoopbackServerTools.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

class LoopbackSSHD {
public:
    // A user who logs in by password, known only to this server (tests/peers/account_sshd.sh: sshd runs
    // in a private mount namespace with the account added to copies of the user database and a PAM
    // service that checks passwords with pam_unix). Needs root.
    struct Account {
        std::string user;
        std::string password;
    };
    // A password for such an account, new for each call.
    static std::string randomPassword()
    {
        std::random_device random;
        std::string password = "pw-";
        for (int i = 0; i < 16; ++i) {
            password += static_cast<char>('a' + random() % 26);
        }
        return password;
    }

    // `extraConfig`: sshd_config lines that take precedence over the defaults ("PasswordAuthentication
    // yes", "MaxStartups 100", ...).
    explicit LoopbackSSHD(std::vector<std::string> extraConfig = {}, std::optional<Account> account = std::nullopt)
        : extraConfig_(std::move(extraConfig)), account_(std::move(account))
    {
        // A port taken between choosing it and sshd binding it makes sshd exit: try again on another.
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (tryStart()) {
                return;
            }
        }
        throw std::runtime_error(notStarted("sshd"));
    }
    ~LoopbackSSHD() { stop(); }
    LoopbackSSHD(const LoopbackSSHD&) = delete;
    LoopbackSSHD& operator=(const LoopbackSSHD&) = delete;

    int port() const { return port_; }
    // The listening sshd's process; each connection's session runs in a child of it.
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    // Ends every session of the server at once, as a server that goes away does: each session's process
    // group, below the listening sshd.
    void killSessions() const
    {
        for (pid_t child : loopback::childrenOf(pid())) {
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
        }
    }
    // Stops every session of the server and all it runs (SIGSTOP), as a server that freezes does: its
    // connections stay open and nothing on them answers. `thawSessions` lets them go on.
    void freezeSessions() const { signalSessions(SIGSTOP); }
    void thawSessions() const { signalSessions(SIGCONT); }
    const std::string& folder() const { return dir_.path(); }
    // "ed25519", "ecdsa" (P-256) or "rsa" (2,048 bits).
    std::string hostKeyPath(const std::string& type) const { return dir_ / ("host_" + type); }
    // The one-line public form "type base64 comment" of a host key.
    std::string hostPublicKey(const std::string& type) const { return loopback::oneLine(hostKeyPath(type) + ".pub"); }
    std::string clientKeyPath() const { return dir_ / "client_ed25519"; }
    // The user the client key logs in as: the one running the tests.
    static std::string user() { return loopback::currentUser(); }
    std::string log() const { return readFile(dir_ / "sshd.log"); }
    // Whether sshd's log comes to hold `text` within `bound`: sshd's monitor writes its line about a login
    // on its own time, possibly after the client has been told the outcome.
    bool logShows(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(10)) const
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Lets the current user log in with one more key ("type base64 comment"); sshd reads the file anew
    // for every login.
    void authorizeKey(const std::string& line) const
    {
        std::string text = readFile(dir_ / "authorized_keys");
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        writeFile(dir_ / "authorized_keys", text + line + "\n");
    }
    // Starts the server again on a fresh port with other extra configuration; the keys stay.
    void restart(std::vector<std::string> extraConfig)
    {
        stop();
        extraConfig_ = std::move(extraConfig);
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (tryStart()) {
                return;
            }
        }
        throw std::runtime_error(notStarted("sshd, started again,"));
    }

    // Arguments for OpenSSH's ssh client that reach this server with the client key and nothing of the
    // user's own configuration; the caller adds the host-key options, the destination and a command.
    std::vector<std::string> sshArguments() const { return loopback::sshArguments(port_, clientKeyPath()); }

    void stop()
    {
        if (process_) {
            process_->stop();
            process_.reset();
        }
    }

private:
    static constexpr int attempts = 5;
    static constexpr auto startDeadline = std::chrono::seconds(60);

    std::string notStarted(const std::string& what) const
    {
        return what + " did not answer with its identification on 127.0.0.1 (" + std::to_string(attempts) +
               " attempts on fresh ports, each given " + std::to_string(startDeadline.count()) +
               " s); its log:\n" + log();
    }

    bool tryStart()
    {
        ::unlink((dir_ / "port").c_str());
        std::vector<std::string> argv{"bash", std::string(SORVEL_PEERS_DIR) + "/loopback_sshd.sh", dir_.path()};
        if (account_) {
            argv = {"bash", std::string(SORVEL_PEERS_DIR) + "/account_sshd.sh", dir_.path(), account_->user,
                    account_->password};
        }
        argv.insert(argv.end(), extraConfig_.begin(), extraConfig_.end());
        process_ = std::make_unique<PeerProcess>(argv, dir_ / "sshd.log");
        auto deadline = std::chrono::steady_clock::now() + startDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!process_->running()) {
                process_.reset();
                return false;
            }
            // The port was free when the script picked it, but another server may have taken it before
            // this sshd bound it: only a port this sshd says it listens on is its own.
            std::string text = readFile(dir_ / "port");
            if (!text.empty() && text.back() == '\n' && listensOn(std::stoi(text)) &&
                loopback::answersWithBanner(std::stoi(text))) {
                port_ = std::stoi(text);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return false;
    }

    // Every process below the listening sshd, parents before their children.
    void signalSessions(int signal) const
    {
        std::vector<pid_t> below = loopback::childrenOf(pid());
        for (std::size_t i = 0; i < below.size(); ++i) {
            for (pid_t child : loopback::childrenOf(below[i])) {
                below.push_back(child);
            }
        }
        for (pid_t process : below) {
            ::kill(process, signal);
        }
    }

    bool listensOn(int port) const
    {
        return log().find("Server listening on 127.0.0.1 port " + std::to_string(port) + ".") != std::string::npos;
    }

    std::vector<std::string> extraConfig_;
    std::optional<Account> account_;
    ScratchDir dir_;
    std::unique_ptr<PeerProcess> process_;
    int port_ = 0;
};

} // namespace sorvel::testing
