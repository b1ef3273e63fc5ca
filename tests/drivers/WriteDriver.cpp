// The writer the kill tests end at random moments: one local copy, one move across volumes, one
// compression or one download from a loopback sshd, run as a process of its own so that a SIGKILL ends
// it as a crash would. It exits 0 when the work is done, 1 with the error on standard error otherwise.
//
//     write_driver copy SOURCE DESTINATION
//     write_driver move SOURCE DESTINATION
//     write_driver compress DESTINATION_FOLDER ITEM...
//     write_driver download PORT AUTHORIZED_KEYS_FILE REMOTE_PATH LOCAL_FOLDER
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelCore/Archives/ArchiveService.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/Move/LocalMove.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

using namespace sorvel;

namespace {

int download(const std::vector<std::string>& args)
{
    // A key of this run's own, which the server accepts from the next login on.
    auto key = std::make_shared<const testing::Ed25519TestKey>();
    {
        std::ofstream keys(args[1], std::ios::app);
        keys << key->openSSHLine() << "\n";
    }
    ssh::test::PrivateKnownHosts knownHosts;
    auto connection =
        ssh::SSHClient::connect(ssh::test::loopbackOptions(std::stoi(args[0]), knownHosts.store()),
                                std::make_shared<ssh::test::RecordingVerifier>(true), nullptr,
                                std::make_shared<testing::TestPublicKeyLogin>(key));
    auto client = std::make_shared<sftp::SFTPClient>(connection->openSubsystem("sftp"), 16);
    sftp::SFTPTransferService service(client, nullptr, TransferSettings{});
    service.download({TransferItem(args[2], std::nullopt, ConflictResolution::replace)}, args[3], {});
    client->shutdown();
    connection->disconnect();
    return 0;
}

int run(const std::string& mode, const std::vector<std::string>& args)
{
    if (mode == "copy" && args.size() == 2) {
        CancelFlag cancel;
        core::LocalCopy::copySync(args[0], args[1], true, cancel);
        return 0;
    }
    if (mode == "move" && args.size() == 2) {
        core::LocalMove::copyThenRemove(args[0], args[1]);
        return 0;
    }
    if (mode == "compress" && args.size() >= 2) {
        core::ArchiveService::compress({args.begin() + 1, args.end()}, args[0]);
        return 0;
    }
    if (mode == "download" && args.size() == 4) {
        return download(args);
    }
    std::fprintf(stderr, "usage: write_driver copy|move|compress|download ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    if (argc < 2) {
        return run("", {});
    }
    try {
        return run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
