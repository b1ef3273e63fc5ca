// Replace-uploads over a loopback sshd whose session is killed mid-transfer: at a tenth of the bytes, at
// half, and during the swap itself (the relay holds the rename that moves the new item in, and the test
// kills the session while it waits). Whatever the moment, the old item stands whole under its name, or
// waits under a hidden name that the transfer's issues name; every hidden item left is named too, the
// next connection lists them all, and its remedies (put back, remove) give the old tree back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "tests/SorvelSFTP/TarPipeRig.h"
#include "tests/SorvelSFTP/TransferRig.h"
#include "tests/Support/KillLoop.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

namespace {

enum class Moment { tenth, half, swap };

struct Case {
    const char* name;
    TransferStrategyKind strategy;
    // One large file over an old file, rather than a folder over an old folder.
    bool singleFile;
    Moment moment;
};

// The hidden items directly in a server folder (where every upload leaves its own).
std::set<std::string> hiddenIn(const std::string& folder)
{
    std::set<std::string> found;
    for (const auto& [path, entry] : support::treeHash(folder)) {
        if (path.find('/') == std::string::npos && platform::serverWorkingKindOf(path)) {
            found.insert(RemotePath::join(folder, path));
        }
    }
    return found;
}

bool isLeftover(const TransferIssue& issue)
{
    return issue.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
}

} // namespace

TEST(SFTPUploadReplaceKill, AReplaceCutByALostConnectionKeepsTheOldItemOrNamesItWithItsRemedy)
{
    support::ScratchDir dir;
    const auto held = dir / "held";
    TarPipeServer server({"Subsystem sftp-hold python3 " + std::string(SORVEL_PEERS_DIR) +
                          "/sftp_relay.py --hold-renames-from .sorvel- " + held +
                          " -- /usr/lib/openssh/sftp-server"});
    const auto local = dir / "local";
    shell("mkdir -p '" + local + "/tree/a/b' '" + local + "/tree/c'");
    for (int i = 0; i < 600; ++i) {
        const char* folder = i % 3 == 0 ? "/tree/a/" : i % 3 == 1 ? "/tree/a/b/" : "/tree/c/";
        writeRandom(local + folder + "n" + std::to_string(i), 4096, static_cast<unsigned>(i));
    }
    writeRandom(local + "/data", 24u << 20, 7);

    const Case cases[] = {
        {"parallel folder at a tenth", TransferStrategyKind::parallel, false, Moment::tenth},
        {"parallel folder at half", TransferStrategyKind::parallel, false, Moment::half},
        {"parallel folder during the swap", TransferStrategyKind::parallel, false, Moment::swap},
        {"tar pipe at a tenth", TransferStrategyKind::tarPipe, false, Moment::tenth},
        {"tar pipe at half", TransferStrategyKind::tarPipe, false, Moment::half},
        {"tar pipe during the swap", TransferStrategyKind::tarPipe, false, Moment::swap},
        {"single file at a tenth", TransferStrategyKind::parallel, true, Moment::tenth},
        {"single file at half", TransferStrategyKind::parallel, true, Moment::half},
        {"single file during the swap", TransferStrategyKind::parallel, true, Moment::swap},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto remote = dir / ("remote" + std::to_string(++run));
        shell("mkdir -p '" + remote + "/tree/old/deeper' && printf keep > '" + remote + "/tree/only-old'");
        for (int i = 0; i < 50; ++i) {
            writeRandom(remote + "/tree/old/deeper/o" + std::to_string(i), 4096, 1000u + static_cast<unsigned>(i));
        }
        writeRandom(remote + "/data", 1u << 20, 8);
        const auto oldTree = support::treeHash(remote);
        ::unlink(held.c_str());

        std::mutex mutex;
        std::vector<TransferIssue> issues;
        auto control = std::make_shared<TransferControl>();
        auto context = TransferContext::make(
            control, true,
            [&](const TransferIssue& issue) {
                std::lock_guard lock(mutex);
                issues.push_back(issue);
            },
            [](const TransferIssue&) { return FatalDecision::skip; });
        auto ssh = server.connect();
        auto client = std::make_shared<SFTPClient>(ssh->openSubsystem("sftp-hold"), 16);
        SFTPTransferService service(client, ssh, TransferSettings{});
        const auto source = c.singleFile ? local + "/data" : local + "/tree";
        const double fraction = c.moment == Moment::tenth ? 0.1 : c.moment == Moment::half ? 0.5 : 2.0;
        std::atomic<bool> killed = false;
        auto upload = std::async(std::launch::async, [&] {
            auto binding = TransferContext::bind(context);
            try {
                service.upload({item(source)}, remote, c.strategy, [&](const TransferProgress& progress) {
                    if (!killed && progress.bytesTotal > 0 &&
                        static_cast<double>(progress.bytesDone) >= fraction * static_cast<double>(progress.bytesTotal)) {
                        killed = true;
                        server.sshd().killSessions();
                    }
                });
            } catch (...) {
                // The lost connection ends the upload; what it left is checked below.
            }
        });
        if (c.moment == Moment::swap) {
            // The relay holds the rename that would move the new item in; the session dies meanwhile.
            while (upload.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
                   !support::exists(held)) {
            }
            ASSERT_TRUE(support::exists(held)) << "the upload ended before its swap";
            killed = true;
            server.sshd().killSessions();
        }
        upload.get();
        client->shutdown();
        ssh->disconnect();
        ASSERT_TRUE(killed);

        // Each hidden item the upload left is named by a leftover issue; a parked old item names its
        // place as the destination.
        const auto hidden = hiddenIn(remote);
        std::map<std::string, std::string> named;
        for (const auto& issue : issues) {
            if (isLeftover(issue)) {
                named[issue.sourcePath] = issue.destinationPath.value_or("");
            }
        }
        for (const auto& path : hidden) {
            EXPECT_TRUE(named.contains(path)) << path << " is left and not reported";
        }
        const auto target = remote + (c.singleFile ? "/data" : "/tree");
        if (!support::exists(target)) {
            ASSERT_EQ(c.moment, Moment::swap) << "the old item went before its replacement arrived";
        }

        // The next connection lists what is left and puts the old item back.
        auto nextSSH = server.connect();
        auto nextClient = std::make_shared<SFTPClient>(nextSSH->openSubsystem("sftp"), 16);
        SFTPFileProvider provider(QUuid::createUuid(), nextClient, nextSSH);
        const auto leftovers = provider.leftovers(FileLocation::remote(provider.serverID(), remote));
        std::set<std::string> listed;
        for (const auto& entry : leftovers) {
            listed.insert(entry.location.path());
            if (entry.kind == core::StaleSetAsides::Entry::Kind::replacedItem) {
                ASSERT_TRUE(named.contains(entry.location.path()));
                EXPECT_EQ(named.at(entry.location.path()), target);
                provider.move(entry.location, FileLocation::remote(provider.serverID(), target));
            } else {
                provider.removeItem(entry.location);
            }
        }
        EXPECT_EQ(listed, hidden);
        nextClient->shutdown();
        nextSSH->disconnect();
        EXPECT_EQ(support::treeHash(remote), oldTree);
        support::ScratchDir::removeTree(remote);
    }
}
