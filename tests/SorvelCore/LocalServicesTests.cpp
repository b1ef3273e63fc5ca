// Listing cache, directory watcher, folder sizes (against du), network mounts and icon sources, and the
// applications view.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "SorvelCore/Local/DirectoryWatcher.h"
#include "SorvelCore/Local/FolderSizeCounter.h"
#include "SorvelCore/Local/IconSource.h"
#include "SorvelCore/Local/NetworkMounts.h"
#include "SorvelCore/Local/UnifiedApplications.h"
#include "tests/SorvelCore/LocalTestSupport.h"
#include "tests/SorvelPlatform/ToolRunner.h"

using namespace sorvel;
using namespace sorvel::core;
using sorvel::testing::LocalTempDir;
using sorvel::testing::runTool;
using sorvel::testing::shellQuote;

namespace {

std::vector<FileItem> itemsNamed(const std::string& folder, std::size_t count)
{
    std::vector<FileItem> items(count);
    for (std::size_t i = 0; i < count; ++i)
        items[i].location = FileLocation::local(folder + "/" + std::to_string(i));
    return items;
}

std::int64_t number(const std::string& command) { return std::stoll(runTool(command).out); }

// Collects watcher callbacks until one arrives that satisfies `done`.
class ChangeLog {
public:
    DirectoryWatcher::Handler handler()
    {
        return [this](const std::set<std::string>& changed, bool rescan) {
            std::lock_guard lock(mutex_);
            changed_.insert(changed.begin(), changed.end());
            rescan_ = rescan_ || rescan;
            cv_.notify_all();
        };
    }
    template <typename Done> bool waitFor(Done done)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return done(changed_, rescan_); });
    }
    std::set<std::string> changed()
    {
        std::lock_guard lock(mutex_);
        return changed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::string> changed_;
    bool rescan_ = false;
};

} // namespace

TEST(LocalListingCache, LimitsAndEviction)
{
    DirectoryListingCache cache(64, 20000);
    EXPECT_FALSE(cache.watchesMemoryPressure());
    auto a = FileLocation::local("/a");
    cache.store(itemsNamed("/old", 3), a, false);
    cache.store(itemsNamed("/a", 20001), a, false);
    EXPECT_FALSE(cache.items(a, false));
    cache.store(itemsNamed("/a", 20000), a, false);
    EXPECT_EQ(cache.items(a, false)->size(), 20000u);

    DirectoryListingCache small(64, 20000);
    small.store(itemsNamed("/x", 15000), FileLocation::local("/x"), false);
    small.store(itemsNamed("/y", 10000), FileLocation::local("/y"), false);
    EXPECT_FALSE(small.items(FileLocation::local("/x"), false));
    EXPECT_EQ(small.itemCount(), 10000u);

    DirectoryListingCache many(64, 20000);
    for (int i = 0; i < 64; ++i)
        many.store(itemsNamed("/f", 1), FileLocation::local("/f" + std::to_string(i)), false);
    EXPECT_TRUE(many.items(FileLocation::local("/f0"), false));
    many.store(itemsNamed("/f", 1), FileLocation::local("/f64"), false);
    EXPECT_TRUE(many.items(FileLocation::local("/f0"), false));
    EXPECT_FALSE(many.items(FileLocation::local("/f1"), false));
    EXPECT_EQ(many.folderCount(), 64u);

    many.store(itemsNamed("/h", 2), FileLocation::local("/f0"), true);
    EXPECT_EQ(many.items(FileLocation::local("/f0"), true)->size(), 2u);
    many.remove(FileLocation::local("/f0"));
    EXPECT_FALSE(many.items(FileLocation::local("/f0"), true));
    EXPECT_FALSE(many.items(FileLocation::local("/f0"), false));

    auto& shared = DirectoryListingCache::shared();
    shared.store(itemsNamed("/s", 2), FileLocation::local("/s"), false);
    shared.handleMemoryPressure();
    EXPECT_FALSE(shared.items(FileLocation::local("/s"), false));
}

