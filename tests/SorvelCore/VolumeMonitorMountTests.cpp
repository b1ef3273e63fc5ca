// The volume monitor on real mounts: loop-mounted ext4 and btrfs images, a tmpfs and a bind mount under
// /media in a private mount namespace (the test binary runs itself again under `unshare -m`), checked
// against findmnt, df, blkid and gio mount -l; the observer hearing mounts and unmounts; an image
// ejected by the umount road; and a busy volume naming what fuser names.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::core;
using namespace sorvel::testsupport;

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// udev's escape of a link name: bytes outside its safe set as "\xHH".
std::string udevName(const std::string& label)
{
    std::string out;
    for (unsigned char c : label) {
        if (std::isalnum(c) || std::string_view("#+-.:=@_").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

const VolumeInfo* find(const std::vector<VolumeInfo>& volumes, const std::string& path)
{
    for (const auto& volume : volumes) {
        if (volume.mountPath == path) {
            return &volume;
        }
    }
    return nullptr;
}

// The mount points "gio mount -l" lists under /media.
std::set<std::string> gioMedia()
{
    std::set<std::string> points;
    std::istringstream lines(run({"gio", "mount", "-l"}).text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("file:///media/");
        if (line.starts_with("Mount(") && at != std::string::npos) {
            points.insert(line.substr(at + 7));
        }
    }
    return points;
}

} // namespace

TEST(VolumeMonitorMounts, RealMountsInAPrivateNamespace)
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    auto out = run({"unshare", "-m", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
                    "--gtest_filter=VolumeMonitorMounts.DISABLED_InsideNamespace"});
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.text;
    EXPECT_NE(out.text.find("[  PASSED  ] 1 test"), std::string::npos) << out.text;
}

// Runs only inside the namespace the test above makes.
TEST(VolumeMonitorMounts, DISABLED_InsideNamespace)
{
    TempDir dir;
    // A folder of our own over /media, so nothing of the machine's shows there.
    ASSERT_EQ(run({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", "/media"}).status, 0);
    for (const char* name : {"ext", "btr", "tmp", "bind", "late"}) {
        std::filesystem::create_directory(std::string("/media/") + name);
    }
    const std::string extImage = dir / "ext.img", btrImage = dir / "btr.img";
    ASSERT_EQ(run({"truncate", "-s", "48M", extImage}).status, 0);
    ASSERT_EQ(run({"truncate", "-s", "128M", btrImage}).status, 0);
    ASSERT_EQ(run({"mkfs.ext4", "-q", "-L", "Disk 10", extImage}).status, 0);
    ASSERT_EQ(run({"mkfs.btrfs", "-q", "-L", "Disk 2", btrImage}).status, 0);
    ASSERT_EQ(run({"mount", "-o", "loop", extImage, "/media/ext"}).status, 0);
    ASSERT_EQ(run({"mount", "-o", "loop", btrImage, "/media/btr"}).status, 0);
    ASSERT_EQ(run({"mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", "/media/tmp"}).status, 0);
    std::filesystem::create_directory(dir / "shown");
    ASSERT_EQ(run({"mount", "--bind", dir / "shown", "/media/bind"}).status, 0);

    // The labels as udev would link them, from blkid's reading of the images.
    std::filesystem::create_directories(dir / "disk/by-label");
    std::map<std::string, std::string> labels;
    for (const char* point : {"/media/ext", "/media/btr"}) {
        const std::string device = trimmed(run({"findmnt", "-n", "-o", "SOURCE", point}).text);
        const std::string label = trimmed(run({"blkid", "-o", "value", "-s", "LABEL", device}).text);
        ASSERT_FALSE(label.empty()) << device;
        labels[point] = label;
        std::filesystem::create_symlink(device, dir / ("disk/by-label/" + udevName(label)));
    }
    VolumeMonitor::Sources sources;
    sources.information.devDisk = dir / "disk";
    VolumeMonitor monitor(sources);

    const auto volumes = monitor.volumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().mountPath, "/");
    EXPECT_EQ(volumes.front().kind, VolumeKind::internal());
    std::set<std::string> ours;
    for (const auto& volume : volumes) {
        if (volume.mountPath.starts_with("/media/")) {
            ours.insert(volume.mountPath);
        }
    }
    // What the desktop shows under /media, no more and no less: the images, not the tmpfs or the bind.
    EXPECT_EQ(ours, gioMedia());
    EXPECT_TRUE(ours.contains("/media/ext") && ours.contains("/media/btr"));
    // By name, digit runs by value: "Disk 2" before "Disk 10".
    std::vector<std::string> order;
    for (const auto& volume : volumes) {
        order.push_back(volume.name);
    }
    EXPECT_LT(std::find(order.begin(), order.end(), "Disk 2"), std::find(order.begin(), order.end(), "Disk 10"));

    for (const std::string probe : {"/media/ext", "/media/btr"}) {
        const auto table =
            nlohmann::json::parse(run({"findmnt", "-J", "-b", "-o", "TARGET,FSTYPE,SIZE,AVAIL", probe}).text);
        ASSERT_EQ(table["filesystems"].size(), 1u);
        const auto& row = table["filesystems"][0];
        const std::string point = row["target"];
        const auto* volume = find(volumes, point);
        ASSERT_TRUE(volume) << point;
        EXPECT_EQ(volume->name, labels[point]);
        EXPECT_EQ(volume->fileSystem, row["fstype"].get<std::string>());
        EXPECT_EQ(volume->kind, VolumeKind::diskImage());
        EXPECT_TRUE(volume->canEject());
        EXPECT_EQ(volume->totalCapacity, row["size"].get<std::int64_t>()) << point;
        std::istringstream df(run({"df", "-B1", "--output=avail,size", point}).text);
        std::string header;
        std::int64_t avail = 0, size = 0;
        std::getline(df, header);
        df >> avail >> size;
        EXPECT_EQ(volume->totalCapacity, size) << point;
        EXPECT_EQ(volume->availableCapacity, avail) << point;
    }

    // The observer hears a mount and an unmount with a fresh list each time.
    std::mutex lock;
    std::condition_variable heard;
    std::vector<std::vector<VolumeInfo>> lists;
    auto token = monitor.observe([&](std::vector<VolumeInfo> list) {
        std::lock_guard guard(lock);
        lists.push_back(std::move(list));
        heard.notify_all();
    });
    auto waitFor = [&](auto condition) {
        std::unique_lock guard(lock);
        return heard.wait_for(guard, std::chrono::seconds(20), [&] { return !lists.empty() && condition(lists.back()); });
    };
    const std::string lateImage = dir / "late.img";
    ASSERT_EQ(run({"truncate", "-s", "32M", lateImage}).status, 0);
    ASSERT_EQ(run({"mkfs.ext4", "-q", lateImage}).status, 0);
    ASSERT_EQ(run({"mount", "-o", "loop", lateImage, "/media/late"}).status, 0);
    EXPECT_TRUE(waitFor([](const auto& list) { return find(list, "/media/late") != nullptr; }));

    // The umount road: the image leaves the mount table and its loop device goes.
    const std::string extDevice = trimmed(run({"findmnt", "-n", "-o", "SOURCE", "/media/ext"}).text);
    monitor.eject(*find(volumes, "/media/ext"));
    EXPECT_TRUE(trimmed(run({"findmnt", "-n", "/media/ext"}).text).empty());
    EXPECT_EQ(run({"losetup", "-a"}).text.find(extImage), std::string::npos);
    EXPECT_TRUE(waitFor([](const auto& list) { return find(list, "/media/ext") == nullptr; }));

    // A process working in the volume keeps it: the error names what fuser names.
    {
        Child sleeper({"sleep", "60"}, ChildOptions{std::nullopt, std::string("/media/btr")});
        for (int i = 0; i < 100 && run({"fuser", "-m", "/media/btr"}).text.find(std::to_string(sleeper.pid())) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string fuser = run({"fuser", "-m", "/media/btr"}).text;
        ASSERT_NE(fuser.find(std::to_string(sleeper.pid())), std::string::npos) << fuser;
        try {
            monitor.eject(*find(volumes, "/media/btr"));
            ADD_FAILURE() << "a busy volume was ejected";
        } catch (const VolumeError& error) {
            ASSERT_EQ(error.kind(), VolumeError::Case::busy) << error.what();
            ASSERT_EQ(error.processes().size(), 1u) << error.what();
            EXPECT_EQ(error.processes()[0].pid, sleeper.pid());
            EXPECT_EQ(error.processes()[0].name, "sleep");
            EXPECT_STREQ(error.what(), "The volume is in use by: sleep.");
        }
        EXPECT_FALSE(trimmed(run({"findmnt", "-n", "/media/btr"}).text).empty());
    }
    monitor.eject(*find(volumes, "/media/btr"));
    EXPECT_TRUE(trimmed(run({"findmnt", "-n", "/media/btr"}).text).empty());

    // The boot volume is refused before anything runs.
    try {
        monitor.eject(volumes.front());
        ADD_FAILURE() << "the root was ejected";
    } catch (const VolumeError& error) {
        EXPECT_EQ(error.kind(), VolumeError::Case::notEjectable);
    }
    token->cancel();
    token->cancel();
    run({"umount", "/media/late"});
    run({"umount", "/media/bind"});
    run({"umount", "/media/tmp"});
    run({"umount", "/media"});
}
