// Plans for volumes and folders: standardising, resolved symlinked roots, device sets, the expected
// total, the snapshot key and the starting category.
#include "SorvelDiskUsage/Scan/ScanPlanner.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelBase/Paths/AppPaths.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::diskusage {
namespace {

using sorvel::testing::ScratchDir;

std::uint64_t deviceOf(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_dev;
}

MountedVolume member(const std::string& mountPoint, std::int64_t used)
{
    MountedVolume m;
    m.name = mountPoint == "/" ? "File System" : "Data";
    m.mountPoint = mountPoint;
    m.used = used;
    m.isRoot = mountPoint == "/";
    m.isBrowsable = true;
    return m;
}

DiskVolume entry(const std::string& mountPoint, std::int64_t used, std::string key)
{
    DiskVolume v;
    v.id = "mnt:" + mountPoint;
    v.displayName = mountPoint == "/" ? "File System" : "Data";
    v.kind = mountPoint == "/" ? DiskVolume::Kind::bootContainer : DiskVolume::Kind::plain;
    v.members = {member(mountPoint, used)};
    v.capacity = 10'000;
    v.free = 4'000;
    v.used = 6'000;
    v.snapshotKey = std::move(key);
    return v;
}

TEST(SorvelDiskUsageScanPlanner, StandardisesPaths)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/a/./b//c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/../..", "/"},
        {"/", "/"},
        {"", ""},
        {"~", RealHome::path()},
        {"~/x/", RealHome::path() + "/x"},
        {"rel/../x", "rel/../x"},
        {std::string("/na\xFFme/"), std::string("/na\xFFme")},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ScanPlanner::standardize(in), out) << in;
    }
}

TEST(SorvelDiskUsageScanPlanner, FolderPlanResolvesItsRootAndMeasuresItsVolume)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "real/skip").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);

    auto plan = ScanPlanner::plan(dir / "link/", {}, std::nullopt, {dir / "link/skip", "/x/./y/"}, true);
    EXPECT_EQ(plan.kind, ScanPlan::Kind::folder);
    EXPECT_EQ(plan.rootPath, dir / "real");
    EXPECT_EQ(plan.rootName, "real");
    ASSERT_EQ(plan.roots.size(), 1u);
    EXPECT_EQ(plan.roots[0].path, dir / "real");
    EXPECT_EQ(plan.roots[0].allowedDevices, std::set<std::uint64_t>{deviceOf(dir / "real")});
    EXPECT_EQ(plan.skipPaths, (std::set<std::string>{dir / "real/skip", "/x/y"}));
    EXPECT_TRUE(plan.enterableMountPoints.empty());
    EXPECT_FALSE(plan.applyLocationRules);
    EXPECT_FALSE(plan.initialCategory) << "a folder below /tmp starts without a category";
    EXPECT_TRUE(plan.scope.isEstimate);
    EXPECT_TRUE(plan.isPartial);
    EXPECT_FALSE(plan.scope.capacity);

    struct statvfs st{};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
    EXPECT_GT(plan.scope.scannedVolumesUsed, 0);
    EXPECT_LE(plan.scope.scannedVolumesUsed, static_cast<std::int64_t>(st.f_blocks * st.f_frsize));

    // A known volume supplies the used bytes and the snapshot key.
    auto known = ScanPlanner::plan(dir / "real", {entry("/", 123'456, "root-key")}, std::nullopt, {}, false);
    EXPECT_EQ(known.scope.scannedVolumesUsed, 6'000);
    EXPECT_EQ(known.scope.snapshotKey, "root-key");
    auto estimated = ScanPlanner::plan(dir / "real", {}, std::int64_t{777}, {}, false);
    EXPECT_EQ(estimated.scope.scannedVolumesUsed, 777);
    auto zero = ScanPlanner::plan(dir / "real", {}, std::int64_t{0}, {}, false);
    EXPECT_EQ(zero.scope.scannedVolumesUsed, 1);
}

TEST(SorvelDiskUsageScanPlanner, FolderPlanCategoriesAndRoots)
{
    struct Case {
        std::string path;
        std::string rootPath;
        std::optional<FileCategory> category;
    };
    const std::vector<Case> cases{
        {"", "/", std::nullopt},
        {"/usr/share", "/usr/share", FileCategory::system},
        {"/var/tmp/work", "/var/tmp/work", std::nullopt},
        {"/dev/shm", "/dev/shm", std::nullopt},
        {"/nonexistent-home/me/node_modules", "/nonexistent-home/me/node_modules", FileCategory::developer},
        {"/nonexistent-home/me/photos", "/nonexistent-home/me/photos", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto plan = ScanPlanner::plan(c.path, {}, std::nullopt, {}, false);
        EXPECT_EQ(plan.rootPath, c.rootPath);
        EXPECT_EQ(plan.initialCategory, c.category);
    }
    auto missing = ScanPlanner::plan("/nonexistent-home/me/photos", {}, std::nullopt, {}, false);
    EXPECT_TRUE(missing.roots[0].allowedDevices.empty());
    EXPECT_EQ(missing.rootName, "photos");
}

TEST(SorvelDiskUsageScanPlanner, VolumePlans)
{
    auto boot = ScanPlanner::plan(entry("/", 5'000, "boot-key"), {"/proc/../proc/"}, false);
    EXPECT_EQ(boot.kind, ScanPlan::Kind::volume);
    EXPECT_EQ(boot.rootPath, "/");
    EXPECT_EQ(boot.rootName, "File System");
    ASSERT_EQ(boot.roots.size(), 1u);
    EXPECT_EQ(boot.roots[0].allowedDevices, std::set<std::uint64_t>{deviceOf("/")});
    EXPECT_TRUE(boot.applyLocationRules);
    EXPECT_EQ(boot.skipPaths, std::set<std::string>{"/proc"});
    EXPECT_TRUE(boot.enterableMountPoints.empty());
    EXPECT_EQ(boot.scope.scannedVolumesUsed, 5'000) << "the root member's used bytes";
    EXPECT_EQ(boot.scope.capacity, 10'000);
    EXPECT_EQ(boot.scope.free, 4'000);
    EXPECT_EQ(boot.scope.totalUsed, 6'000);
    EXPECT_EQ(boot.scope.snapshotKey, "boot-key");
    EXPECT_FALSE(boot.scope.isEstimate);
    EXPECT_TRUE(boot.scope.unscannedVolumes.empty());

    ScratchDir dir;
    auto plain = ScanPlanner::plan(entry(dir.path(), 2'500, "data-key"), {}, true);
    EXPECT_EQ(plain.rootPath, dir.path());
    EXPECT_EQ(plain.roots[0].displayName, "Data");
    EXPECT_EQ(plain.roots[0].allowedDevices, std::set<std::uint64_t>{deviceOf(dir.path())});
    EXPECT_FALSE(plain.applyLocationRules);
    EXPECT_EQ(plain.scope.scannedVolumesUsed, 2'500);
    EXPECT_TRUE(plain.isPartial);
}

} // namespace
} // namespace sorvel::diskusage
