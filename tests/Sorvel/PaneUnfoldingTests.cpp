// Unfolded folders: children from the listing cache at once and then fresh, the deep unfold with its
// budget of 500 (in listing order, directories only), listings bounded to 8 at a time, folding with
// everything inside, late results that are cached but not shown, and folders that cannot be listed.
#include <algorithm>

#include <gtest/gtest.h>

#include "Sorvel/Panes/PaneModel.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "tests/Sorvel/PaneTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// Checks how a pane unfolds and folds folders, mixing listings from the shared cache with fresh
// ones from a provider. A test stores listings in the cache to have folders unfold inside the
// expand() call itself, or holds a FolderServer to keep fresh listings from finishing until it has
// looked or changed something. It then waits with settled() and reads expanded(), children() and
// the log. The order matters: what is stored must be stored before expand(), and a server is held
// only after the listings that the setup itself needs.
class PaneUnfoldingTest : public PaneTest {
protected:
    // Waits for the listings of unfolded folders only. The pane's own listing is tracked by
    // isLoading(), which a test that reloads has to wait for as well.
    bool settled(PaneModel& pane)
    {
        return runEventsUntil([&] { return pane.pendingListings() == 0; });
    }
    // Makes an item for the cache with nothing on disk behind it, so a test can choose kinds such
    // as a package or a link to a folder freely.
    static FileItem entry(const FileLocation& location, FileKind kind, bool linkToFolder = false)
    {
        return FileItem(FileItem::Init{.location = location, .kind = kind, .symlinkPointsToDirectory = linkToFolder});
    }
    // Counts from the start of the test, so a later check includes the entries seen by an earlier
    // one.
    std::size_t limitLogs() { return log.withMessage("Deep unfold stopped at its limit").size(); }
};

TEST_F(PaneUnfoldingTest, UnfoldingShowsTheChildrenAndUnfoldingAgainDoesNothing)
{
    makeFolder(dir / "f");
    writeFile(dir / "f/child", "");
    auto pane = listedPaneAt(at(""));
    std::vector<FileLocation> changed;
    QObject::connect(pane.get(), &PaneModel::childrenChanged, [&](const FileLocation& f) { changed.push_back(f); });
    pane->expand(at("f"));
    ASSERT_TRUE(settled(*pane));
    ASSERT_NE(pane->children(at("f")), nullptr);
    EXPECT_EQ(namesOf(*pane->children(at("f"))), std::vector<std::string>{"child"});
    // One signal only: nothing was cached for "f", so its children came once, with the fresh
    // listing.
    EXPECT_EQ(changed, std::vector<FileLocation>{at("f")});
    auto unfolded = log.withMessage("Folder unfolded");
    ASSERT_EQ(unfolded.size(), 1u);
    EXPECT_EQ(unfolded[0].params->at("deep"), "false");

    // No event runs between this call and the checks, so a listing queued by mistake would still
    // be pending.
    pane->expand(at("f"));
    EXPECT_EQ(log.withMessage("Folder unfolded").size(), 1u);
    EXPECT_EQ(pane->pendingListings(), 0u);
}

