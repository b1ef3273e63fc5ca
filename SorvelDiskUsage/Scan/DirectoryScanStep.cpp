// What a worker does with one directory: list it in bulk, count every entry once (hard links by device
// and inode), give subdirectories and large files nodes, fold the other files into the directory's own
// totals, and queue the subdirectories. Child paths are the parent's bytes and the entry's own name
// bytes, so folders whose names are not valid UTF-8 are read like any other.
#include "SorvelDiskUsage/Scan/ScanJob.h"

#include <algorithm>
#include <array>

#include "SorvelDiskUsage/Categories/CategoryClassifier.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsage/Support/SaturatingMath.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::diskusage {

namespace {

// What one directory adds before its totals reach the shared counters.
struct Pending {
    std::int64_t files = 0;
    std::int64_t directories = 0;
    std::int64_t consumed = 0;
    std::int64_t allocated = 0;
    std::int64_t logical = 0;
};

// The extension a file is classified by: the listing's own, but "so" for a versioned shared library
// ("libc.so.6"), whose last suffix the MIME database would read as a manual page section.
std::string_view classifyingExtension(std::string_view name, std::string_view extension)
{
    const bool number = std::all_of(extension.begin(), extension.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number && CategoryClassifier::classifyingExtension(name) == "so") {
        return "so";
    }
    return extension;
}

} // namespace

const std::set<std::uint64_t>* ScanJob::allowed(std::string_view path) const
{
    if (allowedDevices_.size() == 1) {
        return &allowedDevices_.begin()->second;
    }
    const std::set<std::uint64_t>* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [root, devices] : allowedDevices_) {
        if (PathText::isOrIsBelow(path, root) && (best == nullptr || root.size() > bestLength)) {
            best = &devices;
            bestLength = root.size();
        }
    }
    return best;
}

void ScanJob::recordUnreadable(const std::string& path, NodeID node)
{
    {
        std::lock_guard guard(unreadableLock_);
        ++unreadableCount_;
        if (static_cast<std::int64_t>(unreadableSamples_.size()) < options_.unreadableSampleLimit) {
            unreadableSamples_.push_back(path);
        }
    }
    {
        std::lock_guard guard(builderLock_);
        builder_->markUnreadable(node);
    }
    Log::debug(LogCategory::diskUsage, "Unreadable directory", LogParams{{"path", path}});
}

void ScanJob::listingFailed(const std::string& path, NodeID node, const BulkReadError& error)
{
    if (error.isPermissionDenied()) {
        recordUnreadable(path, node);
        return;
    }
    otherErrors_.fetch_add(1, std::memory_order_relaxed);
    Log::debug(LogCategory::diskUsage, "Directory enumeration failed",
               LogParams{{"path", path}, {"error", error.description()}});
}

std::optional<FileCategory> ScanJob::directoryCategory(std::string_view name, const std::string& path,
                                                       std::optional<FileCategory> inherited) const
{
    if (plan_.applyLocationRules) {
        return CategoryClassifier::directoryCategory(name, path, inherited);
    }
    if (inherited) {
        return inherited;
    }
    if (CategoryClassifier::developerDirectoryNames().contains(name) || path.ends_with("/Library/Developer")) {
        return FileCategory::developer;
    }
    return std::nullopt;
}

struct ScanJob::DirectoryTally {
    Pending pending;
    std::int64_t ownConsumed = 0, ownAllocated = 0, ownLogical = 0, ownFiles = 0;
    std::array<std::int64_t, FileCategories::contentCount> cells{};
    std::vector<ChildDir> childDirs;
    std::vector<BigFile> bigFiles;
};

