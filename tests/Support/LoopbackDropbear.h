// Dropbear's SSH server on a free loopback port, beside OpenSSH's sshd (LoopbackSSHD.h), for the tests
// that talk SSH to a real server of another make. Everything lives in a private temporary folder: host
// keys of three types made by dropbearkey, a client key the current user logs in with, a home folder
// of the server's own holding .ssh/authorized_keys, and Dropbear's log (tests/peers/loopback_dropbear.sh
// prepares them and starts `dropbear -F -E` in a private mount namespace). Its "sftp" subsystem is
// OpenSSH's sftp-server. The server runs as a child for as long as the object lives. Needs root.
//
//     sorvel::testing::LoopbackDropbear dropbear({"-W", "8192"}); // throws with its log when it cannot start
//     connect to "127.0.0.1", dropbear.port(); log in as dropbear.user() with dropbear.clientKeyPath()
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

class LoopbackDropbear {
public:
    // `extraArguments`: arguments for dropbear after the loopback port and host keys ("-W", "8192").
    // `sftpServerReplacement`: when given, a file the server finds in place of OpenSSH's sftp-server (a
    // file that is not executable, a script that fails), in the server's namespace only.
    explicit LoopbackDropbear(std::vector<std::string> extraArguments = {}, std::string sftpServerReplacement = {})
        : extraArguments_(std::move(extraArguments)), sftpServerReplacement_(std::move(sftpServerReplacement))
    {
        // A port taken between choosing it and dropbear binding it makes dropbear exit ("No listening
        // ports available"): try again on another.
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (tryStart()) {
                return;
            }
        }
        throw std::runtime_error("dropbear did not answer with its identification on 127.0.0.1 (" +
                                 std::to_string(attempts) + " attempts on fresh ports, each given " +
                                 std::to_string(startDeadline.count()) + " s); its log:\n" + log());
    }
    ~LoopbackDropbear() { stop(); }
    LoopbackDropbear(const LoopbackDropbear&) = delete;
    LoopbackDropbear& operator=(const LoopbackDropbear&) = delete;

    int port() const { return port_; }
    // The listening dropbear; each connection is served by a child of it.
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    const std::string& folder() const { return dir_.path(); }
    // "ed25519", "ecdsa" (P-256) or "rsa" (2,048 bits).
    std::string hostKeyPath(const std::string& type) const { return dir_ / ("host_" + type); }
    // The one-line public form "type base64 comment" of a host key.
    std::string hostPublicKey(const std::string& type) const { return loopback::oneLine(hostKeyPath(type) + ".pub"); }
    std::string clientKeyPath() const { return dir_ / "client_ed25519"; }
    // The user the client key logs in as: the one running the tests (with the server's own home folder).
    static std::string user() { return loopback::currentUser(); }
    // The home folder the server gives the user, where commands and SFTP start.
    std::string home() const { return dir_ / "home"; }
    std::string log() const { return readFile(dir_ / "dropbear.log"); }
    // Lets the current user log in with one more key ("type base64 comment"); dropbear reads the file
    // anew for every login.
    void authorizeKey(const std::string& line) const
    {
        const std::string path = home() + "/.ssh/authorized_keys";
        std::string text = readFile(path);
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        writeFile(path, text + line + "\n");
    }

    // Arguments for OpenSSH's ssh client that reach this server with the client key and nothing of the
    // user's own configuration; the caller adds the host-key options, the destination and a command.
    std::vector<std::string> sshArguments() const { return loopback::sshArguments(port_, clientKeyPath()); }

    // Ends every connection of the server at once, as a server that goes away does.
    void killSessions() const
    {
        for (pid_t child : children()) {
            ::kill(child, SIGKILL);
        }
    }

    // Ends the connections and the server: a connection's process outlives the listening one.
    void stop()
    {
        if (process_) {
            const std::vector<pid_t> sessions = children();
            process_->stop();
            process_.reset();
            for (pid_t child : sessions) {
                ::kill(child, SIGKILL);
            }
        }
    }

private:
    static constexpr int attempts = 5;
    static constexpr auto startDeadline = std::chrono::seconds(60);

    bool tryStart()
    {
        ::unlink((dir_ / "port").c_str());
        std::vector<std::string> argv{"bash", std::string(SORVEL_PEERS_DIR) + "/loopback_dropbear.sh", dir_.path()};
        if (!sftpServerReplacement_.empty()) {
            argv.insert(argv.end(), {"--sftp-server", sftpServerReplacement_});
        }
        argv.insert(argv.end(), extraArguments_.begin(), extraArguments_.end());
        process_ = std::make_unique<PeerProcess>(argv, dir_ / "dropbear.log");
        auto deadline = std::chrono::steady_clock::now() + startDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!process_->running()) {
                process_.reset();
                return false;
            }
            std::string text = readFile(dir_ / "port");
            if (!text.empty() && text.back() == '\n' && answersAsThisServer(std::stoi(text))) {
                port_ = std::stoi(text);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return false;
    }

    // Whether this dropbear answers on the port with its identification line. Another server may have
    // taken the port before this one bound it: only a server that logs our connection ("Child
    // connection from 127.0.0.1:OURPORT") is this one.
    bool answersAsThisServer(int port) const
    {
        // The line is written as the connection is accepted, before the identification is sent.
        return loopback::answersWithBanner(port, [&](int localPort) {
            return log().find("Child connection from 127.0.0.1:" + std::to_string(localPort)) != std::string::npos;
        });
    }

    // The processes serving connections: the listening dropbear's children.
    std::vector<pid_t> children() const { return loopback::childrenOf(pid()); }

    std::vector<std::string> extraArguments_;
    std::string sftpServerReplacement_;
    ScratchDir dir_;
    std::unique_ptr<PeerProcess> process_;
    int port_ = 0;
};

} // namespace sorvel::testing