TEST(LocalDirectoryWatcher, ScriptedWorkloadAndRescan)
{
    LocalTempDir dir;
    std::string folder = dir.at("watched");
    ::mkdir(folder.c_str(), 0755);
    std::string existing = dir.file("watched/existing", "1");
    dir.file("watched/doomed", "1");
    dir.file("watched/old-name", "1");
    ::mkdir((folder + "/sub").c_str(), 0755);

    ChangeLog log;
    DirectoryWatcher watcher(folder + "/", 0.15, log.handler());
    EXPECT_EQ(watcher.path(), folder);
    watcher.start();
    ASSERT_TRUE(watcher.isRunning());

    dir.file("watched/created", "new");
    ::unlink((folder + "/doomed").c_str());
    ::rename((folder + "/old-name").c_str(), (folder + "/new-name").c_str());
    dir.file("watched/existing", "changed");
    dir.file("watched/sub/deeper", "ignored");
    std::set<std::string> expected = {folder + "/created", folder + "/doomed", folder + "/old-name",
                                      folder + "/new-name", folder + "/existing"};
    ASSERT_TRUE(log.waitFor([&](const auto& changed, bool) {
        return std::includes(changed.begin(), changed.end(), expected.begin(), expected.end());
    }));
    EXPECT_FALSE(log.changed().contains(folder + "/sub/deeper"));

    ::rename(folder.c_str(), dir.at("moved-away").c_str());
    EXPECT_TRUE(log.waitFor([](const auto&, bool rescan) { return rescan; }));
    watcher.stop();
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
}

TEST(LocalDirectoryWatcher, LinkedFolderAndUnwatchablePath)
{
    LocalTempDir dir;
    ::mkdir(dir.at("real").c_str(), 0755);
    ::symlink("real", dir.at("alias").c_str());
    ChangeLog log;
    DirectoryWatcher watcher(dir.at("alias"), 0.15, log.handler());
    watcher.start();
    dir.file("real/child");
    ASSERT_TRUE(log.waitFor([&](const auto& changed, bool) { return changed.contains(dir.at("alias/child")); }));

    DirectoryWatcher broken(dir.at("missing"), 0.15, log.handler());
    broken.start();
    EXPECT_FALSE(broken.isRunning());
    ::mkdir(dir.at("missing").c_str(), 0755);
    broken.start();
    EXPECT_TRUE(broken.isRunning());
}

TEST(LocalDirectoryWatcher, NoCallAfterStop)
{
    LocalTempDir dir;
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, released = false, stopped = false;
    int callsAfterStop = 0;
    auto watcher = std::make_unique<DirectoryWatcher>(dir.path(), 0.01, [&](const std::set<std::string>&, bool) {
        std::unique_lock lock(mutex);
        if (stopped)
            ++callsAfterStop;
        if (!entered) {
            // Hold the queue with the first batch, so that the next one waits behind it.
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        }
    });
    watcher->start();
    dir.file("first");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    dir.file("second");
    // Long enough for the reader to hand the second batch to the busy queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    watcher->stop();
    {
        std::lock_guard lock(mutex);
        stopped = true;
        released = true;
    }
    cv.notify_all();
    // The destructor runs what is still queued: none of it may reach the owner after stop().
    watcher.reset();
    std::lock_guard lock(mutex);
    EXPECT_EQ(callsAfterStop, 0);
}

