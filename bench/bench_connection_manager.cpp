// Connecting to a server through the connection manager with an Ed25519 key file, up to the listing of
// a home of 1,000 entries, against `sftp -b` running `ls -la` there: the same loopback sshd, key
// exchange, host key and cipher, each side a fresh process (ours is this executable with "--connect":
// ssh_config, the credentials, the host-key check against the program's known_hosts, SFTP with 16
// requests in flight, the home read, the round trip measured, then the listing printed one entry a
// line). Both outputs must name the 1,000 entries. The whole run takes place in a home of its own
// (tests/peers/with_home.sh), so that sshd's session starts in the listed folder. The goal is a ratio
// of at most 1.1.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "Sorvel/Servers/Keychain.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"

using namespace sorvel;

namespace {

const char* const cipher = "aes256-gcm@openssh.com";
const long entries = 1000;

// The child: one connect through the manager and the home's listing on standard output.
int connectAndList(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    SettingsKey::registerDefaults(SettingsStore::standard());
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    app::ProviderStore registry;
    app::ConnectionManager manager(
        registry, std::make_shared<app::SecretServiceKeychain>(app::SecretServiceKeychain::Backend::memoryOnly));
    ServerConfig server{QUuid::createUuid(), "Bench", "127.0.0.1", std::atoi(argv[2]),
                        testing::LoopbackSSHD::user(), SSHAuthMethod::publicKey(argv[3]), std::nullopt};
    auto connected = manager.connect(server);
    while (!connected.isReady()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    auto connection = connected.get();
    std::string out;
    for (const auto& item : connection.provider->list(FileLocation::remote(server.id, connection.home), true)) {
        out += item.name;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    connection.sftp->shutdown();
    connection.ssh->disconnect();
    return 0;
}

std::function<std::string()> namesAllEntries(const std::string& file)
{
    return [file] {
        std::ifstream in(file);
        long found = 0;
        for (std::string line; std::getline(in, line);) {
            found += line.find("entry-") != std::string::npos ? 1 : 0;
        }
        return found == entries ? std::string() : "listed " + std::to_string(found) + " entries";
    };
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvel::bench;
    if (argc > 1 && std::strcmp(argv[1], "--connect") == 0) {
        // The manager's closes and the connection's threads end and are joined before the statics go.
        return sorvel::ProcessThreads::finish(connectAndList(argc, argv), true);
    }
    if (std::getenv("SORVEL_BENCH_IN_HOME") == nullptr) {
        Scratch home("home");
        ::setenv("SORVEL_BENCH_IN_HOME", "1", 1);
        return runCommand({"bash", std::string(SORVEL_PEERS_DIR) + "/with_home.sh", home.path(), selfPath()}) == 0
                   ? 0
                   : 1;
    }
    const std::string title = "connect through the connection manager with a key, list a home of 1,000 entries";
    if (!wanted(title)) {
        return 0;
    }
    Scratch scratch("connect");
    keepUserFoldersIn(scratch);
    const std::string home = RealHome::path();
    makeEmptyFiles(home, entries);
    testing::LoopbackSSHD sshd;
    // The program's known_hosts and the peer's hold the server's Ed25519 key alone.
    ::setenv("SORVEL_APP_SUPPORT", (scratch / "support").c_str(), 1);
    const std::string knownHosts = scratch / "known_hosts";
    {
        std::ofstream(knownHosts) << "[127.0.0.1]:" << sshd.port() << " " << sshd.hostPublicKey("ed25519") << "\n";
        ssh::KnownHostsStore(std::nullopt, ssh::KnownHostsStore::defaultAppFile())
            .add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey("ed25519")));
    }
    std::ofstream(scratch / "batch") << "ls -la\n";
    run({.title = title,
         .ours = {.label = "ours",
                  .command = {selfPath(), "--connect", std::to_string(sshd.port()), sshd.clientKeyPath()},
                  .outputFile = scratch / "ours.out",
                  .check = namesAllEntries(scratch / "ours.out")},
         .peer = {.label = pinnedLabel("sftp -b"),
                  .command = sftpCommand(sshd.port(), sshd.clientKeyPath(), testing::LoopbackSSHD::user(), cipher,
                                         knownHosts, scratch / "batch",
                                         {"-o", "BatchMode=yes"}),
                  .outputFile = scratch / "sftp.out",
                  .check = namesAllEntries(scratch / "sftp.out")},
         .runs = 20,
         .goal = {.time = 1.1}});
    return exitStatus();
}
