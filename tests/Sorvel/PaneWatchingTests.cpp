// Watching with real inotify: a shown folder removed or renamed by another program moves the pane to
// its nearest existing parent, changes reload the pane (bursts once), changes inside unfolded folders
// reload it too, a folder written to without a pause is listed a few times a second, and the watchers
// follow the shown and unfolded folders.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "Sorvel/Panes/PaneModel.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "tests/Sorvel/PaneTestSupport.h"
#include "tests/Sorvel/SFTPFolderServer.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// Changes real folders on disk and checks how the pane follows through its watchers. A test waits
// for a pane's first listing, which also starts the watcher of the shown folder, then writes,
// removes or navigates and runs events until the pane has caught up. Reloads and watcher starts
// and stops are counted from the log, whose entries add up from the start of the test, so the
// expected numbers include the first listing.
class PaneWatchingTest : public PaneTest {
protected:
    std::size_t loadsOf(const FileLocation& location)
    {
        std::size_t count = 0;
        for (const auto& event : log.withAction("loadDirectory")) {
            // One load can log more than its start, so only the "started" entries count and each
            // load adds 1.
            count += event.outcome == "started" && event.params->at("path") == location.path();
        }
        return count;
    }
    std::size_t watcherEvents(const std::string& message, const std::string& path)
    {
        std::size_t count = 0;
        for (const auto& event : log.withMessage(message)) {
            count += event.params->at("path") == path;
        }
        return count;
    }
};

TEST_F(PaneWatchingTest, ShownFolderThatVanishesMovesThePaneToItsNearestExistingParent)
{
    struct Case {
        std::string what;
        std::string shown;
        std::function<void()> change;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"removed", "a/b/c", [&] { ::rmdir((dir / "a/b/c").c_str()); }, "a/b"},
             {"removed with its parent", "a/b/c", [&] { ScratchDir::removeTree(dir / "a/b"); }, "a"},
             {"renamed", "a/b", [&] { std::rename((dir / "a/b").c_str(), (dir / "a/renamed").c_str()); }, "a"},
         }) {
        // Each case leaves the tree changed, so it is built anew. The pane of the case before is
        // already gone by then and cannot react to this removal.
        ScratchDir::removeTree(dir / "a");
        makeFolder(dir / "a");
        makeFolder(dir / "a/b");
        makeFolder(dir / "a/b/c");
        auto pane = listedPaneAt(at(c.shown));
        c.change();
        ASSERT_TRUE(runEventsUntil([&] { return pane->location() == at(c.expected); })) << c.what;
        // The move is not a navigation of the user's, so there must be no way back to the folder
        // that vanished.
        EXPECT_TRUE(pane->backStack().empty()) << c.what;
        ASSERT_TRUE(waitForListings(*pane, 2)) << c.what;
        EXPECT_TRUE(pane->selection().empty()) << c.what;
        EXPECT_EQ(pane->watchedPaths(), std::vector<std::string>{dir / c.expected}) << c.what;
    }
}

TEST_F(PaneWatchingTest, RescanOfAFolderThatStillExistsOnlyReloads)
{
    makeFolder(dir / "f");
    auto pane = listedPaneAt(at("f"));
    // Calls the handler directly with no paths and the rescan flag set, which needs no real
    // overflow of the event queue.
    pane->handleFSEvents({}, true);
    ASSERT_TRUE(waitForListings(*pane, 2));
    EXPECT_EQ(pane->location(), at("f"));
}

TEST_F(PaneWatchingTest, BurstOfCreatesReloadsOnceAndTheReloadKeepsTheWatcher)
{
    makeFolder(dir / "f");
    auto pane = listedPaneAt(at("f"));
    auto started = watcherEvents("watcher started", dir / "f");
    ASSERT_EQ(started, 1u);
    // No events run between these writes, so the pane learns of all ten files together.
    for (int i = 0; i < 10; ++i) {
        writeFile(dir / ("f/new-" + std::to_string(i)), "");
    }
    ASSERT_TRUE(runEventsUntil([&] { return pane->items().size() == 10; }));
    // A later change gives one more reload, so the burst gave exactly one.
    writeFile(dir / "f/marker", "");
    ASSERT_TRUE(runEventsUntil([&] { return pane->items().size() == 11; }));
    // The first listing, one for the burst and one for the marker.
    EXPECT_EQ(loadsOf(at("f")), 3u);
    EXPECT_EQ(watcherEvents("watcher started", dir / "f"), 1u);
    EXPECT_EQ(watcherEvents("watcher stopped", dir / "f"), 0u);
}