TEST_F(PaneUnfoldingTest, DeepUnfoldOfSixHundredFoldersOpensFiveHundredInListingOrder)
{
    makeFolder(dir / "top");
    for (int i = 0; i < 600; ++i) {
        makeFolder(dir / ("top/d" + std::to_string(i)));
    }
    auto pane = listedPaneAt(at(""));
    auto& cache = core::DirectoryListingCache::shared();
    // Taken from the provider because the budget is spent in listing order, which need not be the
    // order of the numbers in the names.
    auto listing = core::LocalFileProvider::shared().list(at("top"), false);
    // The cache keeps 64 folders: those of the last subfolders stay, and "top" stored last.
    for (const auto& item : listing) {
        cache.store({}, item.location, false);
    }
    // Stored before the 600 subfolders, "top" would have been pushed out of the cache, and the
    // unfold would have had to wait for its fresh listing.
    cache.store(listing, at("top"), false);

    auto budget = std::make_shared<PaneModel::UnfoldBudget>(PaneModel::deepUnfoldBudget);
    pane->expand(at("top"), budget);
    // Cached listings unfold before the call returns.
    EXPECT_EQ(pane->expanded().size(), 501u);
    EXPECT_EQ(budget->left, 0);
    EXPECT_EQ(limitLogs(), 1u);
    for (std::size_t i = 0; i < listing.size(); ++i) {
        EXPECT_EQ(pane->expanded().contains(listing[i].location), i < 500) << listing[i].name;
    }
    auto limit = log.withMessage("Deep unfold stopped at its limit");
    EXPECT_EQ(limit[0].params, (LogParams{{"limit", "500"}}));

    // The fresh listings change nothing; the fresh one of "top" still holds 100 folders not unfolded.
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->expanded().size(), 501u);
    EXPECT_EQ(limitLogs(), 2u);
}

TEST_F(PaneUnfoldingTest, DeepUnfoldOpensFoldersOnlyAndPassesOverUnfoldedOnes)
{
    auto root = at("r");
    auto pane = listedPaneAt(at(""));
    // Unfolded beforehand without a budget, so the deep unfold meets a folder that is already
    // open.
    pane->expand(root.appending("opened"));
    core::DirectoryListingCache::shared().store(
        {entry(root.appending("file"), FileKind::regular), entry(root.appending("Tool.app"), FileKind::package),
         entry(root.appending("link"), FileKind::symlink, true), entry(root.appending("opened"), FileKind::directory),
         entry(root.appending("first"), FileKind::directory), entry(root.appending("second"), FileKind::directory)},
        root, false);
    // With a budget of 1, the file, the package and the link are passed over, "opened" costs
    // nothing, "first" takes the one unit and "second" meets the limit, which gives the single log
    // entry.
    auto budget = std::make_shared<PaneModel::UnfoldBudget>(1);
    pane->expand(root, budget);
    EXPECT_EQ(pane->expanded(), (LocationSet{root, root.appending("opened"), root.appending("first")}));
    EXPECT_EQ(limitLogs(), 1u);
}

TEST_F(PaneUnfoldingTest, UnfoldingWithoutABudgetOpensTheOneFolder)
{
    auto root = at("r");
    auto pane = listedPaneAt(at(""));
    core::DirectoryListingCache::shared().store({entry(root.appending("sub"), FileKind::directory)}, root, false);
    pane->expand(root);
    // Read before any event runs. "r" does not exist on disk, and its failed fresh listing would
    // replace the cached child with an empty list.
    EXPECT_EQ(pane->expanded(), LocationSet{root});
    ASSERT_NE(pane->children(root), nullptr);
    EXPECT_EQ(pane->children(root)->size(), 1u);
}

