// A volume of a kernel file system (btrfs, xfs …) made for a test: an image in a scratch folder,
// formatted and mounted through a loop device, unmounted (which frees the device) when the object ends.
// Needs root and a free loop device, as CI has; says why when it cannot be made.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

class LoopVolume {
public:
    // `format` is the mkfs command without the image, e.g. {"mkfs.btrfs", "-q"}.
    LoopVolume(std::vector<std::string> format, const std::string& size)
    {
        const std::string image = scratch_ / "volume.img";
        const std::string mountPoint = scratch_ / "mnt";
        ::mkdir(mountPoint.c_str(), 0755);
        format.push_back(image);
        if (!step({"truncate", "-s", size, image}) || !step(format) ||
            !step({"mount", "-o", "loop", image, mountPoint})) {
            return;
        }
        path_ = mountPoint;
    }
    ~LoopVolume()
    {
        if (!path_.empty()) {
            runTool({"umount", path_});
        }
    }
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    bool ready() const { return !path_.empty(); }
    // Why the volume could not be made.
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    bool step(const std::vector<std::string>& argv)
    {
        ToolResult result = runTool(argv);
        if (result.status != 0) {
            failure_ = argv.front() + ": " + result.output;
            return false;
        }
        return true;
    }

    ScratchDir scratch_;
    std::string path_;
    std::string failure_;
};

} // namespace sorvel::testing
