// Our side of the SSH and SFTP benchmarks as a fresh process, as ssh and sftp are: each run connects to
// the loopback server with the given cipher, logs in with the key file, trusts the host key only through
// the known_hosts file, does its work the way the program does it, and disconnects. It links only
// SorvelSFTP (and what that needs), so its start costs what the program's own code costs.
//
//   sorvel-bench-ssh exec     PORT USER KEY KNOWN_HOSTS CIPHER COMMAND        standard input to COMMAND
//   sorvel-bench-ssh login    PORT USER KEY KNOWN_HOSTS CIPHER COMMAND        the same, logged in by the key
//   sorvel-bench-ssh list     PORT USER KEY KNOWN_HOSTS CIPHER FOLDER         through the server provider
//   sorvel-bench-ssh read     PORT USER KEY KNOWN_HOSTS CIPHER FILE           16 reads in flight, bytes dropped
//   sorvel-bench-ssh download PORT USER KEY KNOWN_HOSTS CIPHER SOURCE FOLDER  through the transfer service
//   sorvel-bench-ssh upload   PORT USER KEY KNOWN_HOSTS CIPHER SOURCE FOLDER  the same, by parallel SFTP
//   sorvel-bench-ssh tarpipe  PORT USER KEY KNOWN_HOSTS CIPHER SOURCE FOLDER  the same, by the tar pipe
//   sorvel-bench-ssh remove   PORT USER KEY KNOWN_HOSTS CIPHER PATH           counted, then removed
//
// Exits with 0 only when the work completed as it should (every byte sent and the command exited with 0,
// after a login by the key for `login`; the transfer created its item; every entry was removed), printing
// what it did: the entries listed (one name a line), or the bytes read.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <QUuid>

#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

using namespace sorvel;

namespace {

// The program's own number of requests in flight on an SFTP session.
constexpr int inFlight = 16;

std::shared_ptr<ssh::SSHClient> connect(char** argv)
{
    ssh::SSHConnectionOptions options(
        "127.0.0.1", std::atoi(argv[2]), argv[3], {ssh::SSHCredential::privateKey(argv[4])}, 20, 30.0,
        std::make_shared<ssh::KnownHostsStore>(std::string(argv[5]), std::string(argv[5]) + ".unused"));
    options.algorithms.kex = {bench::benchKex};
    options.algorithms.ciphers = {argv[6]};
    options.algorithms.hostKey = {"ssh-ed25519"};
    return ssh::SSHClient::connect(options, std::make_shared<bench::KnownOnly>());
}

int exec(char** argv, bool byKey)
{
    auto client = connect(argv);
    if (byKey && client->authenticationMethod() != "publickey") {
        std::fprintf(stderr, "logged in by %s, not by the key\n", client->authenticationMethod().c_str());
        return 1;
    }
    auto channel = client->openExec(argv[7], 20);
    ssh::Bytes buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        channel->write(ssh::ByteView(buffer.data(), static_cast<std::size_t>(n)));
    }
    channel->sendEOF();
    const bool ok = channel->exitStatus() == 0;
    channel->close();
    client->disconnect();
    return ok ? 0 : 1;
}

// The connection as the program makes it for a server: the SFTP session, the provider and the transfer
// service over one SSH connection. `work` runs between connect and disconnect.
template <typename Work> int withSession(char** argv, Work work)
{
    auto client = connect(argv);
    auto sftp = std::make_shared<sftp::SFTPClient>(client->openSubsystem("sftp"), inFlight);
    int status = 1;
    try {
        status = work(sftp, client);
    } catch (...) {
        sftp->shutdown();
        client->disconnect();
        throw;
    }
    sftp->shutdown();
    client->disconnect();
    return status;
}