TEST_F(PaneUnfoldingTest, ListingsOfADeepUnfoldRunAtMostEightAtATime)
{
    InstalledRegistry installed;
    makeFolder(dir / "top");
    for (int i = 0; i < 30; ++i) {
        auto name = "top/d" + std::to_string(i);
        makeFolder(dir / name);
        makeFolder(dir / (name + "/x"));
        makeFolder(dir / (name + "/y"));
    }
    auto server = std::make_shared<FolderServer>(QUuid::createUuid(), dir.path());
    installed.registry->markConnected(server);
    auto pane = listedPaneAt(server->at("/"));
    // "top" itself is cached, so its 30 subfolders are unfolded at once and queue their listings.
    auto listing = server->list(server->at("/top"), false);
    core::DirectoryListingCache::shared().store(listing, server->at("/top"), false);
    // Taken after the setup, whose own calls to the server also count as listings.
    int before = server->listings();

    // Held only now, because list() waits while the server is held and the direct call above would
    // have blocked the test itself.
    server->hold();
    pane->expand(server->at("/top"), std::make_shared<PaneModel::UnfoldBudget>(PaneModel::deepUnfoldBudget));
    EXPECT_EQ(pane->expanded().size(), 31u);
    ASSERT_TRUE(runEventsUntil([&] { return server->running() == 8; }));
    // "top" and its 30 subfolders. Pending covers both the 8 that are running and the 23 still
    // waiting for their turn.
    EXPECT_EQ(pane->pendingListings(), 31u);
    server->release();
    ASSERT_TRUE(settled(*pane));

    // The peak is read at the end, so it also covers the 60 listings that were queued after the
    // release.
    EXPECT_EQ(server->peak(), 8);
    // First "top" and its 30 subfolders, then "x" and "y" in each of the 30. The cached listing of
    // "top" does not spare it a fresh one.
    EXPECT_EQ(server->listings() - before, 31 + 60);
    EXPECT_EQ(pane->expanded().size(), 91u);
    // The 90 folders unfolded below "top" stay well within the budget of 500.
    EXPECT_EQ(limitLogs(), 0u);
    EXPECT_EQ(namesOf(*pane->children(server->at("/top/d3"))), (std::vector<std::string>{"x", "y"}));
    // Server folders are not watched.
    for (const auto& event : log.withMessage("watcher started")) {
        // The server's root is the scratch folder, so a watcher on any of its folders would have
        // that path in its entry.
        EXPECT_EQ(event.params->at("path").find(dir.path()), std::string::npos);
    }
}

TEST_F(PaneUnfoldingTest, ListingsWaitingForTheirTurnAreNotStartedOnceThePaneMovedOn)
{
    InstalledRegistry installed;
    makeFolder(dir / "top");
    for (int i = 0; i < 20; ++i) {
        makeFolder(dir / ("top/d" + std::to_string(i)));
    }
    auto server = std::make_shared<FolderServer>(QUuid::createUuid(), dir.path());
    installed.registry->markConnected(server);
    auto pane = listedPaneAt(server->at("/"));
    core::DirectoryListingCache::shared().store(server->list(server->at("/top"), false), server->at("/top"), false);
    int before = server->listings();
    server->hold();
    pane->expand(server->at("/top"), std::make_shared<PaneModel::UnfoldBudget>(PaneModel::deepUnfoldBudget));
    ASSERT_TRUE(runEventsUntil([&] { return server->running() == 8; }));
    // Goes to a local folder, whose listing does not pass through the server and so leaves its
    // count alone.
    pane->navigate(at(""));
    server->release();
    ASSERT_TRUE(settled(*pane));
    // Of the 21 listings queued, the 8 already running finish once released, and the other 13 are
    // dropped without reaching the server.
    EXPECT_EQ(server->listings() - before, 8);
    EXPECT_TRUE(pane->expanded().empty());
}

TEST_F(PaneUnfoldingTest, FoldingFoldsWhatIsInsideAndUnselectsItButNotASiblingWithALongerName)
{
    // Parents come before what they hold, since makeFolder() makes one level only. "Photos 2"
    // begins with the text "Photos", so comparing paths as plain prefixes would fold it too.
    for (const char* name : {"Photos", "Photos/2019", "Photos 2"}) {
        makeFolder(dir / name);
    }
    writeFile(dir / "Photos/2019/img", "");
    writeFile(dir / "Photos 2/img", "");
    auto pane = listedPaneAt(at(""));
    for (const char* name : {"Photos", "Photos/2019", "Photos 2"}) {
        pane->expand(at(name));
    }
    ASSERT_TRUE(settled(*pane));
    pane->select({at("Photos"), at("Photos/2019/img"), at("Photos 2/img")});
    ASSERT_EQ(pane->selection().size(), 3u);

    pane->collapse(at("Photos"));
    EXPECT_EQ(pane->expanded(), LocationSet{at("Photos 2")});
    EXPECT_EQ(pane->children(at("Photos")), nullptr);
    EXPECT_EQ(pane->children(at("Photos/2019")), nullptr);
    // "Photos" keeps its own selection because its row still shows. The image below it loses its
    // selection along with its row.
    EXPECT_EQ(pane->selection(), (LocationSet{at("Photos"), at("Photos 2/img")}));
    EXPECT_EQ(namesOf(pane->visibleItems()), (std::vector<std::string>{"Photos", "Photos 2", "img"}));
    EXPECT_EQ(log.withMessage("Folder folded").size(), 1u);
    // Folding a folder that is already folded leaves no second log entry.
    pane->collapse(at("Photos"));
    EXPECT_EQ(log.withMessage("Folder folded").size(), 1u);
}

