// A volume of a kernel file system (btrfs, xfs …) made for a test: an image in a scratch folder,
// formatted and mounted through a loop device, unmounted (which frees the device) when the object ends;
// a volume still busy then fails the test, naming what holds it.
// Needs root and a free loop device, as CI has; says why when it cannot be made.
#pragma once

#include <string>
#include <vector>

#include "tests/Support/ScratchVolume.h"

namespace sorvel::testing {

class LoopVolume : public ScratchVolume {
public:
    // `format` is the mkfs command without the image, e.g. {"mkfs.btrfs", "-q"}.
    LoopVolume(std::vector<std::string> format, const std::string& size)
    {
        const std::string image = this->image();
        const std::string mountPoint = this->mountPoint();
        format.push_back(image);
        if (!step({"truncate", "-s", size, image}) || !step(format) ||
            !step({"mount", "-o", "loop", image, mountPoint})) {
            return;
        }
        path_ = mountPoint;
    }
    // The loop device goes with the last unmount (a loop mount clears it by itself).
    ~LoopVolume() { unmount(); }
};

} // namespace sorvel::testing
