/*
 * Plays the part of a scanner with invented data, without reading the disk. A plan filled with
 * fixed figures goes into scan, which builds a folder tree in memory, sends a short series of
 * progress reports and returns a result. A counter of scans drives the differences between
 * results: each later scan has a larger tree and a later date, so a comparison with a saved
 * snapshot has something to show. The counter and the snapshot list change after construction, and
 * each has its own lock.
 */
#include "SorvelDiskUsageUI/Source/PreviewDiskUsageDataSource.h"

#include <algorithm>
#include <chrono>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"

namespace sorvel::diskusage {

namespace {

constexpr std::int64_t GB = PreviewDiskUsageDataSource::gigabyte;
constexpr std::int64_t MB = PreviewDiskUsageDataSource::megabyte;

MountedVolume member(std::string name, std::string mountPoint, std::string device, std::string fsType,
                     std::uint64_t deviceID, std::int64_t capacity, std::int64_t available, bool internal,
                     bool removable, bool root, std::string uuid)
{
    MountedVolume volume;
    volume.name = std::move(name);
    volume.mountPoint = std::move(mountPoint);
    volume.device = std::move(device);
    volume.fsType = std::move(fsType);
    volume.deviceID = deviceID;
    volume.capacity = capacity;
    volume.available = available;
    // Derived rather than passed in, so the three figures agree: 500 GB of capacity with 180 GB
    // available gives 320 GB used.
    volume.used = capacity - available;
    volume.isInternal = internal;
    volume.isRemovable = removable;
    volume.isBrowsable = true;
    volume.isRoot = root;
    volume.volumeUUID = std::move(uuid);
    return volume;
}

// A folder whose content is files alone, all of one category.
NodeID folderOfFiles(DiskTreeBuilder& builder, NodeID parent, std::string_view name, std::int64_t bytes,
                     FileCategory category, NodeKind kind = NodeKind::directory)
{
    NodeID folder = builder.addDirectory(parent, name, kind, category);
    // One size is passed for all three byte arguments. The number of files is made up at one per 4
    // MB and never less than one: 600 MB counts as 150 files, 1 MB as one.
    builder.addOwnFiles(folder, bytes, bytes, bytes, std::max<std::int64_t>(1, bytes / (4 * MB)), 0, category);
    return folder;
}

NodeID file(DiskTreeBuilder& builder, NodeID parent, std::string_view name, std::int64_t bytes,
            FileCategory category)
{
    return builder.addFile(parent, name, bytes, bytes, bytes, category);
}

// Pads to two digits, 1 to "Batch 01" and 12 to "Batch 12", so that up to 99 the order by name is
// also the order by number.
std::string numbered(int n)
{
    return std::string("Batch ") + (n < 10 ? "0" : "") + std::to_string(n);
}

} // namespace

PreviewDiskUsageDataSource::PreviewDiskUsageDataSource(FullDiskAccess::Status fullDiskAccess,
                                                       double simulatedDuration)
    : fdaStatus_(fullDiskAccess), simulatedDuration_(simulatedDuration)
{
}

const DiskVolume& PreviewDiskUsageDataSource::bootVolume()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The language makes this initialization happen once even if several threads
    // arrive together.
    static const DiskVolume volume = [] {
        DiskVolume v;
        v.id = "preview:boot";
        v.displayName = "System Disk";
        v.kind = DiskVolume::Kind::bootContainer;
        v.members = {member("System Disk", "/", "/dev/nvme0n1p2", "ext4", 0x10302, 500 * GB, 180 * GB, true,
                            false, true, "5d1c0c6e-preview-boot")};
        // These totals repeat the single member's figures, and the snapshot key repeats its
        // identifier; change them together.
        v.capacity = 500 * GB;
        v.free = 180 * GB;
        v.used = 320 * GB;
        v.isInternal = true;
        v.snapshotKey = "5d1c0c6e-preview-boot";
        return v;
    }();
    return volume;
}

