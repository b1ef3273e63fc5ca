// The real servers the SFTP tests run against, behind one interface: OpenSSH's sftp-server as a child
// over pipes, or the "sftp" subsystem of a loopback sshd reached through the program's own SSH
// connection. Two variants put the tests' relay in front of the server: one that hides
// "posix-rename@openssh.com" from the VERSION reply, one that keeps three REALPATH requests and hangs up.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/Support/ChildSFTPServer.h"
#include "tests/Support/LoopbackSSHD.h"

namespace sorvel::sftp::test {

enum class Transport { pipes, sshd };
enum class ServerVariant { plain, withoutPosixRename, hangsUpAfterThreeRealpaths };

inline std::string relayPath()
{
    return std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py";
}

inline std::vector<std::string> relayArguments(ServerVariant variant)
{
    switch (variant) {
    case ServerVariant::plain:
        return {};
    case ServerVariant::withoutPosixRename:
        return {"python3", relayPath(), "--drop-extension", "posix-rename@openssh.com", "--"};
    case ServerVariant::hangsUpAfterThreeRealpaths:
        return {"python3", relayPath(), "--hang-up-after-realpaths", "3", "--"};
    }
    return {};
}

class SFTPPeer {
public:
    explicit SFTPPeer(Transport transport) : transport_(transport) {}
    ~SFTPPeer()
    {
        children_.clear();
        if (ssh_) {
            ssh_->disconnect();
        }
    }

    Transport transport() const { return transport_; }

    // A fresh channel to a server of that variant. `asNobody` runs the server as the user nobody (over
    // pipes only: sshd would need nobody to log in), and `startFolder` is where a server over pipes
    // starts, as a login starts in the account's home (else in the test's own folder).
    std::shared_ptr<SSHDataChannel> open(ServerVariant variant = ServerVariant::plain, bool asNobody = false,
                                         const std::string& startFolder = {})
    {
        if (transport_ == Transport::pipes) {
            testing::ChildSFTPServer::Options options;
            options.wrapper = relayArguments(variant);
            options.asNobody = asNobody;
            if (!startFolder.empty()) {
                options.arguments = {"-d", startFolder};
            }
            children_.push_back(std::make_unique<testing::ChildSFTPServer>(options));
            return children_.back()->channel();
        }
        if (!ssh_) {
            ssh_ = ssh::SSHClient::connect(ssh::test::loopbackOptions(sshd().port(), knownHosts_.store()),
                                           std::make_shared<ssh::test::RecordingVerifier>(true), nullptr,
                                           ssh::test::testLogin());
        }
        switch (variant) {
        case ServerVariant::plain:
            return ssh_->openSubsystem("sftp", 20);
        case ServerVariant::withoutPosixRename:
            return ssh_->openSubsystem("sftp-without-posix-rename", 20);
        case ServerVariant::hangsUpAfterThreeRealpaths:
            return ssh_->openSubsystem("sftp-hang-up", 20);
        }
        return nullptr;
    }

    // The child behind the last channel over pipes.
    testing::ChildSFTPServer& lastChild() { return *children_.back(); }

private:
    static std::string subsystem(const std::string& name, ServerVariant variant)
    {
        std::string line = "Subsystem " + name;
        for (const auto& argument : relayArguments(variant)) {
            line += " " + argument;
        }
        return line + " " + testing::sftpServerPath;
    }

    // One server for the whole test process, with the relay variants as further subsystems.
    static testing::LoopbackSSHD& sshd()
    {
        static testing::LoopbackSSHD server({subsystem("sftp-without-posix-rename", ServerVariant::withoutPosixRename),
                                             subsystem("sftp-hang-up", ServerVariant::hangsUpAfterThreeRealpaths)});
        static bool authorized = [] {
            server.authorizeKey(ssh::test::loginKey()->openSSHLine());
            return true;
        }();
        (void)authorized;
        return server;
    }

    Transport transport_;
    std::vector<std::unique_ptr<testing::ChildSFTPServer>> children_;
    ssh::test::PrivateKnownHosts knownHosts_;
    std::shared_ptr<ssh::SSHClient> ssh_;
};

inline std::string transportName(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::pipes ? "OverPipes" : "OverSSHD";
}

inline void PrintTo(Transport transport, std::ostream* out)
{
    *out << (transport == Transport::pipes ? "pipes" : "sshd");
}

} // namespace sorvel::sftp::test
