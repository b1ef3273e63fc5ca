// What the tar pipe tests share: a loopback sshd of their own (so that its configuration can force a
// command, hide tar or drop an extension through the relay), a connection to it with an SFTP session,
// and a tar pipe uploader over both with the reporter, token, recovery and outcome of one upload.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Probe/RemoteProbe.h"
#include "SorvelSFTP/TarPipe/TarPipeUploader.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/LocalScanner.h"
#include "SorvelSFTP/Upload/UploadPlan.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/Support/LoopbackSSHD.h"

namespace sorvel::sftp::test {

class TarPipeServer {
public:
    explicit TarPipeServer(std::vector<std::string> extraConfig = {}) : sshd_(std::move(extraConfig))
    {
        sshd_.authorizeKey(ssh::test::loginKey()->openSSHLine());
    }

    const testing::LoopbackSSHD& sshd() const { return sshd_; }

    std::shared_ptr<ssh::SSHClient> connect()
    {
        return ssh::SSHClient::connect(ssh::test::loopbackOptions(sshd_.port(), knownHosts_.store()),
                                       std::make_shared<ssh::test::RecordingVerifier>(true), nullptr,
                                       ssh::test::testLogin());
    }

private:
    testing::LoopbackSSHD sshd_;
    ssh::test::PrivateKnownHosts knownHosts_;
};

// One upload's worth of machinery over a fresh connection. The issues the transfer reports are kept.
struct UploaderRig {
    std::shared_ptr<ssh::SSHClient> ssh;
    std::shared_ptr<SFTPClient> client;
    std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();
    std::mutex mutex;
    std::vector<TransferIssue> issues;
    std::shared_ptr<TransferContext> context;
    std::shared_ptr<ActionToken> token;
    ProgressReporter reporter;
    std::shared_ptr<RemoteProbe> probe;
    TransferRecovery recovery;
    TransferOutcome outcome;

    UploaderRig(TarPipeServer& server, bool continueOnError = true, const std::string& subsystem = "sftp")
        : ssh(server.connect()), client(std::make_shared<SFTPClient>(ssh->openSubsystem(subsystem, 20), 16)),
          context(TransferContext::make(
              control, continueOnError,
              [this](const TransferIssue& issue) {
                  std::lock_guard lock(mutex);
                  issues.push_back(issue);
              },
              [](const TransferIssue&) { return FatalDecision::skip; })),
          token(SorvelLogger::shared().begin("transfer.upload", "transfer", {})),
          reporter([](const TransferProgress&) {}, control, 0.02),
          probe(std::make_shared<RemoteProbe>(client->connection(), false)),
          recovery(context, TransferRecovery::Direction::upload, client->connection(), reporter, *token, false,
                   probe)
    {
    }
    ~UploaderRig()
    {
        token->succeed();
        client->shutdown();
        ssh->disconnect();
    }

    TarPipeUploader uploader(double rtt = 0.001)
    {
        return TarPipeUploader{client->connection(),
                               ssh,
                               TransferSettings{},
                               rtt,
                               client->supports("posix-rename@openssh.com"),
                               reporter,
                               *token,
                               recovery,
                               outcome,
                               nullptr};
    }

    // The plan the transfer service would make: the scan, the lookups of what stands at the
    // destination, and the conflict answers.
    UploadPlan plan(const std::vector<TransferItem>& items, const std::string& destination)
    {
        auto scan = LocalScanner::scan(items, destination, &recovery);
        auto existing = lookupExisting(*client->connection(), scan, destination, 4);
        std::vector<std::string> notes;
        return makePlan(*client->connection(), scan, destination, existing, notes, *token, recovery);
    }

    std::vector<TransferIssue> reported()
    {
        std::lock_guard lock(mutex);
        return issues;
    }
};

} // namespace sorvel::sftp::test