// Another program writing to the shown folder without a pause, as a build does: the pane lists it a few
// times a second, not after each report of its watcher, and shows where the writes ended.
TEST_F(PaneWatchingTest, AFolderWrittenToWithoutAPauseIsListedAFewTimesASecond)
{
    makeFolder(dir / "f");
    auto pane = listedPaneAt(at("f"));
    // Leaves the pane's first listing out of the count.
    const auto before = loadsOf(at("f"));
    constexpr int seconds = 3;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // The names repeat after 20, so the folder stops growing while the writes go on. With
        // "last" added it ends at 21 items.
        writeFile(dir / ("f/obj-" + std::to_string(i % 20)), std::to_string(i));
        // Lets the pane react between two writes, for at most about 5 ms, so the writing hardly
        // pauses.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    writeFile(dir / "f/last", "");
    ASSERT_TRUE(runEventsUntil([&] { return pane->items().size() == 21 && !pane->isLoading(); }));
    const auto listed = loadsOf(at("f")) - before;
    // For 3 seconds the bound is 4 * 3 + 2 = 14 listings, however many files were written.
    EXPECT_LE(listed, 4u * seconds + 2) << "at most four listings a second, and the last change's";
    EXPECT_GE(listed, 2u) << "the writes are followed meanwhile";
}

TEST_F(PaneWatchingTest, ChangeInsideAnUnfoldedFolderReloadsAndShowsUnderItsRow)
{
    makeFolder(dir / "f");
    makeFolder(dir / "f/sub");
    auto pane = listedPaneAt(at("f"));
    pane->expand(at("f/sub"));
    // The watcher of "f/sub" has to be in place before the write below, or the change would go
    // unseen.
    ASSERT_TRUE(runEventsUntil([&] { return pane->children(at("f/sub")) != nullptr; }));
    EXPECT_EQ(pane->watchedPaths(), (std::vector<std::string>{dir / "f", dir / "f/sub"}));
    writeFile(dir / "f/sub/inner", "");
    ASSERT_TRUE(runEventsUntil([&] { return pane->visibleItems().size() == 2; }));
    EXPECT_EQ(namesOf(pane->visibleItems()), (std::vector<std::string>{"sub", "inner"}));
    // A lower bound only: the change inside "sub" must have reloaded the shown folder at least
    // once after its first listing.
    EXPECT_GE(loadsOf(at("f")), 2u);
}

TEST_F(PaneWatchingTest, FoldingAndNavigatingStopTheWatchersOfUnfoldedFolders)
{
    for (const char* name : {"f", "f/one", "f/two", "g"}) {
        makeFolder(dir / name);
    }
    auto pane = listedPaneAt(at("f"));
    pane->expand(at("f/one"));
    pane->expand(at("f/two"));
    ASSERT_TRUE(runEventsUntil([&] { return pane->watchedPaths().size() == 3; }));
    pane->collapse(at("f/one"));
    // Read without running events, so folding has to stop the watcher within the call.
    EXPECT_EQ(pane->watchedPaths(), (std::vector<std::string>{dir / "f", dir / "f/two"}));
    pane->navigate(at("g"));
    // The shown folder's watcher switches only once the new listing is applied.
    EXPECT_EQ(pane->watchedPaths(), std::vector<std::string>{dir / "f"});
    ASSERT_TRUE(waitForListings(*pane, 2));
    EXPECT_EQ(pane->watchedPaths(), std::vector<std::string>{dir / "g"});
}