std::optional<std::uint64_t> ScanJob::openForScan(const DirTask& task, platform::UniqueFd& fd)
{
    try {
        fd = BulkDirectoryReader::openDirectory(task.path);
    } catch (const BulkReadError& error) {
        listingFailed(task.path, task.node, error);
        return std::nullopt;
    }
    platform::StatxRecord self;
    if (platform::DirectoryReader::walkStatAt(fd.get(), "", self) != 0) {
        otherErrors_.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    const std::uint64_t device = self.device();
    if (const auto* devices = allowed(task.path); devices && !devices->empty() && !devices->contains(device)) {
        skippedMounts_.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    if (tracksVisitedDirs_ && !visitedDirs_.insert({device, self.inode})) {
        duplicateDirs_.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    return device;
}

void ScanJob::flush(DirectoryTally& tally)
{
    auto& pending = tally.pending;
    files_.fetch_add(pending.files, std::memory_order_relaxed);
    directories_.fetch_add(pending.directories, std::memory_order_relaxed);
    if (pending.consumed != 0) {
        consumed_.fetch_add(pending.consumed, std::memory_order_relaxed);
    }
    allocated_.fetch_add(pending.allocated, std::memory_order_relaxed);
    logical_.fetch_add(pending.logical, std::memory_order_relaxed);
    pending = Pending{};
}

void ScanJob::countDirectory(const DirTask& task, const BulkEntry& entry, std::uint64_t device,
                             DirectoryTally& tally)
{
    std::string path = PathText::child(task.path, entry.nameBytes);
    if (!plan_.skipPaths.empty() && plan_.skipPaths.contains(path)) {
        return;
    }
    // Where the kernel cannot flag a mount root, a change of device shows it.
    const bool mountPoint = entry.isMountPoint || entry.deviceID != device;
    if (mountPoint && !plan_.enterableMountPoints.contains(path)) {
        skippedMounts_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ++tally.pending.directories;
    auto category = directoryCategory(entry.nameBytes, path, task.inherited);
    tally.childDirs.push_back({std::string(entry.nameBytes), std::move(path), category});
}

void ScanJob::countFile(const DirTask& task, const BulkEntry& entry, ExtensionCache& cache, DirectoryTally& tally)
{
    auto& pending = tally.pending;
    ++pending.files;
    if (entry.isRegularFile() && entry.linkCount >= 2 && !hardLinks_.insert({entry.deviceID, entry.fileID})) {
        hardLinkDupes_.fetch_add(1, std::memory_order_relaxed);
        ++tally.ownFiles;
        return;
    }
    const std::int64_t consumed = entry.allocatedSize;
    FileCategory category = FileCategory::other;
    if (task.inherited) {
        category = *task.inherited;
    } else {
        char extension[16];
        if (std::size_t n = BulkEntry::lowercasedExtensionBytes(entry.nameBytes, extension)) {
            category = cache.category(classifyingExtension(entry.nameBytes, std::string_view(extension, n)));
        }
    }
    pending.allocated = saturatingAdd(pending.allocated, entry.allocatedSize);
    pending.logical = saturatingAdd(pending.logical, entry.dataLength);
    pending.consumed = saturatingAdd(pending.consumed, consumed);
    if (entry.isRegularFile() && consumed >= largeThreshold_) {
        tally.bigFiles.push_back(
            {std::string(entry.nameBytes), consumed, entry.allocatedSize, entry.dataLength, category});
        return;
    }
    tally.ownConsumed = saturatingAdd(tally.ownConsumed, consumed);
    tally.ownAllocated = saturatingAdd(tally.ownAllocated, entry.allocatedSize);
    tally.ownLogical = saturatingAdd(tally.ownLogical, entry.dataLength);
    ++tally.ownFiles;
    auto& cell = tally.cells[static_cast<std::size_t>(category)];
    cell = saturatingAdd(cell, consumed);
}

// The directory's subdirectories and large files become nodes, its other files its own totals; answers
// the subdirectories' tasks.
std::vector<DirTask> ScanJob::addToTree(const DirTask& task, DirectoryTally& tally)
{
    std::vector<DirTask> tasks;
    tasks.reserve(tally.childDirs.size());
    std::lock_guard guard(builderLock_);
    for (auto& child : tally.childDirs) {
        NodeID node = builder_->addDirectory(task.node, child.name, NodeKind::directory, FileCategory::other);
        tasks.push_back({std::move(child.path), node, child.category});
    }
    for (const auto& big : tally.bigFiles) {
        builder_->addFile(task.node, big.name, big.consumed, big.allocated, big.logical, big.category);
    }
    if (tally.ownConsumed != 0 || tally.ownFiles != 0 || tally.ownAllocated != 0) {
        builder_->addOwnFiles(task.node, tally.ownConsumed, tally.ownAllocated, tally.ownLogical, tally.ownFiles, 0,
                              tally.cells);
    }
    return tasks;
}

void ScanJob::process(const DirTask& task, BulkDirectoryReader& reader, ExtensionCache& cache)
{
    {
        std::lock_guard guard(currentPathLock_);
        currentPath_ = task.path;
    }
    platform::UniqueFd fd;
    const auto device = openForScan(task, fd);
    if (!device) {
        return;
    }

    DirectoryTally tally;
    const auto visit = [&](const BulkEntry& entry) {
        if (entry.error != 0) {
            otherErrors_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (entry.isDirectory()) {
            countDirectory(task, entry, *device, tally);
            return;
        }
        countFile(task, entry, cache, tally);
        if (tally.pending.files >= flushEvery) {
            flush(tally);
        }
    };
    try {
        reader.read(fd.get(), visit);
    } catch (const BulkReadError& error) {
        // What was counted before the failure stays counted and is finished below.
        listingFailed(task.path, task.node, error);
    }
    fd.reset();
    flush(tally);
    queue_.push(addToTree(task, tally));
}

} // namespace sorvel::diskusage
