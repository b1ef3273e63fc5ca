// Uploads through the SFTP transfer service that choose the tar pipe: a server that cannot run it is
// remembered after the first upload falls back to parallel SFTP, and the statistics of a pipe that ran
// are kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "tests/SorvelSFTP/TarPipeRig.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

namespace {

struct ServiceRig {
    std::shared_ptr<ssh::SSHClient> ssh;
    std::shared_ptr<SFTPClient> client;
    std::unique_ptr<SFTPTransferService> service;

    explicit ServiceRig(TarPipeServer& server)
        : ssh(server.connect()), client(std::make_shared<SFTPClient>(ssh->openSubsystem("sftp", 20), 16)),
          service(std::make_unique<SFTPTransferService>(client, ssh, TransferSettings{}))
    {
    }
    ~ServiceRig()
    {
        client->shutdown();
        ssh->disconnect();
    }

    TransferReport upload(const std::string& source, const std::string& destination)
    {
        auto context = TransferContext::make(std::make_shared<TransferControl>(), true,
                                             [](const TransferIssue&) {},
                                             [](const TransferIssue&) { return FatalDecision::skip; });
        auto binding = TransferContext::bind(context);
        return service->upload({TransferItem(source, std::nullopt, ConflictResolution::replace)}, destination,
                               TransferStrategyKind::tarPipe, {});
    }
};

void makeFiles(const std::string& root, int count)
{
    ::mkdir(root.c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        support::writeFile(root + "/f" + std::to_string(i), std::to_string(i));
    }
}

} // namespace

TEST(TarPipeService, AServerHeldToSFTPFallsBackAndIsRememberedWithTheCachedReason)
{
    TarPipeServer server({"ForceCommand /usr/lib/openssh/sftp-server"});
    support::ScratchDir dir;
    makeFiles(dir / "tree", 20);
    ::mkdir((dir / "first").c_str(), 0755);
    ::mkdir((dir / "second").c_str(), 0755);
    ServiceRig rig(server);
    support::LogRecorder log;

    auto first = rig.upload(dir / "tree", dir / "first");
    EXPECT_EQ(first.strategy, TransferStrategyKind::parallel);
    ASSERT_EQ(first.notes.size(), 1u);
    const auto reason = rig.service->tarUnavailability();
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, TarUnavailableReason::Kind::noMarker);
    EXPECT_GE(reason->timeout, 2.0);
    EXPECT_EQ(first.notes[0], reason->note());
    EXPECT_EQ(rig.service->tarUnavailableReason(), reason->description());
    EXPECT_EQ(support::readFile(dir / "first/tree/f7"), "7");
    EXPECT_EQ(log.withMessage("fallback to parallel").size(), 1u);

    auto second = rig.upload(dir / "tree", dir / "second");
    EXPECT_EQ(second.strategy, TransferStrategyKind::parallel);
    ASSERT_TRUE(rig.service->lastDecision());
    EXPECT_EQ(rig.service->lastDecision()->reason,
              "forced tar pipe not possible: cached: " + reason->description());
    EXPECT_EQ(log.withMessage("tar: exec channel open").size(), 1u) << "no second exec channel";
    EXPECT_EQ(support::readFile(dir / "second/tree/f7"), "7");
}

TEST(TarPipeService, AnUploadByThePipeKeepsItsStatistics)
{
    TarPipeServer server;
    support::ScratchDir dir;
    makeFiles(dir / "tree", 20);
    ::mkdir((dir / "remote").c_str(), 0755);
    ServiceRig rig(server);
    auto report = rig.upload(dir / "tree", dir / "remote");
    EXPECT_EQ(report.strategy, TransferStrategyKind::tarPipe);
    EXPECT_EQ(report.createdTopLevelPaths, std::vector<std::string>{dir / "remote/tree"});
    EXPECT_EQ(report.items, 21);
    ASSERT_TRUE(rig.service->lastTarStats());
    EXPECT_EQ(rig.service->lastTarStats()->archiveBytes % 10240, 0);
    EXPECT_FALSE(rig.service->tarUnavailability());
}
