// An exFAT volume served through FUSE, for the tests of what such volumes refuse (exclusive renames,
// hard links) and how they compare names (without case): an image in a scratch folder, attached to a
// free loop device and mounted with exfat-fuse; unmounted and detached again when the object ends. A
// volume still busy then fails the test, naming what holds it; the loop device is detached in every case.
#pragma once

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <sys/statfs.h>
#include <thread>

#include "tests/Support/ScratchVolume.h"

namespace sorvel::testing {

class FuseVolume : public ScratchVolume {
public:
    FuseVolume()
    {
        const std::string image = this->image();
        const std::string mountPoint = this->mountPoint();
        if (!step({"truncate", "-s", "32M", image}) || !step({"mkfs.exfat", image})) {
            return;
        }
        ToolResult attached = runTool({"losetup", "--find", "--show", image});
        if (attached.status != 0) {
            failure_ = "losetup: " + attached.output;
            return;
        }
        device_ = attached.output.substr(0, attached.output.find('\n'));
        if (!step({"mount.exfat-fuse", device_, mountPoint})) {
            return;
        }
        struct statfs volume{};
        if (::statfs(mountPoint.c_str(), &volume) != 0 || volume.f_type != 0x65735546) {
            failure_ = "the mount is no FUSE volume";
            runTool({"umount", mountPoint});
            return;
        }
        path_ = mountPoint;
    }
    ~FuseVolume()
    {
        if (!unmount()) {
            // Lazily unmounted, the FUSE daemon would serve what still holds the volume until the test
            // program ends: it is told to end now.
            endDaemon();
        }
        detach();
    }

private:
    static constexpr auto deadline = std::chrono::seconds(30);

    // The processes that hold the loop device open: the FUSE daemon, until it has ended.
    std::string deviceHolders() const
    {
        ToolResult held = runTool({"fuser", device_});
        const auto colon = held.output.find(':');
        return held.status == 0 && colon != std::string::npos ? held.output.substr(colon + 1) : std::string();
    }

    void endDaemon() const
    {
        if (device_.empty()) {
            return;
        }
        std::istringstream pids(deviceHolders());
        for (pid_t pid = 0; pids >> pid;) {
            if (pid != ::getpid()) {
                ::kill(pid, SIGTERM);
            }
        }
    }

    // The device is free once the daemon has let go of it a moment after the unmount; detached, the
    // kernel removes its "loop" folder in sysfs.
    void detach() const
    {
        if (device_.empty()) {
            return;
        }
        const std::string attachment = "/sys/block/" + device_.substr(device_.rfind('/') + 1) + "/loop";
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!deviceHolders().empty() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string holders = deviceHolders();
        // A device still held is cleared by the kernel when its last holder lets go.
        ToolResult detached = runTool({"losetup", "-d", device_});
        while (exists(attachment) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (exists(attachment)) {
            ADD_FAILURE() << "the loop device " << device_ << " of the test volume was still attached "
                          << deadline.count() << " s after its unmount (losetup -d: " << detached.status << " "
                          << detached.output << "); held by processes" << holders;
        }
    }

    std::string device_;
};

} // namespace sorvel::testing
