// The rig the transfer tests share: OpenSSH's sftp-server as a child over pipes (behind an optional
// relay), a transfer service on it with no exec channel, a context that records issues and answers
// questions, and the small shell helpers the tests compare trees with.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/ChildSFTPServer.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::sftp::test {

inline std::string rewriterPath()
{
    return std::string(SORVEL_PEERS_DIR) + "/sftp_reply_rewriter.py";
}

inline std::string shell(const std::string& script)
{
    auto result = testing::runTool({"sh", "-c", script});
    EXPECT_EQ(result.status, 0) << script << "\n" << result.output;
    return result.output;
}

// Names, kinds, modes, sizes, link targets and the contents of every file below a folder.
inline std::string treeHash(const std::string& folder)
{
    return shell("cd '" + folder +
                 "' && find . -printf '%p %y %m %s %l\\n' | LC_ALL=C sort && "
                 "find . -type f -exec md5sum {} + | LC_ALL=C sort");
}

inline void writeRandom(const std::string& path, std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (auto& c : data) {
        c = static_cast<char>(random());
    }
    testing::writeFile(path, data);
}

inline TransferItem item(const std::string& source,
                         ConflictResolution resolution = ConflictResolution::replace,
                         std::optional<std::string> name = std::nullopt)
{
    return TransferItem(source, std::move(name), resolution);
}

struct TransferRig {
    testing::ScratchDir dir;
    std::string remote = dir / "remote";
    std::string local = dir / "local";
    std::unique_ptr<testing::ChildSFTPServer> server;
    std::shared_ptr<SFTPClient> client;
    std::unique_ptr<SFTPTransferService> service;
    std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();
    std::mutex mutex;
    std::vector<TransferIssue> issues;
    int questions = 0;
    FatalDecision answer = FatalDecision::skip;
    std::function<void(const TransferProgress&)> onProgress;

    // `asNobody` runs the server as nobody, owner of the server folder.
    explicit TransferRig(std::vector<std::string> wrapper = {}, bool asNobody = false)
    {
        ::mkdir(remote.c_str(), 0755);
        ::mkdir(local.c_str(), 0755);
        testing::ChildSFTPServer::Options options;
        options.wrapper = std::move(wrapper);
        options.asNobody = asNobody;
        if (asNobody) {
            ::chmod(dir.path().c_str(), 0755);
            ::chown(remote.c_str(), testing::nobody, testing::nobody);
        }
        server = std::make_unique<testing::ChildSFTPServer>(options);
        client = std::make_shared<SFTPClient>(server->channel(), 16);
        service = std::make_unique<SFTPTransferService>(client, nullptr, TransferSettings{});
    }
    ~TransferRig() { client->shutdown(); }

    TransferReport download(const std::vector<TransferItem>& items, bool continueOnError = true,
                            const std::optional<std::string>& to = std::nullopt)
    {
        auto binding = TransferContext::bind(context(continueOnError));
        return service->download(items, to.value_or(local), [this](const TransferProgress& progress) {
            if (onProgress) {
                onProgress(progress);
            }
        });
    }
    std::shared_ptr<TransferContext> context(bool continueOnError)
    {
        return TransferContext::make(
            control, continueOnError,
            [this](const TransferIssue& issue) {
                std::lock_guard lock(mutex);
                issues.push_back(issue);
            },
            [this](const TransferIssue&) {
                std::lock_guard lock(mutex);
                ++questions;
                return answer;
            });
    }
    TransferReport upload(const std::vector<TransferItem>& items, bool continueOnError = true,
                          const std::optional<std::string>& to = std::nullopt,
                          std::optional<TransferStrategyKind> strategy = std::nullopt)
    {
        auto binding = TransferContext::bind(context(continueOnError));
        return service->upload(items, to.value_or(remote), strategy,
                               [this](const TransferProgress& progress) {
                                   if (onProgress) {
                                       onProgress(progress);
                                   }
                               });
    }
    // The hidden working items a download leaves in the local folder.
    std::string partials() { return shell("find '" + local + "' -name '.sorvel-*'"); }
    // The hidden working items an upload leaves in the server folder.
    std::string leftovers() { return shell("find '" + remote + "' -name '.sorvel-*'"); }
};

// What a tree test compares with OpenSSH's copy `theirs` of `source`: the same files and bytes (the
// links, which sftp leaves out, apart), the same modes and whole-second times, and links whose text is
// the source's. Answers the modes and times for further checks.
inline std::string expectSameTreeAs(const std::string& ours, const std::string& theirs,
                                    const std::string& source)
{
    shell("diff -r -x link -x dangling '" + ours + "' '" + theirs + "'");
    auto modesAndTimes = [](const std::string& root) {
        return shell("cd '" + root + "' && find . ! -type l -exec stat -c '%n %a %Y' {} + | LC_ALL=C sort");
    };
    const auto found = modesAndTimes(ours);
    EXPECT_EQ(found, modesAndTimes(theirs));
    for (const char* link : {"link", "dangling"}) {
        EXPECT_EQ(shell("readlink '" + ours + "/" + link + "'"),
                  shell("readlink '" + source + "/" + link + "'"));
    }
    return found;
}

// A loopback sshd with the tests' login key, a service on its "sftp" subsystem, and OpenSSH's own sftp
// run against it in batch mode: the oracle the tree tests compare with.
struct SSHDRig {
    testing::ScratchDir dir;
    testing::LoopbackSSHD sshd;
    ssh::test::PrivateKnownHosts knownHosts;
    std::shared_ptr<ssh::SSHClient> ssh;
    std::shared_ptr<SFTPClient> client;
    std::unique_ptr<SFTPTransferService> service;

    SSHDRig()
    {
        sshd.authorizeKey(ssh::test::loginKey()->openSSHLine());
        ssh = ssh::SSHClient::connect(ssh::test::loopbackOptions(sshd.port(), knownHosts.store()),
                                      std::make_shared<ssh::test::RecordingVerifier>(true), nullptr,
                                      ssh::test::testLogin());
        client = std::make_shared<SFTPClient>(ssh->openSubsystem("sftp"), 16);
        service = std::make_unique<SFTPTransferService>(client, nullptr, TransferSettings{});
    }
    ~SSHDRig()
    {
        client->shutdown();
        ssh->disconnect();
    }

    // Runs the commands through `sftp -b`; fails the test when sftp does.
    void sftpBatch(const std::string& commands)
    {
        testing::writeFile(dir / "batch", commands);
        auto sftp = testing::runTool({"sftp", "-F", "/dev/null", "-P", std::to_string(sshd.port()), "-i",
                                      sshd.clientKeyPath(), "-o", "IdentitiesOnly=yes", "-o",
                                      "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-b",
                                      dir / "batch", testing::LoopbackSSHD::user() + "@127.0.0.1"});
        ASSERT_EQ(sftp.status, 0) << sftp.output;
    }
};

} // namespace sorvel::sftp::test