TEST_F(PaneUnfoldingTest, LateListingIsCachedButNotShown)
{
    InstalledRegistry installed;
    makeFolder(dir / "f");
    makeFolder(dir / "f/sub");
    writeFile(dir / "f/sub/child", "");
    auto server = std::make_shared<FolderServer>(QUuid::createUuid(), dir.path());
    installed.registry->markConnected(server);
    auto folder = server->at("/f/sub");
    struct Case {
        std::string what;
        std::function<void(PaneModel&)> change;
    };
    for (const auto& c : std::vector<Case>{
             {"navigated", [&](PaneModel& pane) { pane.navigate(at("")); }},
             // The reload this causes lists the unfolded folder again for the new flag; that is shown.
             {"hidden flag", [](PaneModel& pane) { pane.setShowHidden(!pane.showHidden()); }},
             {"folded", [&](PaneModel& pane) { pane.collapse(folder); }},
         }) {
        // A new pane for each case, listed before the server is held, as its first listing would
        // otherwise never arrive.
        auto pane = listedPaneAt(server->at("/f"));
        int shown = 0;
        QObject::connect(pane.get(), &PaneModel::childrenChanged, [&] { ++shown; });
        // The cache outlives a case. A listing left by the one before would be shown at once by
        // expand(), and would also satisfy the wait for the late listing below.
        core::DirectoryListingCache::shared().removeAll();
        server->hold();
        pane->expand(folder);
        // The change has to come while the listing is inside the provider. Made earlier, it could
        // keep the listing from starting at all.
        ASSERT_TRUE(runEventsUntil([&] { return server->running() == 1; })) << c.what;
        c.change(*pane);
        server->release();
        ASSERT_TRUE(runEventsUntil([&] { return !pane->isLoading() && pane->pendingListings() == 0; })) << c.what;
        // A listing the pane let go of still reaches the cache, on its own time: on a loaded machine after
        // the pane has stopped counting it.
        EXPECT_TRUE(runEventsUntil([&] { return core::DirectoryListingCache::shared().items(folder, false).has_value(); }))
            << c.what << ": the late listing was not cached within 20 s";
        // This holds for the hidden flag too: its children arrive with the reload, without a
        // childrenChanged signal.
        EXPECT_EQ(shown, 0) << c.what;
        if (c.what != "hidden flag") {
            EXPECT_EQ(pane->children(folder), nullptr) << c.what;
        }
    }
}

TEST_F(PaneUnfoldingTest, FolderThatCannotBeListedStaysUnfoldedWithoutChildren)
{
    auto pane = listedPaneAt(at(""));
    auto missing = at("missing");
    // Stored for the listing with hidden files, while the pane lists without them. The stale child
    // is therefore not shown, yet the failed listing must still remove it from the cache.
    core::DirectoryListingCache::shared().store({entry(missing.appending("stale"), FileKind::regular)}, missing, true);
    pane->expand(missing);
    ASSERT_TRUE(settled(*pane));
    EXPECT_TRUE(pane->expanded().contains(missing));
    // An empty list, not null: null is what a folded folder gives.
    ASSERT_NE(pane->children(missing), nullptr);
    EXPECT_TRUE(pane->children(missing)->empty());
    EXPECT_FALSE(core::DirectoryListingCache::shared().items(missing, true).has_value());
    auto failed = log.withMessage("Unfolded folder cannot be listed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].params->at("path"), missing.path());
    EXPECT_FALSE(failed[0].params->at("error").empty());
}

} // namespace