int transfer(char** argv, bool upload, TransferStrategyKind strategy = TransferStrategyKind::parallel)
{
    return withSession(argv, [&](const std::shared_ptr<sftp::SFTPClient>& sftp,
                                 const std::shared_ptr<ssh::SSHClient>& client) {
        TransferSettings settings;
        if (upload) {
            settings.tarMode = TarPipeMode::never;
        }
        sftp::SFTPTransferService service(sftp, client, settings);
        const std::vector<TransferItem> items{TransferItem(argv[7], std::nullopt, ConflictResolution::replace)};
        const bool byTar = strategy == TransferStrategyKind::tarPipe;
        auto report = !upload ? service.download(items, argv[8], {})
                      : byTar ? service.upload(items, argv[8], TransferStrategyKind::tarPipe, {})
                              : service.upload(items, argv[8], {});
        if (report.createdTopLevelPaths.size() != 1 || (upload && report.strategy != strategy)) {
            std::fprintf(stderr, "the transfer did not create its item%s\n",
                         !upload ? "" : byTar ? " by the tar pipe" : " by parallel SFTP");
            return 1;
        }
        std::printf("%s\n", report.createdTopLevelPaths.front().c_str());
        return 0;
    });
}

int removeTree(char** argv)
{
    return withSession(argv, [&](const std::shared_ptr<sftp::SFTPClient>& sftp,
                                 const std::shared_ptr<ssh::SSHClient>& client) {
        const QUuid serverID = QUuid::fromString(QStringLiteral("{3c6a9e21-5d7b-4f08-a1c2-0f9e8d7c6b5a}"));
        sftp::SFTPFileProvider provider(serverID, sftp, client);
        auto location = FileLocation::remote(serverID, argv[7]);
        auto outcome = provider.remove(provider.prepareRemoval(location, {}), {});
        std::printf("%lld entries\n", static_cast<long long>(outcome.deleted));
        return outcome.itemRemoved ? 0 : 1;
    });
}

// A pane's listing of a remote folder: the provider lists it with its attributes, as a pane opens it.
int listFolder(char** argv)
{
    return withSession(argv, [&](const std::shared_ptr<sftp::SFTPClient>& sftp,
                                 const std::shared_ptr<ssh::SSHClient>& client) {
        const QUuid serverID = QUuid::fromString(QStringLiteral("{3c6a9e21-5d7b-4f08-a1c2-0f9e8d7c6b5a}"));
        sftp::SFTPFileProvider provider(serverID, sftp, client);
        auto items = provider.list(FileLocation::remote(serverID, argv[7]), true);
        std::string out;
        for (const auto& item : items) {
            out += item.name + "\n";
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    });
}

// A file read whole with 16 reads of 261,120 bytes in flight, the bytes dropped: the session's own pace.
int readFile(char** argv)
{
    return withSession(argv, [&](const std::shared_ptr<sftp::SFTPClient>& sftp,
                                 const std::shared_ptr<ssh::SSHClient>&) {
        constexpr std::uint32_t chunk = 261'120;
        auto& connection = *sftp->connection();
        auto handle = connection.open(argv[7], sftp::SFTPOpenFlags::read);
        std::deque<std::shared_ptr<sftp::SFTPPending>> reads;
        std::uint64_t offset = 0;
        std::uint64_t total = 0;
        bool atEnd = false;
        while (!atEnd || !reads.empty()) {
            while (!atEnd && reads.size() < std::size_t(inFlight)) {
                reads.push_back(connection.start(sftp::SFTPRequest::read(handle, offset, chunk)));
                offset += chunk;
            }
            auto reply = reads.front()->takeValue();
            reads.pop_front();
            if (const auto* data = reply.as<sftp::SFTPResponse::Data>()) {
                total += data->data.size();
            } else {
                atEnd = true;
            }
        }
        connection.close(handle);
        std::printf("%llu bytes\n", static_cast<unsigned long long>(total));
        return 0;
    });
}

} // namespace

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if ((mode == "exec" || mode == "login") && argc == 8) {
            return exec(argv, mode == "login");
        }
        if (mode == "list" && argc == 8) {
            return listFolder(argv);
        }
        if (mode == "read" && argc == 8) {
            return readFile(argv);
        }
        if ((mode == "download" || mode == "upload") && argc == 9) {
            return transfer(argv, mode == "upload");
        }
        if (mode == "tarpipe" && argc == 9) {
            return transfer(argv, true, TransferStrategyKind::tarPipe);
        }
        if (mode == "remove" && argc == 8) {
            return removeTree(argv);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", mode.c_str(), error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s exec|login|list|read|download|upload|tarpipe|remove PORT USER KEY KNOWN_HOSTS CIPHER COMMAND|SOURCE [FOLDER]\n",
                 argv[0]);
    return 2;
}