// Every unfolded folder is watched, through one inotify instance for them all: the instances are a
// per-user resource that every other program of the user draws on too.
TEST_F(PaneWatchingTest, UnfoldedFoldersAreWatchedThroughOneInstance)
{
    makeFolder(dir / "f");
    for (int i = 0; i < 200; ++i) {
        makeFolder(dir / ("f/d" + std::to_string(i)));
    }
    auto instances = [] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            // The overload with an error code returns an empty path for a descriptor that closed
            // meanwhile, which then counts as no match instead of throwing.
            std::error_code error;
            count += std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify";
        }
        return count;
    };
    auto before = instances();
    auto pane = listedPaneAt(at(""));
    pane->expand(at("f"), std::make_shared<PaneModel::UnfoldBudget>(PaneModel::deepUnfoldBudget));
    // The scratch folder, "f" and its 200 subfolders. All of them fit in the unfold budget of 500.
    ASSERT_TRUE(runEventsUntil([&] { return pane->pendingListings() == 0 && pane->watchedPaths().size() == 202; }));
    // One instance for the shown folder and one for the 201 unfolded ones.
    EXPECT_EQ(instances() - before, 2u);
    // Shows that a report arriving through the common instance still reaches the right folder.
    writeFile(dir / "f/d150/inner", "");
    ASSERT_TRUE(runEventsUntil([&] {
        auto children = pane->children(at("f/d150"));
        return children && children->size() == 1;
    }));
}

TEST_F(PaneWatchingTest, ServerFolderIsNotWatchedAndALocalOneIsWatchedAgainAfter)
{
    InstalledRegistry installed;
    makeFolder(dir / "f");
    SFTPFolderServer server(dir.path());
    installed.registry->markConnected(server.id(), server.provider());
    auto pane = listedPaneAt(at("f"));
    pane->navigate(server.at("/f"));
    ASSERT_TRUE(waitForListings(*pane, 2));
    EXPECT_TRUE(pane->watchedPaths().empty());
    EXPECT_EQ(watcherEvents("watcher stopped", dir / "f"), 1u);
    pane->goBack();
    ASSERT_TRUE(waitForListings(*pane, 3));
    EXPECT_EQ(pane->watchedPaths(), std::vector<std::string>{dir / "f"});
    // Once for the first listing and once after going back. The server listing in between started
    // none for this path.
    EXPECT_EQ(watcherEvents("watcher started", dir / "f"), 2u);
}

TEST_F(PaneWatchingTest, StoppedWatchingChangesReloadNothingUntilTheNextListing)
{
    makeFolder(dir / "f");
    auto pane = listedPaneAt(at("f"));
    pane->stopWatching();
    EXPECT_TRUE(pane->watchedPaths().empty());
    EXPECT_EQ(watcherEvents("watcher stopped", dir / "f"), 1u);
    writeFile(dir / "f/unseen", "");
    pane->reload(true);
    ASSERT_TRUE(waitForListings(*pane, 2));
    EXPECT_EQ(pane->watchedPaths(), std::vector<std::string>{dir / "f"});
    // The first listing and the reload asked for here. The write made while nothing was watched
    // adds none.
    EXPECT_EQ(loadsOf(at("f")), 2u);
}

TEST_F(PaneWatchingTest, ChangeInTheLastListedFolderRetriesAFolderThatFailed)
{
    makeFolder(dir / "a");
    auto pane = listedPaneAt(at("a"));
    pane->navigate(at("missing"));
    ASSERT_TRUE(runEventsUntil([&] { return pane->loadProblem().has_value(); }));
    // A failed listing is never applied, so the watcher stays on the folder that was listed last.
    EXPECT_EQ(pane->watchedPaths(), std::vector<std::string>{dir / "a"});
    writeFile(dir / "a/poke", "");
    // The failed first attempt and the retry that the change in "a" sets off.
    ASSERT_TRUE(runEventsUntil([&] { return loadsOf(at("missing")) == 2; }));
    ASSERT_TRUE(runEventsUntil([&] { return !pane->isLoading(); }));
    // Unlike a shown folder that vanishes, one that could never be listed does not send the pane
    // to its parent.
    EXPECT_EQ(pane->location(), at("missing"));
}

} // namespace