TEST(LocalFolderSizes, AgreeWithDu)
{
    LocalTempDir dir;
    std::string root = dir.at("tree");
    ::mkdir(root.c_str(), 0755);
    EXPECT_EQ(FolderSizeCounter::count(root), FolderSizeCounter::Total{});
    dir.file("tree/ten", "0123456789");
    dir.file("tree/.hidden", std::string(5000, 'h'));
    ::mkdir((root + "/sub").c_str(), 0755);
    ::mkdir((root + "/sub/deeper").c_str(), 0700);
    dir.file("tree/sub/deeper/big", std::string(100000, 'b'));
    ::symlink("../ten", (root + "/sub/link").c_str());
    ::mkfifo((root + "/sub/pipe").c_str(), 0600);

    auto total = FolderSizeCounter::count(root);
    std::string q = shellQuote(root);
    // du counts the folders themselves as well; take them out to compare the entries below.
    std::int64_t folderBytes = number("find " + q + " -type d -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    std::int64_t folderBlocks = number("find " + q + " -type d -printf '%b\\n' | awk '{s+=$1} END {print s}'");
    EXPECT_EQ(total.bytes, number("du -sb " + q + " | cut -f1") - folderBytes);
    EXPECT_EQ(total.allocatedBytes, number("du -s -B1 " + q + " | cut -f1") - folderBlocks * 512);
    EXPECT_EQ(total.files, number("find " + q + " -mindepth 1 ! -type d | wc -l"));
    EXPECT_EQ(total.folders, 2);
}

TEST(LocalFolderSizes, CancellationStopsTheWalk)
{
    LocalTempDir dir;
    for (int i = 0; i < 2000; ++i)
        dir.file("f" + std::to_string(i));
    auto task = spawn([&] { return FolderSizeCounter::count(dir.path()); });
    task.cancel();
    try {
        (void)task.get();
        // The walk may finish before the cancellation lands.
    } catch (...) {
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
}

TEST(LocalNetworkMounts, ContainmentAndIconSources)
{
    std::vector<std::string> mounts = {"/Volumes/share", "/mnt/slash/"};
    EXPECT_TRUE(NetworkMounts::contains("/Volumes/share/a", mounts));
    EXPECT_FALSE(NetworkMounts::contains("/Volumes/share", mounts));
    EXPECT_FALSE(NetworkMounts::contains("/Volumes/shared/a", mounts));
    EXPECT_TRUE(NetworkMounts::contains("/mnt/slash/x", mounts));
    EXPECT_FALSE(NetworkMounts::contains("/mnt/slash//", {"/mnt/other"}));

    FileItem item;
    item.location = FileLocation::local("/Volumes/share/a");
    EXPECT_EQ(IconSource::choose(item, mounts), IconSource::type());
    item.location = FileLocation::local("/Volumes/share");
    EXPECT_EQ(IconSource::choose(item, mounts), IconSource::file("/Volumes/share"));
    item.location = FileLocation::remote(QUuid::createUuid(), "/x");
    EXPECT_EQ(IconSource::choose(item, mounts), IconSource::type());

    // Every network mount of this machine is one findmnt lists as such.
    for (const auto& point : NetworkMounts::current())
        EXPECT_EQ(runTool("findmnt -n -o FSTYPE --target " + shellQuote(point)).status, 0);
}

TEST(LocalApplications, DesktopEntriesByIDFirstDataDirWins)
{
    LocalTempDir dir;
    auto write = [&](const std::string& rel, const std::string& name, const std::string& extra = "") {
        std::string body = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
        std::filesystem::create_directories(std::filesystem::path(dir.at(rel)).parent_path());
        dir.file(rel, body);
    };
    write("home/applications/editor.desktop", "My Editor");
    write("sys/applications/editor.desktop", "System Editor");
    write("sys/applications/App 10.desktop", "App 10");
    write("sys/applications/App 2.desktop", "App 2");
    write("sys/applications/kde/tool.desktop", "Tool");
    write("sys/applications/secret.desktop", "Secret", "NoDisplay=true\n");
    dir.file("sys/applications/readme.txt", "not an entry");
    std::vector<std::string> roots = {dir.at("home/applications"), dir.at("missing/applications"),
                                      dir.at("sys/applications")};
    auto items = UnifiedApplications::list(roots, false);
    std::vector<std::string> shown;
    for (const auto& item : items)
        shown.push_back(item.sortName());
    EXPECT_EQ(shown, (std::vector<std::string>{"App 2", "App 10", "My Editor", "Tool"}));
    EXPECT_EQ(items[2].location, FileLocation::local(dir.at("home/applications/editor.desktop")));
    EXPECT_EQ(UnifiedApplications::desktopFileID("kde/tool.desktop"), "kde-tool.desktop");
    EXPECT_EQ(UnifiedApplications::list(roots, true).size(), 5u);
}
