// The real servers the SFTP tests run against, behind one interface: OpenSSH's sftp-server as a child
// over pipes, or the "sftp" subsystem of a loopback sshd reached through the program's own SSH
// connection. The other variants put the tests' relay in front of the server: hiding an extension from
// the VERSION reply, keeping three REALPATH requests and hanging up, answering reads short or empty,
// naming listed entries with names no path can take.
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
enum class ServerVariant {
    plain,
    withoutPosixRename,
    hangsUpAfterThreeRealpaths,
    withoutCopyData,
    halvesReads,
    sendsEmptyData,
    namesAnEntryWithASlash,
    namesAnEntryEmpty,
    namesAnEntryTwice,
};

inline std::string relayPath()
{
    return std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py";
}

// The relay's options for a variant; none for the plain server.
inline std::vector<std::string> relayOptions(ServerVariant variant)
{
    switch (variant) {
    case ServerVariant::plain:
        return {};
    case ServerVariant::withoutPosixRename:
        return {"--drop-extension", "posix-rename@openssh.com"};
    case ServerVariant::hangsUpAfterThreeRealpaths:
        return {"--hang-up-after-realpaths", "3"};
    case ServerVariant::withoutCopyData:
        return {"--drop-extension", "copy-data"};
    // Without "copy-data" a copy streams, and its reads meet the relay.
    case ServerVariant::halvesReads:
        return {"--drop-extension", "copy-data", "--halve-reads"};
    case ServerVariant::sendsEmptyData:
        return {"--drop-extension", "copy-data", "--empty-data"};
    case ServerVariant::namesAnEntryWithASlash:
        return {"--entry-names", "slash"};
    case ServerVariant::namesAnEntryEmpty:
        return {"--entry-names", "empty"};
    case ServerVariant::namesAnEntryTwice:
        return {"--entry-names", "twice"};
    }
    return {};
}

// What starts the relay in front of the server: python3, the relay, its options and "--".
inline std::vector<std::string> relayWrapper(const std::vector<std::string>& options)
{
    std::vector<std::string> wrapper{"python3", relayPath()};
    wrapper.insert(wrapper.end(), options.begin(), options.end());
    wrapper.push_back("--");
    return wrapper;
}

inline std::vector<std::string> relayArguments(ServerVariant variant)
{
    return variant == ServerVariant::plain ? std::vector<std::string>{} : relayWrapper(relayOptions(variant));
}

// The sshd subsystem of a variant: "sftp" for the plain server.
inline std::string subsystemName(ServerVariant variant)
{
    return variant == ServerVariant::plain ? "sftp" : "sftp-variant-" + std::to_string(static_cast<int>(variant));
}

inline const std::vector<ServerVariant>& relayedVariants()
{
    static const std::vector<ServerVariant> variants{
        ServerVariant::withoutPosixRename,     ServerVariant::hangsUpAfterThreeRealpaths,
        ServerVariant::withoutCopyData,        ServerVariant::halvesReads,
        ServerVariant::sendsEmptyData,         ServerVariant::namesAnEntryWithASlash,
        ServerVariant::namesAnEntryEmpty,      ServerVariant::namesAnEntryTwice};
    return variants;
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
        return ssh_->openSubsystem(subsystemName(variant), 20);
    }

    // The child behind the last channel over pipes.
    testing::ChildSFTPServer& lastChild() { return *children_.back(); }

private:
    static std::string subsystem(ServerVariant variant)
    {
        std::string line = "Subsystem " + subsystemName(variant);
        for (const auto& argument : relayArguments(variant)) {
            line += " " + argument;
        }
        return line + " " + testing::sftpServerPath;
    }

    // One server for the whole test process, with the relay variants as further subsystems.
    static testing::LoopbackSSHD& sshd()
    {
        static testing::LoopbackSSHD server([] {
            std::vector<std::string> lines;
            for (auto variant : relayedVariants()) {
                lines.push_back(subsystem(variant));
            }
            return lines;
        }());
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
