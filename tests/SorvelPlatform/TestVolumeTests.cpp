// What the suite's test volumes promise the tests that use them: a volume something still holds when
// its test ends fails that test and names the holder, and neither its mount nor its loop device outlives
// the holder, so that a suite run again and again never runs out of loop devices.
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/Support/FuseVolume.h"

using namespace sorvel::testing;

namespace {

bool mounted(const std::string& path)
{
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        if (line.find(" " + path + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether a loop device is attached to `image` (whose name the kernel ends in " (deleted)" once the
// image is gone).
bool attached(const std::string& image)
{
    return runTool({"sh", "-c", "cat /sys/block/loop*/loop/backing_file 2>/dev/null"}).output.find(image) !=
           std::string::npos;
}

} // namespace

TEST(TestVolumes, ABusyFuseVolumeFailsItsTestNamingTheHolderAndGoesOnceItLetsGo)
{
    std::string mountPoint;
    int held = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            FuseVolume volume;
            if (!volume.ready()) {
                ADD_FAILURE() << "is still busy: no volume, " << volume.failure();
            } else {
                mountPoint = volume.path();
                held = ::open((volume / "held.txt").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
                EXPECT_TRUE(attached(mountPoint.substr(0, mountPoint.rfind('/')) + "/volume.img"));
            }
        },
        "is still busy at its end");
    ASSERT_FALSE(mountPoint.empty());
    EXPECT_FALSE(mounted(mountPoint));
    // The device goes as soon as the holder lets go.
    EXPECT_GE(held, 0);
    ::close(held);
    const std::string image = mountPoint.substr(0, mountPoint.rfind('/')) + "/volume.img";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (attached(image) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(attached(image)) << "the loop device was still attached 30 s after the holder let go";
}

TEST(TestVolumes, AFuseVolumeLeftAloneGoesWithItsLoopDevice)
{
    std::string image;
    {
        FuseVolume volume;
        ASSERT_TRUE(volume.ready()) << volume.failure();
        writeFile(volume / "f", "x");
        image = volume.path().substr(0, volume.path().rfind('/')) + "/volume.img";
        ASSERT_TRUE(attached(image));
    }
    EXPECT_FALSE(attached(image));
}
