// The program's one source of truth about mounted volumes: the list a user should see (the root, what
// the desktop shows of the kernel's mount table, network and removable mounts, and GVfs's shares), a
// subscription to every mount, unmount and relabelling, and ejection, which names the processes that
// hold a volume the system refuses to let go.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelCore/Archives/ToolProcess.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"
#include "SorvelCore/Volumes/VolumeInfo.h"
#include "SorvelPlatform/Mounts/MountTable.h"
#include "SorvelPlatform/Volumes/VolumeInformation.h"

namespace sorvel::core {

// What the system says of a volume beyond its mount-table type and statvfs: the label, the medium's
// flags, whether it is local, its remount address. Each may be unknown.
struct VolumeValues {
    std::optional<std::string> name;
    std::optional<std::string> localizedName;
    std::optional<bool> isEjectable;
    std::optional<bool> isRemovable;
    std::optional<bool> isInternal;
    std::optional<bool> isLocal;
    std::optional<std::int64_t> totalCapacity;
    std::optional<std::int64_t> availableCapacity;
    std::optional<std::int64_t> availableCapacityForImportantUsage;
    std::optional<bool> isBrowsable;
    std::optional<bool> isRootFileSystem;
    std::optional<std::string> urlForRemounting;
    std::optional<bool> isReadOnly;
    std::optional<std::string> localizedFormatDescription;
    // The block device behind the volume is a loop device: an attached disk image.
    std::optional<bool> isDiskImage;
    bool operator==(const VolumeValues&) const = default;
};

// The file system's own record of a mount point (the mount table's type and flags, statvfs's sizes).
struct FileSystemRecord {
    std::string typeName;
    bool readOnly = false;
    bool local = true;
    std::uint64_t blocks = 0;
    std::uint64_t availableBlocks = 0;
    std::uint64_t blockSize = 0;
};

// Stops an observation when cancelled or released; cancelling twice stops it once.
class ObservationToken {
public:
    explicit ObservationToken(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    ~ObservationToken() { cancel(); }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    void cancel();

private:
    std::mutex lock_;
    std::function<void()> onCancel_;
};

class VolumeError : public std::exception, public IssueDescribing {
public:
    enum class Case { busy, notEjectable, failed };

    static VolumeError busy(std::vector<BlockingProcess> processes);
    static VolumeError notEjectable(std::string name);
    static VolumeError failed(std::string message);

    Case kind() const { return kind_; }
    const std::vector<BlockingProcess>& processes() const { return processes_; }
    // The volume's name (notEjectable) or the system's message (failed).
    const std::string& text() const { return text_; }

    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const VolumeError& other) const
    {
        return kind_ == other.kind_ && processes_ == other.processes_ && text_ == other.text_;
    }

private:
    VolumeError(Case kind, std::vector<BlockingProcess> processes, std::string text);
    Case kind_;
    std::vector<BlockingProcess> processes_;
    std::string text_;
    std::string description_;
};

namespace VolumeEjector {

enum class Strategy { unmountOnly, unmountAndEject };
Strategy strategy(const VolumeInfo& volume);
std::string_view rawValue(Strategy strategy);

// One tool run of an ejection, without a shell.
struct Command {
    std::string tool;
    std::vector<std::string> arguments;
    bool operator==(const Command&) const = default;
};

// What an ejection learns of the volume before it plans: its mount-table entry, its block device and
// the loop or drive behind it, whether UDisks runs, whether it is a GVfs share.
struct Facts {
    std::optional<platform::MountEntry> mount;
    // "/dev/sdb1", "/dev/loop3"; none for a file system without a block device.
    std::optional<std::string> device;
    // The whole disk of a partition ("/dev/sdb"), for powering it off.
    std::optional<std::string> drive;
    bool isLoop = false;
    // The loop device was set up to go when its last user does (mount -o loop).
    bool loopDetachesItself = false;
    bool udisks = false;
    bool gvfs = false;
};

// The tool runs that eject the volume, in order: UDisks's unmount, then its power-off of a removable
// drive or its deletion of a loop device; without UDisks, umount (fusermount3 for a FUSE volume) and
// losetup's detaching of a loop device. Empty for a GVfs share, which GIO unmounts.
std::vector<Command> plan(const VolumeInfo& volume, Strategy strategy, const Facts& facts);

// The time each tool run gets before it is ended.
inline constexpr std::chrono::seconds toolTimeLimit{30};

} // namespace VolumeEjector

class VolumeMonitor {
public:
    static VolumeMonitor& shared();

    // Where the monitor reads the system; tests point them elsewhere.
    struct Sources {
        std::string mountTable = "/proc/self/mountinfo";
        platform::VolumeInformation::Roots information;
        bool gvfs = true;
    };
    // Runs one tool of an ejection; the real one has the time limit above.
    using Runner = std::function<ToolRun(const VolumeEjector::Command&)>;

    VolumeMonitor() = default;
    explicit VolumeMonitor(Sources sources) : sources_(std::move(sources)) {}

    // The mount-table type names of network file systems, with the protocol each stands for.
    static const std::map<std::string, std::string>& networkFileSystems();

    // Builds the record from the values and the file system's record, falling back field by field.
    static VolumeInfo info(const std::string& mountPath, const std::optional<VolumeValues>& values,
                           const std::optional<FileSystemRecord>& record);
    // The same with the record read from the mount table and statvfs.
    VolumeInfo info(const std::string& mountPath, const std::optional<VolumeValues>& values) const;
    // Whether the volume at the mount path is a loop device's (an attached image).
    bool isDiskImage(const std::string& mountPath) const;

    // The volumes to show, the boot volume first, the others by name as a file list sorts them. Never
    // fails: an unreadable mount table gives none. Blocking.
    std::vector<VolumeInfo> volumes() const;

    // Calls the handler with a fresh list after every change of the mount table, of GVfs's mounts and of
    // the block devices (on a thread of the observation), until the token is cancelled or released.
    std::shared_ptr<ObservationToken> observe(std::function<void(std::vector<VolumeInfo>)> handler) const;

    // Unmounts (and for a disk or image, ejects) the volume; throws VolumeError. Blocking; refuses only
    // the boot volume.
    void eject(const VolumeInfo& volume) const;
    void eject(const VolumeInfo& volume, const Runner& runner) const;

    // The facts an ejection plans with.
    VolumeEjector::Facts ejectFacts(const VolumeInfo& volume) const;

private:
    Sources sources_;
};

} // namespace sorvel::core
