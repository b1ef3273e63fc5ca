// A download from the loopback sshd killed with SIGKILL at random moments, as a crash ends it: whatever
// moment the kill hits, every file under its final name is the server's whole, and every leftover is a
// hidden partial file that the set-aside listing finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "tests/SorvelSFTP/TransferRig.h"
#include "tests/Support/KillLoop.h"
#include "tests/Support/LoopbackSSHD.h"

using namespace sorvel;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

TEST(SFTPDownloadKill, ADownloadKilledAnywhereLeavesEachFileWholeOrAHiddenPartial)
{
    support::LoopbackSSHD sshd;
    support::ScratchDir dir;
    const auto remote = dir / "remote";
    const auto local = dir / "local";
    shell("mkdir -p '" + remote + "/tree/a' '" + remote + "/tree/b' '" + local + "'");
    for (int i = 0; i < 40; ++i) {
        writeRandom(remote + "/tree/" + (i % 2 ? "a" : "b") + "/f" + std::to_string(i), 4096, i);
    }
    writeRandom(remote + "/tree/sixty", 60'000, 100);
    writeRandom(remote + "/tree/nearly-a-mebibyte", 570'000, 101);
    writeRandom(remote + "/tree/large", 4u << 20, 102);
    const auto source = support::treeHash(remote);
    auto listed = [](const std::string& path) {
        const auto entries = core::StaleSetAsides::list(RemotePath::parent(path));
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& entry) { return entry.location.path() == path; });
    };
    auto result = support::killLoop(
        {SORVEL_WRITE_DRIVER, "download", std::to_string(sshd.port()), sshd.folder() + "/authorized_keys",
         remote + "/tree", local},
        50, [&] { support::ScratchDir::removeTree(local + "/tree"); },
        [&](bool) {
            support::expectWholeOrAbsent(source, local, listed);
            EXPECT_EQ(support::treeHash(remote), source);
        });
    EXPECT_EQ(result.runs, 50);
    EXPECT_GT(result.killed, 0);
}
