// Every mount is a plain entry here, so a volume plan is one root on one device; the boot entry "/"
// also applies the location rules of the categories.
#include "SorvelDiskUsage/Scan/ScanPlanner.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>

#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelDiskUsage/Categories/CategoryClassifier.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsage/Support/SaturatingMath.h"
#include "SorvelDiskUsage/Volumes/VolumeDiscovery.h"
#include "SorvelPlatform/Mounts/MountTable.h"
#include "SorvelPlatform/Volumes/VolumeInformation.h"

namespace sorvel::diskusage {

namespace ScanPlanner {

namespace {

std::optional<std::string> resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer);
}

// Excluded folders are compared with the paths the scan builds from resolved roots, so they are
// resolved too where they exist.
std::set<std::string> skipPaths(const std::vector<std::string>& excluding)
{
    std::set<std::string> paths;
    for (const auto& path : excluding) {
        auto standard = standardize(path);
        paths.insert(resolved(standard).value_or(standard));
    }
    return paths;
}

std::int64_t usedBytesOfFileSystem(const std::string& path)
{
    struct statvfs st{};
    if (::statvfs(path.c_str(), &st) != 0 || st.f_blocks < st.f_bfree) {
        return 0;
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(st.f_blocks - st.f_bfree, st.f_frsize, &bytes) || bytes > INT64_MAX) {
        return INT64_MAX;
    }
    return static_cast<std::int64_t>(bytes);
}

std::optional<std::string> fileSystemUUID(const std::string& path)
{
    auto mount = platform::MountTable::mountFor(platform::MountTable::current(), path);
    if (!mount) {
        return std::nullopt;
    }
    auto information = platform::VolumeInformation::read();
    auto device = information.deviceOf(*mount);
    return device ? information.uuid(*device) : std::nullopt;
}

} // namespace

const std::vector<std::string_view>& temporaryFolders()
{
    static const std::vector<std::string_view> folders{"/tmp", "/var/tmp", "/dev/shm"};
    return folders;
}

std::string standardize(std::string_view input)
{
    std::string path = RealHome::expandingTilde(std::string(input), RealHome::path());
    if (path.empty()) {
        return path;
    }
    bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == ".." && absolute) {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : "/") + std::string(parts[i]);
    }
    return out;
}

std::set<std::uint64_t> deviceSet(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    return {static_cast<std::uint64_t>(st.st_dev)};
}

ScanPlan plan(const DiskVolume& volume, const std::vector<std::string>& excluding, bool partial)
{
    ScanPlan plan;
    plan.kind = ScanPlan::Kind::volume;
    plan.rootName = volume.displayName;
    plan.skipPaths = skipPaths(excluding);
    plan.isPartial = partial;
    plan.scope.displayName = volume.displayName;
    plan.scope.snapshotKey = volume.snapshotKey;
    plan.scope.capacity = volume.capacity;
    plan.scope.free = volume.free;
    plan.scope.totalUsed = volume.used;
    plan.scope.isEstimate = false;

    if (volume.isBoot()) {
        plan.rootPath = "/";
        plan.roots = {{"/", volume.displayName, deviceSet("/")}};
        plan.applyLocationRules = true;
        std::int64_t rootUsed = 0;
        for (const auto& member : volume.members) {
            if (member.isRoot) {
                rootUsed = member.used;
                break;
            }
        }
        plan.scope.scannedVolumesUsed = rootUsed > 0 ? rootUsed : volume.used;
        return plan;
    }

    if (volume.members.size() == 1) {
        const auto& member = volume.members.front();
        plan.rootPath = member.mountPoint;
        plan.roots = {{member.mountPoint, volume.displayName, deviceSet(member.mountPoint)}};
        plan.scope.scannedVolumesUsed = member.used;
        return plan;
    }
    std::int64_t used = 0;
    for (const auto& member : volume.members) {
        plan.roots.push_back({member.mountPoint, member.name, deviceSet(member.mountPoint)});
        used = saturatingAdd(used, member.used);
    }
    plan.rootPath = plan.roots.empty() ? std::string("/") : plan.roots.front().path;
    plan.scope.scannedVolumesUsed = used;
    return plan;
}

ScanPlan plan(const std::string& folder, const std::vector<DiskVolume>& volumes,
              std::optional<std::int64_t> estimate, const std::vector<std::string>& excluding, bool partial)
{
    std::string path = standardize(folder);
    if (path.empty()) {
        path = "/";
    }
    path = resolved(path).value_or(path);

    auto found = VolumeDiscovery::volume(path, volumes);
    std::int64_t used = found && found->used != 0 ? found->used : usedBytesOfFileSystem(path);
    std::string snapshotKey =
        found ? found->snapshotKey : fileSystemUUID(path).value_or(std::string("unknown"));
    std::string_view last = PathText::lastComponent(path);
    std::string displayName = last.empty() ? path : DisplayText::lossyUTF8(last);

    std::optional<FileCategory> initialCategory;
    bool temporary = false;
    for (auto temporaryFolder : temporaryFolders()) {
        temporary = temporary || PathText::isOrIsBelow(path, temporaryFolder);
    }
    if (!temporary) {
        initialCategory = CategoryClassifier::directoryCategory(last, path, std::nullopt);
    }

    ScanPlan plan;
    plan.kind = ScanPlan::Kind::folder;
    plan.rootName = displayName;
    plan.rootPath = path;
    plan.roots = {{path, displayName, deviceSet(path)}};
    plan.skipPaths = skipPaths(excluding);
    plan.applyLocationRules = false;
    plan.initialCategory = initialCategory;
    plan.scope.displayName = displayName;
    plan.scope.snapshotKey = snapshotKey;
    plan.scope.scannedVolumesUsed = std::max<std::int64_t>(1, estimate.value_or(used));
    plan.scope.isEstimate = true;
    plan.isPartial = partial;
    return plan;
}

} // namespace ScanPlanner

} // namespace sorvel::diskusage
