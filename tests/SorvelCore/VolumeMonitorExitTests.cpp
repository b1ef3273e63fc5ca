// The volume monitor when the process ends while it is still observed (a window nobody closed holds the
// token): a mount change that arrives as the process ends is answered with the shared monitor still
// whole, never with it destroyed under the notification. In a fresh process (a death test) with a mount
// namespace of its own, so the tmpfs it mounts goes with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::core;
using sorvel::testing::ScratchDir;

namespace {

std::atomic<bool> notified{false};
std::atomic<bool> ending{false};
std::string changedFolder;

// Changes the mount table and waits until the monitor's thread is answering it.
void changeTheMountsAndWait()
{
    notified = false;
    ::mount("tmpfs", changedFolder.c_str(), "tmpfs", 0, "size=1m");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!notified.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TEST(VolumeMonitorExitDeathTest, AMountChangeAsTheProcessEndsIsAnsweredWithTheMonitorWhole)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a mount namespace and a tmpfs";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(60);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                std::_Exit(90);
            }
            static ScratchDir dir;
            changedFolder = dir.path();
            // Never released, as by a window still open at the end.
            new std::shared_ptr<ObservationToken>(VolumeMonitor::shared().observe([](auto) {
                const bool atTheEnd = ending.load();
                notified = true;
                // A notification that takes its time: the process goes on ending meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const auto listed = VolumeMonitor::shared().volumes();
                if (atTheEnd) {
                    std::fprintf(stderr, "listed %zu volumes as the process ended\n", listed.size());
                }
            }));
            // A first change, answered while the process runs; the second as it ends.
            changeTheMountsAndWait();
            std::atexit([] {
                ending = true;
                changeTheMountsAndWait();
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "listed [1-9][0-9]* volumes as the process ended");
}
