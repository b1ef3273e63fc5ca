// An exFAT volume served through FUSE, for the tests of what such volumes refuse (exclusive renames,
// hard links) and how they compare names (without case): an image in a scratch folder, attached to a
// free loop device and mounted with exfat-fuse; unmounted and detached again when the object ends. A
// volume still busy then fails the test, naming what holds it; the loop device is detached in every case.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/statfs.h>
#include <thread>
#include <vector>

#include "tests/Support/ScratchVolume.h"

namespace sorvel::testing {

class FuseVolume : public ScratchVolume {
public:
    // `size` as truncate takes it; the image is sparse, so a large volume costs only what is written.
    explicit FuseVolume(const std::string& size = "32M")
    {
        const std::string image = this->image();
        const std::string mountPoint = this->mountPoint();
        if (!step({"truncate", "-s", size, image}) || !step({"mkfs.exfat", image})) {
            return;
        }
        ToolResult attached = runTool({"losetup", "--find", "--show", image});
        if (attached.status != 0) {
            failure_ = "losetup (" + std::to_string(attached.status) + "): " + attached.output;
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
        const bool unmounted = unmount();
        if (!unmounted) {
            // Lazily unmounted, the FUSE daemon would serve what still holds the volume until the test
            // program ends: it is made to end now.
            endDaemon();
        }
        detach(unmounted);
    }

    // The FUSE daemon serving this volume: stopped (SIGSTOP), it holds every request on the volume
    // until it is continued.
    std::vector<pid_t> daemons() const
    {
        std::vector<pid_t> found;
        for (pid_t pid : deviceHolders()) {
            std::string command = readFile("/proc/" + std::to_string(pid) + "/cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            if (pid != ::getpid() && command.find(" " + mountPoint()) != std::string::npos) {
                found.push_back(pid);
            }
        }
        return found;
    }

private:
    static constexpr auto deadline = std::chrono::seconds(30);

    // The processes that hold the loop device open (the FUSE daemon, until it has ended), found in /proc.
    std::vector<pid_t> deviceHolders() const
    {
        std::vector<pid_t> holders;
        if (DIR* processes = ::opendir("/proc")) {
            while (const dirent* process = ::readdir(processes)) {
                const pid_t pid = static_cast<pid_t>(std::atoi(process->d_name));
                const std::string fds = std::string("/proc/") + process->d_name + "/fd";
                DIR* open = pid > 0 ? ::opendir(fds.c_str()) : nullptr;
                if (open == nullptr) {
                    continue;
                }
                while (const dirent* fd = ::readdir(open)) {
                    char target[256];
                    const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target);
                    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device_) {
                        holders.push_back(pid);
                        break;
                    }
                }
                ::closedir(open);
            }
            ::closedir(processes);
        }
        return holders;
    }

    // Waits until nothing holds the loop device any more, at most `wait`.
    bool deviceFreedWithin(std::chrono::seconds wait) const
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!deviceHolders().empty()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The daemon is asked to end, then made to: its volume has no mount left, and what the test still
    // holds there only sees errors from now on. Only the daemon that serves this mount point is signalled:
    // the tools other tests run side by side (losetup among them) may have the device open a moment too.
    void endDaemon() const
    {
        for (int signal : {SIGTERM, SIGKILL}) {
            for (pid_t pid : daemons()) {
                ::kill(pid, signal);
            }
            if (deviceFreedWithin(std::chrono::seconds(5))) {
                return;
            }
        }
    }

    // The device is free once the daemon has let go of it a moment after the unmount; detached, the
    // kernel forgets its backing file. A volume that was still busy keeps its device open
    // until its last holder lets go: the kernel clears the device then.
    void detach(bool unmounted) const
    {
        if (device_.empty()) {
            return;
        }
        if (!unmounted) {
            runTool({"losetup", "-d", device_});
            return;
        }
        bool freed = deviceFreedWithin(deadline);
        if (!freed) {
            // Unmounted cleanly, the volume holds nothing of the test's any more; a daemon that a loaded
            // machine keeps from ending by itself is made to end, as one left by a lazy unmount is.
            endDaemon();
            freed = deviceHolders().empty();
        }
        std::string holders;
        for (pid_t pid : deviceHolders()) {
            std::string name = readFile("/proc/" + std::to_string(pid) + "/comm");
            holders += " " + std::to_string(pid) + " (" + name.substr(0, name.find('\n')) + ")";
        }
        // A device still held is cleared by the kernel when its last holder lets go.
        ToolResult detached = runTool({"losetup", "-d", device_});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(freed ? 30 : 1);
        while (stillAttached() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (stillAttached()) {
            ADD_FAILURE() << "the loop device " << device_ << " of the test volume was still attached after its "
                          << "unmount (losetup -d: " << detached.status << " " << detached.output << ")"
                          << (freed ? "" : "; still held by" + holders);
        }
    }

    // Whether the loop device still serves this volume's image. Other tests attach images of their own
    // side by side, and the kernel hands a detached device to the next of them at once, so that the
    // device's "loop" folder in sysfs may be back, naming another image, a moment after ours went.
    bool stillAttached() const
    {
        const std::string backing =
            readFile("/sys/block/" + device_.substr(device_.rfind('/') + 1) + "/loop/backing_file");
        const std::string image = this->image();
        return backing.compare(0, image.size(), image) == 0 &&
               (backing.size() == image.size() || backing[image.size()] == '\n' || backing[image.size()] == ' ');
    }

    std::string device_;
};

} // namespace sorvel::testing
