// Linux has no volume service to ask: a volume is a mount of the kernel's table (its type and flags,
// statvfs's sizes, udev's label, sysfs's medium flags) or a GVfs share from GIO. Which mounts a user
// sees follows the desktop's own rule, with the root, network file systems, removable media and /mnt
// added. Changes are the mount table's POLLPRI, GIO's mount signals and the kernel's block uevents.
#include "SorvelCore/Volumes/VolumeMonitor.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QLocale>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/CollationKeys.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/SecretText.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelCore/Network/ShareAddress.h"
#include "SorvelCore/Util/ErrorCaseIdentity.h"
#include "SorvelPlatform/Gio/GioMounts.h"

namespace sorvel::core {

// ---- The token

void ObservationToken::cancel()
{
    std::function<void()> action;
    {
        std::lock_guard lock(lock_);
        action = std::move(onCancel_);
        onCancel_ = nullptr;
    }
    if (action) {
        action();
    }
}

// ---- Errors

VolumeError::VolumeError(Case kind, std::vector<BlockingProcess> processes, std::string text)
    : kind_(kind), processes_(std::move(processes)), text_(std::move(text)), description_(errorDescription())
{
}

VolumeError VolumeError::busy(std::vector<BlockingProcess> processes)
{
    return {Case::busy, std::move(processes), {}};
}

VolumeError VolumeError::notEjectable(std::string name)
{
    return {Case::notEjectable, {}, std::move(name)};
}

VolumeError VolumeError::failed(std::string message)
{
    return {Case::failed, {}, std::move(message)};
}

std::string VolumeError::errorDescription() const
{
    switch (kind_) {
    case Case::busy: {
        if (processes_.empty()) {
            return L("The volume is in use and cannot be ejected.");
        }
        std::string names;
        for (const auto& process : processes_) {
            names += (names.empty() ? "" : ", ") + DisplayText::sanitized(process.name);
        }
        return L("The volume is in use by: %@.", names);
    }
    case Case::notEjectable:
        return L("“%@” cannot be ejected.", DisplayText::sanitized(text_));
    case Case::failed:
        break;
    }
    return L("The volume could not be ejected: %@", DisplayText::sanitized(text_));
}

ErrorIdentity VolumeError::issueIdentity() const
{
    return errorCaseIdentity("SorvelCore.VolumeError", static_cast<std::int64_t>(kind_), errorDescription());
}

// ---- Strategy and plan

namespace VolumeEjector {

Strategy strategy(const VolumeInfo& volume)
{
    return volume.kind.isNetwork() ? Strategy::unmountOnly : Strategy::unmountAndEject;
}

std::string_view rawValue(Strategy strategy)
{
    return strategy == Strategy::unmountOnly ? "unmountOnly" : "unmountAndEject";
}

std::vector<Command> plan(const VolumeInfo& volume, Strategy strategy, const Facts& facts)
{
    if (facts.gvfs) {
        return {};
    }
    const bool fuse = facts.mount && facts.mount->fsType.starts_with("fuse");
    if (strategy == Strategy::unmountAndEject && facts.udisks && facts.device) {
        std::vector<Command> commands{
            {"udisksctl", {"unmount", "-b", *facts.device, "--no-user-interaction"}}};
        if (facts.isLoop) {
            commands.push_back({"udisksctl", {"loop-delete", "-b", *facts.device, "--no-user-interaction"}});
        } else if (facts.drive && (volume.isEjectable || volume.isRemovable)) {
            commands.push_back({"udisksctl", {"power-off", "-b", *facts.drive, "--no-user-interaction"}});
        }
        return commands;
    }
    std::vector<Command> commands;
    if (fuse) {
        commands.push_back({"fusermount3", {"-u", volume.mountPath}});
    } else {
        commands.push_back({"umount", {volume.mountPath}});
    }
    if (strategy == Strategy::unmountAndEject && facts.isLoop && facts.device && !facts.loopDetachesItself) {
        commands.push_back({"losetup", {"-d", *facts.device}});
    }
    return commands;
}

} // namespace VolumeEjector

// ---- Volume records

namespace {

std::optional<std::int64_t> bytes(std::uint64_t blocks, std::uint64_t size)
{
    std::uint64_t product = 0;
    if (size == 0 || __builtin_mul_overflow(blocks, size, &product) ||
        product > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(product);
}

// A share folder directly below GVfs's FUSE mount: its backend's name ("smb-share", "sftp", "dav").
std::optional<std::string> gvfsBackend(const std::string& path, const std::vector<platform::MountEntry>& table)
{
    auto mount = platform::MountTable::mountFor(table, path);
    if (!mount || mount->fsType != "fuse.gvfsd-fuse" || mount->mountPoint == path) {
        return std::nullopt;
    }
    std::string folder = path.substr(mount->mountPoint.size() + (mount->mountPoint == "/" ? 0 : 1));
    folder = folder.substr(0, folder.find('/'));
    const auto colon = folder.find(':');
    return colon == std::string::npos ? folder : folder.substr(0, colon);
}

std::optional<platform::MountEntry> entryAt(const std::vector<platform::MountEntry>& table, const std::string& path)
{
    std::optional<platform::MountEntry> found;
    for (const auto& entry : table) {
        if (entry.mountPoint == path) {
            found = entry; // the kernel stacks a later mount over an earlier one on the same point
        }
    }
    return found;
}

std::optional<FileSystemRecord> recordOf(const std::string& mountPath, const std::vector<platform::MountEntry>& table)
{
    std::optional<FileSystemRecord> record;
    if (auto entry = entryAt(table, mountPath)) {
        record.emplace();
        record->typeName = entry->fsType;
        record->readOnly = entry->readOnly;
        record->local = !entry->isNetwork();
    } else if (auto backend = gvfsBackend(mountPath, table)) {
        record.emplace();
        record->typeName = *backend;
        record->local = false;
    }
    struct statvfs st{};
    if (::statvfs(mountPath.c_str(), &st) == 0) {
        if (!record) {
            record.emplace();
        }
        record->blocks = st.f_blocks;
        record->availableBlocks = st.f_bavail;
        record->blockSize = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
        record->readOnly = record->readOnly || (st.f_flag & ST_RDONLY) != 0;
    }
    return record;
}

VolumeInfo build(const std::string& mountPath, const std::optional<VolumeValues>& values,
                 const std::optional<FileSystemRecord>& record, const std::function<bool()>& isDiskImage)
{
    const VolumeValues none;
    const VolumeValues& v = values ? *values : none;
    VolumeInfo info;
    info.mountPath = mountPath;
    info.fileSystem = record ? record->typeName : std::string();
    info.isBootVolume = v.isRootFileSystem.value_or(mountPath == "/");
    const bool local = v.isLocal.value_or(record ? record->local : false);
    info.isInternal = v.isInternal.value_or(false);
    info.isEjectable = v.isEjectable.value_or(false);
    info.isRemovable = v.isRemovable.value_or(false);

    const auto& table = VolumeMonitor::networkFileSystems();
    if (info.isBootVolume) {
        info.kind = VolumeKind::internal();
    } else if (auto known = table.find(info.fileSystem); known != table.end()) {
        info.kind = VolumeKind::network(known->second);
    } else if (!local) {
        info.kind = VolumeKind::network(info.fileSystem.empty() ? "network" : info.fileSystem);
    } else if (isDiskImage()) {
        info.kind = VolumeKind::diskImage();
    } else if (info.isInternal) {
        info.kind = VolumeKind::internal();
    } else if (info.isEjectable || info.isRemovable) {
        info.kind = VolumeKind::external();
    } else if (v.isInternal && !*v.isInternal) {
        info.kind = VolumeKind::external();
    } else {
        info.kind = VolumeKind::other();
    }

    info.availableCapacity = v.availableCapacityForImportantUsage;
    if (!info.availableCapacity) {
        info.availableCapacity = v.availableCapacity;
    }
    if (!info.availableCapacity && record && record->blockSize != 0) {
        info.availableCapacity = bytes(record->availableBlocks, record->blockSize);
    }
    info.totalCapacity = v.totalCapacity;
    if (!info.totalCapacity && record && record->blockSize != 0) {
        info.totalCapacity = bytes(record->blocks, record->blockSize);
    }

    if (v.localizedName) {
        info.name = *v.localizedName;
    } else if (v.name) {
        info.name = *v.name;
    } else if (mountPath == "/") {
        info.name = L("File System");
    } else {
        info.name = DisplayText::cleaned(RemotePath::lastComponent(mountPath));
    }
    info.isReadOnly = v.isReadOnly.value_or(record ? record->readOnly : false);
    info.fileSystemDescription = v.localizedFormatDescription;
    if (v.urlForRemounting) {
        info.remountURL = SecretText::withoutPasswords(*v.urlForRemounting);
    }
    return info;
}

bool underFolder(const std::string& path, std::string_view folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Kernel interfaces and system folders a user never browses.
bool isHidden(const platform::MountEntry& mount)
{
    static constexpr std::string_view pseudo[] = {
        "proc",     "sysfs",   "devtmpfs",  "devpts", "cgroup",   "cgroup2",   "securityfs",
        "debugfs",  "tracefs", "configfs",  "fusectl", "mqueue",  "hugetlbfs", "pstore",
        "bpf",      "binfmt_misc", "autofs", "efivarfs", "rpc_pipefs", "nsfs", "fuse.gvfsd-fuse",
        "fuse.portal"};
    if (std::find(std::begin(pseudo), std::end(pseudo), mount.fsType) != std::end(pseudo)) {
        return true;
    }
    const std::string& path = mount.mountPoint;
    if (path == "/run/media" || underFolder(path, "/run/media")) {
        return false;
    }
    for (std::string_view system : {"/proc", "/sys", "/dev", "/run"}) {
        if (path == system || underFolder(path, system)) {
            return true;
        }
    }
    return false;
}

// A mount that shows again what an earlier one shows (a bind mount), on a user-media path or not.
bool coveredLater(const std::vector<platform::MountEntry>& table, std::size_t index)
{
    for (std::size_t i = index + 1; i < table.size(); ++i) {
        if (table[i].mountPoint == table[index].mountPoint) {
            return true;
        }
    }
    return false;
}

// A file system a user mounted directly in /mnt ("/mnt/backup"), not a memory one or one deeper down
// that some tool keeps there.
bool isDiskMountedInMnt(const platform::MountEntry& mount)
{
    const std::string& path = mount.mountPoint;
    if (!underFolder(path, "/mnt") || path.find('/', 5) != std::string::npos) {
        return false;
    }
    return mount.fsType != "tmpfs" && mount.fsType != "ramfs";
}

VolumeValues valuesOf(const platform::MountEntry& mount, const platform::VolumeInformation& information)
{
    VolumeValues values;
    values.isRootFileSystem = mount.mountPoint == "/";
    values.isLocal = !mount.isNetwork();
    values.isReadOnly = mount.readOnly;
    values.isBrowsable = true;
    if (auto device = information.deviceOf(mount)) {
        if (auto label = information.label(*device); label && !label->empty()) {
            values.localizedName = DisplayText::cleaned(*label);
        }
        if (auto facts = information.blockDevice(*device)) {
            values.isDiskImage = facts->name.starts_with("loop");
            values.isRemovable = facts->removable || facts->onUSB;
            values.isEjectable = facts->removable || facts->onUSB;
            if (!*values.isDiskImage) {
                values.isInternal = !(facts->removable || facts->onUSB);
            }
        }
    }
    if (mount.isNetwork()) {
        if (auto url = ShareAddress::ofMount(mount)) {
            values.urlForRemounting = *url;
        }
    }
    return values;
}

} // namespace

const std::map<std::string, std::string>& VolumeMonitor::networkFileSystems()
{
    static const std::map<std::string, std::string> table{
        {"cifs", "smb"},     {"smb3", "smb"},         {"smbfs", "smb"},    {"smb-share", "smb"},
        {"nfs", "nfs"},      {"nfs4", "nfs"},         {"afpfs", "afp"},    {"afp-volume", "afp"},
        {"webdav", "webdav"}, {"davfs", "webdav"},    {"dav", "webdav"},   {"davs", "webdav"},
        {"ftp", "ftp"},      {"fuse.curlftpfs", "ftp"}, {"sftp", "sftp"},  {"fuse.sshfs", "sftp"},
    };
    return table;
}

VolumeInfo VolumeMonitor::info(const std::string& mountPath, const std::optional<VolumeValues>& values,
                               const std::optional<FileSystemRecord>& record)
{
    return build(mountPath, values, record, [&] { return values && values->isDiskImage.value_or(false); });
}

VolumeInfo VolumeMonitor::info(const std::string& mountPath, const std::optional<VolumeValues>& values) const
{
    int error = 0;
    auto table = platform::MountTable::read(sources_.mountTable, error).value_or(std::vector<platform::MountEntry>{});
    return build(mountPath, values, recordOf(mountPath, table), [&] {
        if (values && values->isDiskImage) {
            return *values->isDiskImage;
        }
        return isDiskImage(mountPath);
    });
}

bool VolumeMonitor::isDiskImage(const std::string& mountPath) const
{
    int error = 0;
    auto table = platform::MountTable::read(sources_.mountTable, error);
    if (!table) {
        return false;
    }
    auto entry = entryAt(*table, mountPath);
    if (!entry) {
        return false;
    }
    auto information = platform::VolumeInformation::read(sources_.information);
    auto device = information.deviceOf(*entry);
    auto facts = device ? information.blockDevice(*device) : std::nullopt;
    return facts ? facts->name.starts_with("loop") : entry->source.starts_with("/dev/loop");
}

// ---- Listing

VolumeMonitor& VolumeMonitor::shared()
{
    static VolumeMonitor monitor;
    return monitor;
}

std::vector<VolumeInfo> VolumeMonitor::volumes() const
{
    auto token = SorvelLogger::shared().begin("volumes.list", LogCategory::volumes, {});
    std::vector<VolumeInfo> list;
    int error = 0;
    auto table = platform::MountTable::read(sources_.mountTable, error);
    if (!table) {
        Log::error(LogCategory::volumes, "Mount table unreadable",
                   LogParams{{"path", sources_.mountTable}, {"errno", std::to_string(error)}});
        table.emplace();
    }
    const auto information = platform::VolumeInformation::read(sources_.information);
    std::vector<std::string> shown;
    if (sources_.gvfs) {
        shown = platform::GioMounts::shownUnixMountPoints();
    }
    std::vector<std::string> seen;
    auto firstTime = [&](const std::string& path) {
        if (std::find(seen.begin(), seen.end(), path) != seen.end()) {
            return false;
        }
        seen.push_back(path);
        return true;
    };
    for (std::size_t i = 0; i < table->size(); ++i) {
        const auto& mount = (*table)[i];
        const std::string& path = mount.mountPoint;
        const bool root = path == "/";
        if (coveredLater(*table, i) || (!root && isHidden(mount))) {
            continue;
        }
        const VolumeValues values = valuesOf(mount, information);
        const bool shownByDesktop =
            sources_.gvfs ? std::find(shown.begin(), shown.end(), path) != shown.end()
                          : underFolder(path, "/media") || underFolder(path, "/run/media");
        const bool keep = root || shownByDesktop || mount.isNetwork() || values.isRemovable.value_or(false) ||
                          isDiskMountedInMnt(mount);
        if (!keep || !firstTime(path)) {
            continue;
        }
        list.push_back(build(path, values, recordOf(path, *table), [&] { return values.isDiskImage.value_or(false); }));
    }
    if (sources_.gvfs) {
        for (const auto& mount : platform::GioMounts::current()) {
            if (mount.path.empty() || !firstTime(mount.path)) {
                continue;
            }
            VolumeValues values;
            values.localizedName = DisplayText::cleaned(mount.name);
            values.isLocal = false;
            values.isEjectable = mount.canEject;
            values.urlForRemounting = mount.uri;
            list.push_back(build(mount.path, values, recordOf(mount.path, *table), [] { return false; }));
        }
    }

    CollationKeys keys{QLocale()};
    keys.reserve(list.size());
    for (const auto& volume : list) {
        keys.add(volume.name);
    }
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (list[a].isBootVolume != list[b].isBootVolume) {
            return list[a].isBootVolume;
        }
        return keys.compare(a, b) < 0;
    });
    std::vector<VolumeInfo> sorted;
    sorted.reserve(list.size());
    std::string described;
    for (std::size_t index : order) {
        described += (described.empty() ? "" : ", ") + list[index].name + "@" + list[index].mountPath;
        sorted.push_back(std::move(list[index]));
    }
    token->succeed({{"count", std::to_string(sorted.size())}, {"volumes", described}});
    return sorted;
}

// ---- Observing

namespace {

// A watch still observed when the process ends (its token held by a window nobody closed) answers no
// mount change once the process has begun to end: it would read the mount table with the monitor and
// what it uses destroyed under it. A notification under way when the end begins is waited for.
struct ProcessEnd {
    std::atomic<bool> begun{false};
    std::atomic<int> notifying{0};
};

ProcessEnd& processEnd()
{
    // Never destroyed: the exit handler below runs among the destructors of statics.
    static auto* end = new ProcessEnd;
    return *end;
}

thread_local bool notifyingHere = false;

void waitForNotificationsAtExit()
{
    processEnd().begun = true;
    // The process may be ended from a notification's own handler, which is not waited for.
    const int own = notifyingHere ? 1 : 0;
    while (processEnd().notifying.load() > own) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class Watch {
public:
    Watch(const VolumeMonitor& monitor, std::string mountTable, bool gvfs,
          std::function<void(std::vector<VolumeInfo>)> handler)
        : monitor_(monitor), handler_(std::move(handler))
    {
        table_ = ::open(mountTable.c_str(), O_RDONLY | O_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        uevents_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        if (uevents_ >= 0) {
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            address.nl_groups = 1; // the kernel's own events; udev's come later and need udev
            if (::bind(uevents_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(uevents_);
                uevents_ = -1;
            }
        }
        if (gvfs) {
            gio_ = platform::GioMounts::observe([this](const std::string& signal) { kick(signal); });
        }
        // Kept by the process: a watch still observed at the end of main (its token held by a window
        // nobody closed, or by a shared object) ends with the workers, after a notification under way.
        thread_ = ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelCore.volumes", [this] { run(); });
    }

    ~Watch()
    {
        gio_.reset();
        end();
        if (thread_ && !thread_->isCurrentThread()) {
            thread_->wait();
        }
        for (int fd : {table_, wake_, uevents_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Makes the thread end after the notification under way; from any thread.
    void end()
    {
        stopping_ = true;
        kick({});
    }

private:
    void kick(const std::string& reason)
    {
        if (!reason.empty()) {
            reasons_.withLock([&](auto& reasons) { reasons.push_back(reason); });
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }

    void notify(const std::string& reason)
    {
        Log::info(LogCategory::volumes, "volume notification", LogParams{{"name", reason}});
        handler_(monitor_.volumes());
    }

    void run()
    {
        // The wait at exit is registered once a listing has made what a notification reads with (the
        // monitor's tables, the locale's data): those are destroyed only after it.
        static const bool waitedForAtExit = [this] {
            (void)monitor_.volumes();
            return std::atexit(waitForNotificationsAtExit) == 0;
        }();
        (void)waitedForAtExit;
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {table_, POLLPRI, 0}, {uevents_, POLLIN, 0}};
        while (!stopping_) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (stopping_) {
                return;
            }
            std::vector<std::string> reasons;
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
                reasons = reasons_.withLock([](auto& queued) { return std::exchange(queued, {}); });
            }
            if ((fds[1].revents & (POLLPRI | POLLERR)) != 0) {
                // The flag stays up until the table is read again from its start.
                char buffer[4096];
                ::lseek(table_, 0, SEEK_SET);
                while (::read(table_, buffer, sizeof buffer) > 0) {
                }
                reasons.insert(reasons.begin(), "mountinfo");
            }
            if (fds[2].fd >= 0 && (fds[2].revents & POLLIN) != 0 && blockEventArrived()) {
                reasons.push_back("uevent");
            }
            for (const auto& reason : reasons) {
                if (stopping_) {
                    return;
                }
                processEnd().notifying.fetch_add(1);
                if (processEnd().begun.load()) {
                    processEnd().notifying.fetch_sub(1);
                    return;
                }
                struct Counted {
                    Counted() { notifyingHere = true; }
                    ~Counted()
                    {
                        notifyingHere = false;
                        processEnd().notifying.fetch_sub(1);
                    }
                } counted;
                notify(reason);
            }
        }
    }

    // Drains the socket; true when one of the events was of a block device.
    bool blockEventArrived()
    {
        bool block = false;
        char buffer[8192];
        for (;;) {
            const auto n = ::recv(uevents_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return block;
            }
            const std::string_view event(buffer, static_cast<std::size_t>(n));
            block = block || event.find(std::string_view("SUBSYSTEM=block\0", 16)) != std::string_view::npos;
        }
    }

    const VolumeMonitor& monitor_;
    std::function<void(std::vector<VolumeInfo>)> handler_;
    int table_ = -1;
    int wake_ = -1;
    int uevents_ = -1;
    std::atomic<bool> stopping_{false};
    Locked<std::vector<std::string>> reasons_;
    std::shared_ptr<void> gio_;
    // None once the end of main has begun: such a watch tells nothing.
    std::shared_ptr<ProcessThreads::Completion> thread_;
};

} // namespace

std::shared_ptr<ObservationToken> VolumeMonitor::observe(std::function<void(std::vector<VolumeInfo>)> handler) const
{
    auto watch = std::make_shared<Watch>(*this, sources_.mountTable, sources_.gvfs, std::move(handler));
    ProcessThreads::onEnd(ProcessThreads::Stage::workers, watch, [weak = std::weak_ptr<Watch>(watch)] {
        if (auto held = weak.lock()) {
            held->end();
        }
    });
    Log::info(LogCategory::volumes, "volume observation started");
    return std::make_shared<ObservationToken>([watch]() mutable {
        watch.reset();
        Log::info(LogCategory::volumes, "volume observation stopped");
    });
}

// ---- Ejecting

namespace {

std::string readSmallFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[256];
    const auto n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

std::optional<std::string> toolPath(const std::string& tool)
{
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
        const std::string candidate = folder + tool;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

ToolRun runWithLimit(const VolumeEjector::Command& command)
{
    auto path = toolPath(command.tool);
    if (!path) {
        ToolRun missing;
        missing.status = 127;
        missing.lastStderrLines = {command.tool + ": not found"};
        return missing;
    }
    try {
        return ToolProcess::run(*path, command.arguments, {}, {}, VolumeEjector::toolTimeLimit);
    } catch (const std::system_error& failure) {
        ToolRun failed;
        failed.status = 127;
        failed.lastStderrLines = {failure.what()};
        return failed;
    }
}

bool saysBusy(const std::string& text)
{
    for (const char* marker : {"target is busy", "Device or resource busy", "DeviceBusy"}) {
        if (text.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct Failure {
    std::int64_t code = 0;
    std::string domain;
    std::string message;
    bool busy = false;
};

} // namespace

VolumeEjector::Facts VolumeMonitor::ejectFacts(const VolumeInfo& volume) const
{
    VolumeEjector::Facts facts;
    int error = 0;
    auto table = platform::MountTable::read(sources_.mountTable, error).value_or(std::vector<platform::MountEntry>{});
    facts.mount = entryAt(table, volume.mountPath);
    if (!facts.mount) {
        facts.gvfs = gvfsBackend(volume.mountPath, table).has_value() || volume.remountURL.has_value();
        return facts;
    }
    const auto information = platform::VolumeInformation::read(sources_.information);
    auto device = information.deviceOf(*facts.mount);
    auto block = device ? information.blockDevice(*device) : std::nullopt;
    if (block) {
        facts.device = "/dev/" + block->name;
        facts.isLoop = block->name.starts_with("loop");
        const std::string sys = sources_.information.sys + "/class/block/" + block->name;
        facts.loopDetachesItself = facts.isLoop && readSmallFile(sys + "/loop/autoclear").starts_with("1");
        struct stat st{};
        if (auto folder = realPath(sys); folder && ::stat((*folder + "/partition").c_str(), &st) == 0) {
            facts.drive = "/dev/" + RemotePath::lastComponent(RemotePath::parent(*folder));
        } else if (!facts.isLoop) {
            facts.drive = facts.device;
        }
    } else if (facts.mount->source.starts_with("/dev/")) {
        facts.device = facts.mount->source;
        facts.isLoop = facts.mount->source.starts_with("/dev/loop");
    }
    facts.udisks = facts.device && platform::GioMounts::udisksRunning();
    return facts;
}

void VolumeMonitor::eject(const VolumeInfo& volume) const
{
    eject(volume, runWithLimit);
}

void VolumeMonitor::eject(const VolumeInfo& volume, const Runner& runner) const
{
    auto token = SorvelLogger::shared().begin(
        "volumes.eject", LogCategory::volumes,
        {{"path", volume.mountPath}, {"name", volume.name}, {"kind", volume.kind.text()}});
    try {
        if (volume.isBootVolume) {
            throw VolumeError::notEjectable(volume.name);
        }
        const auto strategy = VolumeEjector::strategy(volume);
        token->note("strategy", LogLevel::debug, {{"strategy", std::string(VolumeEjector::rawValue(strategy))}});
        const auto facts = ejectFacts(volume);
        std::optional<Failure> failure;
        if (facts.gvfs) {
            try {
                platform::GioMounts::unmount(volume.mountPath, VolumeEjector::toolTimeLimit);
            } catch (const platform::GioError& gio) {
                failure = Failure{gio.code(), gio.domain(), gio.message(),
                                  gio.isIOError() && gio.code() == platform::GioErrorCode::busy()};
            }
        }
        for (const auto& command : VolumeEjector::plan(volume, strategy, facts)) {
            if (failure) {
                break;
            }
            const ToolRun run = runner(command);
            if (run.cancelled) {
                throw CancellationError();
            }
            if (run.status == 0 && !run.timedOut) {
                continue;
            }
            std::string message;
            for (const auto& line : run.lastStderrLines) {
                message += (message.empty() ? "" : "\n") + line;
            }
            if (run.timedOut) {
                message = L("%@ did not finish within %@ seconds.", command.tool,
                            static_cast<std::int64_t>(VolumeEjector::toolTimeLimit.count()));
            } else if (message.empty()) {
                message = L("%@ failed (status %@).", command.tool, std::to_string(run.status));
            }
            failure = Failure{run.status, command.tool, message, saysBusy(message)};
        }
        if (failure) {
            const auto blockers = ProcessInspector::scan(volume.mountPath, true, false).processes;
            std::string named;
            for (const auto& process : blockers) {
                named += (named.empty() ? "" : ",") + process.name + "(" + std::to_string(process.pid) + ")";
            }
            token->note("eject failed", LogLevel::warning,
                        {{"code", std::to_string(failure->code)}, {"domain", failure->domain}, {"blockers", named}});
            if (failure->busy || !blockers.empty()) {
                throw VolumeError::busy(blockers);
            }
            throw VolumeError::failed(failure->message);
        }
        token->succeed();
    } catch (...) {
        token->fail(std::current_exception());
        throw;
    }
}

} // namespace sorvel::core
