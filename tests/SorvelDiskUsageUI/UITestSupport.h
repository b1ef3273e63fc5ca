// Helpers of the disk-usage window's tests: waiting on the UI thread for a condition, a data source
// whose answers a test can change, a model on a settings file of its own, and small trees whose rows
// and tiles the tests compare as values.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Source/PreviewDiskUsageDataSource.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "tests/SorvelDiskUsage/DiskUsageTestSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::diskusage::testing {

// The blocks of a folder and of every folder inside it, as `du` counts them.
inline std::int64_t folderBlocks(const std::filesystem::path& folder)
{
    auto blocksOf = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : 0;
    };
    std::int64_t total = blocksOf(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            total += blocksOf(entry.path());
        }
    }
    return total;
}

// Runs the UI thread's events until the condition holds; false when it still does not after `limit`.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs an operation that takes a completion and waits for it.
inline bool await(const std::function<void(std::function<void()>)>& operation)
{
    auto finished = std::make_shared<bool>(false);
    operation([finished] { *finished = true; });
    return waitUntil([finished] { return *finished; });
}

// The preview source, with answers a test may replace.
class ScriptedSource : public PreviewDiskUsageDataSource {
public:
    using PreviewDiskUsageDataSource::PreviewDiskUsageDataSource;

    std::optional<std::vector<DiskVolume>> volumeList;
    bool noPlan = false;
    std::function<void()> beforeScan;
    std::function<ScanResult(const ScanPlan&)> scanResult;

    std::vector<DiskVolume> volumes() override
    {
        return volumeList ? *volumeList : PreviewDiskUsageDataSource::volumes();
    }
    std::optional<ScanPlan> plan(const DiskUsageTarget& target, const std::vector<DiskVolume>& volumes,
                                 bool partial) override
    {
        if (noPlan) {
            return std::nullopt;
        }
        return PreviewDiskUsageDataSource::plan(target, volumes, partial);
    }
    ScanResult scan(const ScanPlan& plan, const ProgressHandler& progress) override
    {
        if (beforeScan) {
            beforeScan();
        }
        if (scanResult) {
            return scanResult(plan);
        }
        return PreviewDiskUsageDataSource::scan(plan, progress);
    }
};

inline DiskVolume volumeAt(const std::string& id, const std::string& mountPoint,
                           DiskVolume::Kind kind = DiskVolume::Kind::plain)
{
    DiskVolume volume;
    volume.id = id;
    volume.displayName = id;
    volume.kind = kind;
    MountedVolume member;
    member.name = id;
    member.mountPoint = mountPoint;
    volume.members = {member};
    volume.snapshotKey = "key-" + id;
    return volume;
}

// A model on the scripted source and a settings file of the test's own.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture() : settings(scratch / "Sorvel.conf") {}

    std::unique_ptr<DiskUsageViewModel> makeModel(std::optional<std::string> initialPath = std::nullopt,
                                                  std::optional<std::string> fixedFolder = std::nullopt)
    {
        return std::make_unique<DiskUsageViewModel>(
            source, std::move(initialPath), std::move(fixedFolder), settings,
            [this](const std::string& path) { revealed.push_back(path); },
            [this](const std::string& path) { opened.push_back(path); });
    }

    // Scans the current target to its end, snapshot saved; false when no new result came.
    bool scanToEnd(DiskUsageViewModel& model)
    {
        const ScanResult* before = model.result();
        model.startScan(false);
        return waitUntil([&] { return model.result() != before && !model.scanTaskRunning(); });
    }

    std::vector<LogEvent> actions(const std::string& action)
    {
        std::vector<LogEvent> found;
        for (auto& event : log.withMessage("UI action")) {
            if (event.params && event.params->count("action") && event.params->at("action") == action) {
                found.push_back(event);
            }
        }
        return found;
    }

    sorvel::testing::ScratchDir scratch;
    SettingsStore settings;
    std::shared_ptr<ScriptedSource> source =
        std::make_shared<ScriptedSource>(FullDiskAccess::Status::granted, 0.0);
    LogCapture log{"diskusage"};
    std::vector<std::string> revealed;
    std::vector<std::string> opened;
};

// A result over a tree a test builds, with a folder plan of that root.
inline std::shared_ptr<const ScanResult> resultOf(std::shared_ptr<const DiskTree> tree, const std::string& rootPath,
                                                  std::optional<std::int64_t> capacity = std::nullopt,
                                                  std::optional<std::int64_t> free = std::nullopt)
{
    ScanPlan plan;
    plan.kind = ScanPlan::Kind::folder;
    plan.rootPath = rootPath;
    plan.rootName = "root";
    plan.scope.capacity = capacity;
    plan.scope.free = free;
    return std::make_shared<const ScanResult>(std::move(tree), plan, ScanStats{},
                                              std::chrono::system_clock::time_point{});
}

} // namespace sorvel::diskusage::testing
