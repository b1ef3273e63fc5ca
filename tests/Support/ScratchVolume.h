// What the test volumes have in common: a scratch folder holding the image and the mount point, the
// mounted path once the volume is ready, why it could not be made when it is not, and the unmount at
// the end, which fails the test when something still holds the volume.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

class ScratchVolume {
public:
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;

    bool ready() const { return !path_.empty(); }
    // Why the volume could not be made.
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

protected:
    ScratchVolume() { ::mkdir(mountPoint().c_str(), 0755); }
    ~ScratchVolume() = default;

    std::string image() const { return scratch_ / "volume.img"; }
    std::string mountPoint() const { return scratch_ / "mnt"; }

    // Runs one step of making the volume; a failure is kept with the tool's output.
    bool step(const std::vector<std::string>& argv)
    {
        ToolResult result = runTool(argv);
        if (result.status != 0) {
            failure_ = argv.front() + ": " + result.output;
            return false;
        }
        return true;
    }

    // Unmounts the volume once its test is over. A volume still busy then is a descriptor or a working
    // folder the code under test left there: the test fails naming what holds it (fuser), and the
    // volume is detached lazily so that nothing of it outlives the test. False when it was busy.
    bool unmount()
    {
        if (path_.empty()) {
            return true;
        }
        // Another test's look at every mount (the volume lists among them) can hold the volume a
        // moment: the unmount is tried again for up to five seconds before the volume counts as busy.
        ToolResult unmounted = runTool({"umount", path_});
        for (int attempt = 0; unmounted.status != 0 && attempt < 50; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            unmounted = runTool({"umount", path_});
        }
        if (unmounted.status == 0) {
            return true;
        }
        // fuser's complaints about processes it may not look into (a container's first process) are left out.
        std::string holders;
        std::istringstream lines(runTool({"fuser", "-vm", path_}).output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("Cannot stat ")) {
                holders += line + "\n";
            }
        }
        ADD_FAILURE() << "the test volume at " << path_ << " is still busy at its end (" << unmounted.output
                      << "); what holds it:\n"
                      << holders;
        runTool({"umount", "-l", path_});
        return false;
    }

    ScratchDir scratch_;
    std::string path_;
    std::string failure_;
};

} // namespace sorvel::testing