const DiskVolume& PreviewDiskUsageDataSource::externalVolume()
{
    static const DiskVolume volume = [] {
        DiskVolume v;
        v.id = "preview:external";
        v.displayName = "Archive";
        v.kind = DiskVolume::Kind::plain;
        v.members = {member("Archive", "/media/Archive", "/dev/sdb1", "exfat", 0x811, 1000 * GB, 400 * GB,
                            false, true, false, "7A3E-preview")};
        // As with the boot volume, the totals and the key must match the member above: 1000 GB
        // less 400 GB free leaves 600 GB used.
        v.capacity = 1000 * GB;
        v.free = 400 * GB;
        v.used = 600 * GB;
        v.isRemovable = true;
        v.snapshotKey = "7A3E-preview";
        return v;
    }();
    return volume;
}

// The same arguments give the same folders and sizes. Each step of growth adds 12 GB: 6 to the
// holiday video, 2 to Backups, 1 to node_modules and 3 to cache. Everything else keeps its size,
// so a comparison of two scans points at these four places. A parent is added before its children,
// since they need its id.
std::shared_ptr<const DiskTree> PreviewDiskUsageDataSource::makeTree(const std::string& rootName,
                                                                     const std::string& rootPath, int growth,
                                                                     bool volume)
{
    using C = FileCategory;
    // A negative growth counts as 0; otherwise the growing entries could fall below their base
    // size or even below zero.
    const std::int64_t g = std::max(growth, 0);
    DiskTreeBuilder b(rootName, rootPath);
    const NodeID root = b.root();

    NodeID home = b.addDirectory(root, "home", NodeKind::directory, C::other);
    folderOfFiles(b, home, "shared", 600 * MB, C::documents);
    // Holds nearly all of "home", as "shared" has only 600 MB, so the treemap collapses the two
    // into one tile. The chain ends here because the largest folder inside, Pictures, has well
    // under 90% of the bytes.
    NodeID ann = b.addDirectory(home, "ann", NodeKind::directory, C::other);

    NodeID videos = b.addDirectory(ann, "Videos", NodeKind::directory, C::videos);
    file(b, videos, "Holiday 2024.mkv", 4 * GB + 6 * GB * g, C::videos);
    file(b, videos, "Interview.mp4", 1'800 * MB, C::videos);

    NodeID pictures = b.addDirectory(ann, "Pictures", NodeKind::directory, C::images);
    // A package, not a directory: though it holds about 96% of Pictures, the treemap's chain does
    // not step into it, as it follows directories only.
    folderOfFiles(b, pictures, "Photos.library", 38 * GB, C::images, NodeKind::package);
    folderOfFiles(b, pictures, "Screenshots", 1'400 * MB, C::images);

    folderOfFiles(b, ann, "Music", 14 * GB, C::audio);

    NodeID documents = b.addDirectory(ann, "Documents", NodeKind::directory, C::documents);
    folderOfFiles(b, documents, "Backups", 8 * GB + 2 * GB * g, C::archives);
    folderOfFiles(b, documents, "Reports", 1'200 * MB, C::documents);
    folderOfFiles(b, documents, "Letters", 300 * MB, C::documents);

    NodeID downloads = b.addDirectory(ann, "Downloads", NodeKind::directory, C::other);
    // Fourteen folders of rising size, from 20 MB for "Batch 01" through 57 MB for "Batch 02" to
    // 501 MB for "Batch 14", so raising the noise threshold folds more of them.
    for (int i = 0; i < 14; ++i) {
        folderOfFiles(b, downloads, numbered(i + 1), 20 * MB + 37 * MB * i, C::other);
    }
    file(b, downloads, "debian-12-amd64.iso", 4'200 * MB, C::archives);

    NodeID projects = b.addDirectory(ann, "Projects", NodeKind::directory, C::developer);
    folderOfFiles(b, projects, "node_modules", 2 * GB + 1 * GB * g, C::developer);
    folderOfFiles(b, projects, ".git", 900 * MB, C::developer);
    folderOfFiles(b, projects, "src", 250 * MB, C::developer);

    NodeID local = b.addDirectory(ann, ".local", NodeKind::directory, C::other);
    folderOfFiles(b, local, "cache", 5 * GB + 3 * GB * g, C::other);
    folderOfFiles(b, local, "developer", 9 * GB, C::developer);
    folderOfFiles(b, local, "share", 3 * GB, C::applications);
    folderOfFiles(b, local, "mail", 2 * GB, C::documents);

    NodeID opt = b.addDirectory(root, "opt", NodeKind::directory, C::applications);
    folderOfFiles(b, opt, "Office", 1'800 * MB, C::applications, NodeKind::package);
    folderOfFiles(b, opt, "Blender", 1'200 * MB, C::applications, NodeKind::package);
    folderOfFiles(b, opt, "Browser", 600 * MB, C::applications, NodeKind::package);

    NodeID usr = b.addDirectory(root, "usr", NodeKind::directory, C::system);
    folderOfFiles(b, usr, "lib", 8 * GB, C::system);
    folderOfFiles(b, usr, "share", 6 * GB, C::system);
    folderOfFiles(b, usr, "bin", 1 * GB, C::system);

    NodeID var = b.addDirectory(root, "var", NodeKind::directory, C::system);
    folderOfFiles(b, var, "lib", 4 * GB, C::system);
    folderOfFiles(b, var, "log", 800 * MB, C::system);

    folderOfFiles(b, root, ".snapshots", 2 * GB, C::system);
    folderOfFiles(b, root, "boot", 400 * MB, C::system);

    // Only a whole volume has space outside its folders, so a folder's tree goes without these two
    // entries and is 25 GB smaller.
    if (volume) {
        b.addPseudo(root, NodeKind::otherVolumes, DiskUsageLocalization::string("pseudo.otherVolumes"), 18 * GB,
                    C::system);
        b.addPseudo(root, NodeKind::hidden, DiskUsageLocalization::string("pseudo.hidden"), 7 * GB, C::other);
    }
    // build() is called on an rvalue and uses the builder up, so nothing may be added after this.
    return std::move(b).build();
}

std::vector<DiskVolume> PreviewDiskUsageDataSource::volumes()
{
    return {bootVolume(), externalVolume()};
}

FullDiskAccess::Status PreviewDiskUsageDataSource::fullDiskAccess()
{
    return fdaStatus_;
}

std::optional<ScanPlan> PreviewDiskUsageDataSource::plan(const DiskUsageTarget& target,
                                                         const std::vector<DiskVolume>&, bool partial)
{
    ScanPlan plan;
    plan.isPartial = partial;
    plan.scope.snapshotKey = bootVolume().snapshotKey;
    // Also the total that scan counts its progress towards. Together with the 18 GB of the tree's
    // other-volumes entry it makes up the 320 GB used of the boot volume.
    plan.scope.scannedVolumesUsed = 302 * GB;
    if (target.isVolume()) {
        plan.kind = ScanPlan::Kind::volume;
        plan.rootName = bootVolume().displayName;
        plan.rootPath = "/";
        plan.applyLocationRules = true;
        plan.scope.displayName = bootVolume().displayName;
        plan.scope.capacity = 500 * GB;
        plan.scope.free = 180 * GB;
        plan.scope.totalUsed = 320 * GB;
        plan.scope.isEstimate = false;
        plan.scope.unscannedVolumes = {{"Recovery", "Recovery", 1 * GB}, {"Swap", "VM", 8 * GB}};
    } else {
        plan.kind = ScanPlan::Kind::folder;
        plan.rootPath = target.value;
        plan.rootName = std::string(PathText::lastComponent(target.value));
        plan.scope.displayName = plan.rootName;
        // The scan copies this into every report, so progress on a folder is marked as an estimate
        // and progress on a volume is not.
        plan.scope.isEstimate = true;
    }
    plan.roots = {{plan.rootPath, plan.rootName, {}}};
    return plan;
}

ScanResult PreviewDiskUsageDataSource::scan(const ScanPlan& plan, const ProgressHandler& progress)
{
    int n = 0;
    {
        // Reading and raising the counter under one lock gives two scans running at once different
        // numbers. The first scan gets 0 and so a tree without growth. The lock is released before
        // the slow part, so scanCount() need not wait for a scan to end.
        std::lock_guard lock(scanCountLock_);
        n = scanCount_++;
    }
    auto tree = makeTree(plan.rootName, plan.rootPath, n, plan.kind == ScanPlan::Kind::volume);
    const std::int64_t total = plan.scope.scannedVolumesUsed;
    // Eleven reports, from 0 to 10 tenths. At i = 5 the fraction is 0.5, with 1,200,000 items, 151
    // GB and 6 seconds elapsed; the figures follow the step, not the clock.
    for (int i = 0; i <= 10; ++i) {
        // Checked before each report, so a cancelled scan leaves by exception and returns no
        // result. Its number is already used up, and the next scan still gets a larger tree.
        checkCancellation();
        const double f = i / 10.0;
        ScanProgress report;
        report.phase = i == 0    ? ScanProgress::Phase::preparing
                       : i == 10 ? ScanProgress::Phase::finished
                                 : ScanProgress::Phase::scanning;
        report.fraction = f;
        report.isEstimate = plan.scope.isEstimate;
        report.itemsScanned = static_cast<std::int64_t>(2'400'000 * f);
        report.directoriesScanned = static_cast<std::int64_t>(300'000 * f);
        report.bytesScanned = static_cast<std::int64_t>(static_cast<double>(total) * f);
        report.totalBytes = total;
        report.currentPath = "/home/ann/Pictures/Photos.library/step " + std::to_string(i);
        report.elapsed = 12 * f;
        report.itemsPerSecond = 200'000;
        // Runs on the scanning thread and holds up the loop until it returns. The handler must be
        // callable: an empty std::function throws here.
        progress(report);
        // A tenth of the duration after each report, so 2 seconds gives pauses of 0.2. Zero or
        // less skips the pauses and the scan ends at once. The cast is needed because fractional
        // seconds do not convert to whole nanoseconds by themselves.
        if (simulatedDuration_ > 0) {
            sleepFor(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(simulatedDuration_ / 10)));
        }
    }
    ScanStats stats;
    // Files and directories add up to the 2,400,000 items of the last report; keep them in step.
    stats.files = 2'100'000;
    stats.directories = 300'000;
    // The byte totals are read from the tree itself, so they include its growth, and they must be
    // read before the tree is moved into the result.
    stats.consumedBytes = tree->consumed(tree->root());
    stats.allocatedBytes = tree->allocated(tree->root());
    stats.logicalBytes = tree->logical(tree->root());
    stats.hardLinkDuplicates = 1'200;
    stats.cloneSharedBytesSaved = 3 * GB;
    stats.unreadableCount = plan.isPartial ? 42 : 0;
    stats.skippedMountPoints = 2;
    stats.duration = 12;
    // A fixed start plus one day for the first scan, two for the second and so on, so a later scan
    // is dated later whatever the system clock says.
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1'790'000'000)) +
                      std::chrono::hours(24 * (n + 1));
    return ScanResult(std::move(tree), plan, stats, date);
}

std::optional<DiskSnapshot> PreviewDiskUsageDataSource::previousSnapshot(const std::string& volumeUUID,
                                                                         const std::string& rootPath)
{
    std::lock_guard lock(snapshotsLock_);
    // New snapshots are appended, so searching from the back finds the latest saved match first.
    // It is returned as a copy, because the list may change as soon as the lock is released.
    for (auto it = snapshots_.rbegin(); it != snapshots_.rend(); ++it) {
        if (it->volumeUUID == volumeUUID && it->rootPath == rootPath) {
            return *it;
        }
    }
    return std::nullopt;
}

void PreviewDiskUsageDataSource::saveSnapshot(const DiskSnapshot& snapshot, int retention)
{
    std::lock_guard lock(snapshotsLock_);
    snapshots_.push_back(snapshot);
    // Raised to at least 1 before the cast: a negative number would turn into a huge unsigned one,
    // and 0 would drop the snapshot just added.
    const auto keep = static_cast<std::size_t>(std::max(retention, 1));
    // Without this test the end of the range could lie before the start of the list. With 4 stored
    // and 3 to keep, the first and oldest entry goes.
    if (snapshots_.size() > keep) {
        snapshots_.erase(snapshots_.begin(), snapshots_.end() - static_cast<std::ptrdiff_t>(keep));
    }
}

int PreviewDiskUsageDataSource::scanCount() const
{
    std::lock_guard lock(scanCountLock_);
    return scanCount_;
}

std::vector<DiskSnapshot> PreviewDiskUsageDataSource::snapshots() const
{
    std::lock_guard lock(snapshotsLock_);
    // A copy made under the lock, so the caller can go through it while other threads save.
    return snapshots_;
}

} // namespace sorvel::diskusage
