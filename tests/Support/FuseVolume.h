// An exFAT volume served through FUSE, for the tests of what such volumes refuse (exclusive renames,
// hard links) and how they compare names (without case): an image in a scratch folder, attached to a
// free loop device and mounted with exfat-fuse; unmounted and detached again when the object ends.
#pragma once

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
        if (!path_.empty()) {
            runTool({"umount", path_});
        }
        // The FUSE daemon lets go of the device a moment after the unmount.
        for (int attempt = 0; !device_.empty() && attempt < 50; ++attempt) {
            if (runTool({"losetup", "-d", device_}).status == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

private:
    std::string device_;
};

} // namespace sorvel::testing
