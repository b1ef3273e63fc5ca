// A pane's state and navigation over real folders: construction from the snapshot, the history and
// its limit, Back selecting the folder left, Up, navigating to the folder shown, the listing cache at
// once, pending selections, titles and the writing of the snapshot into the application state.
#include <gtest/gtest.h>

#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "tests/Sorvel/PaneTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// Fills in the location and the hidden files flag; every other field keeps the default of
// PaneSnapshot.
PaneSnapshot snapshotAt(const FileLocation& location, bool showHidden = false)
{
    PaneSnapshot snapshot;
    snapshot.location = location;
    snapshot.showHidden = showHidden;
    return snapshot;
}

// Fixture over a small real tree: a holds the folder b and file.txt, a/b holds the empty folder c,
// and other is empty. The tests lean on exactly these contents, so adding an entry to a or to
// a/b/c changes what they prove.
class PaneNavigationTest : public PaneTest {
protected:
    PaneNavigationTest()
    {
        for (const char* name : {"a", "a/b", "a/b/c", "other"}) {
            makeFolder(dir / name);
        }
        writeFile(dir / "a/file.txt", "x");
        // The store is shared by the whole process. Its state is copied here and put back by the
        // destructor, so servers and pane entries that a test writes do not reach the next one.
        savedState = AppStateStore::shared().state();
    }
    ~PaneNavigationTest() override { AppStateStore::shared().setState(savedState); }

    // Navigates and waits for the new folder's listing.
    void go(PaneModel& pane, const FileLocation& to, std::optional<FileLocation> select = std::nullopt)
    {
        // Read before navigating: the wait is for one generation past this value, and a value read
        // afterwards could already include the new one.
        auto before = pane.generation();
        pane.navigate(to, true, select);
        EXPECT_TRUE(waitForListings(pane, before + 1));
    }

    AppState savedState;
};

// The pane starts in a and then visits 201 more folders, so 202 have been shown. The one on
// display is not on the stack, which leaves 201 candidates for 200 places.
TEST_F(PaneNavigationTest, BackStackKeepsTheTwoHundredMostRecentFolders)
{
    auto pane = listedPaneAt(at("a"));
    std::vector<FileLocation> shown{pane->location()};
    for (int i = 0; i < 201; ++i) {
        auto next = at("other/" + std::to_string(i));
        pane->navigate(next); // folders that do not exist: history is recorded all the same
        shown.push_back(next);
    }
    ASSERT_EQ(pane->backStack().size(), PaneModel::historyLimit);
    // The oldest entry, shown[0] (a), has dropped out, so the front is shown[1] (other/0). The
    // back is shown[200] (other/199), while shown[201] (other/200) is the current location.
    EXPECT_EQ(pane->backStack().front(), shown[1]);
    EXPECT_EQ(pane->backStack().back(), shown[200]);
    EXPECT_TRUE(pane->forwardStack().empty());
}

// Going back from a/b to a leaves a direct child of the folder now shown, so that child becomes
// the selection. Going forward from a to a/b selects nothing, because a does not lie inside a/b.
TEST_F(PaneNavigationTest, BackToTheParentSelectsTheFolderLeftAndForwardReturns)
{
    auto pane = listedPaneAt(at("a"));
    go(*pane, at("a/b"));
    auto before = pane->generation();
    pane->goBack();
    ASSERT_TRUE(waitForListings(*pane, before + 1));
    EXPECT_EQ(pane->location(), at("a"));
    EXPECT_EQ(pane->selection(), LocationSet{at("a/b")});
    EXPECT_EQ(pane->forwardStack(), std::vector<FileLocation>{at("a/b")});

    pane->goForward();
    // Checked without waiting for a listing: location and history change within the call itself.
    EXPECT_EQ(pane->location(), at("a/b"));
    EXPECT_EQ(pane->backStack(), std::vector<FileLocation>{at("a")});
    EXPECT_TRUE(pane->selection().empty());
}

TEST_F(PaneNavigationTest, BackToAFolderThatIsNotTheParentSelectsNothing)
{
    auto pane = listedPaneAt(at("other"));
    go(*pane, at("a/b"));
    auto before = pane->generation();
    pane->goBack();
    // The wait gives the empty selection its meaning: before the listing arrives, a selection
    // still pending would look empty as well.
    ASSERT_TRUE(waitForListings(*pane, before + 1));
    EXPECT_EQ(pane->location(), at("other"));
    EXPECT_TRUE(pane->selection().empty());
}

TEST_F(PaneNavigationTest, NewNavigationAfterBackEmptiesTheForwardStack)
{
    auto pane = listedPaneAt(at("a"));
    go(*pane, at("a/b"));
    pane->goBack();
    // Makes sure there is an entry to lose; otherwise the check after the new navigation would
    // pass on a stack that had been empty all along.
    ASSERT_EQ(pane->forwardStack().size(), 1u);
    pane->navigate(at("other"));
    EXPECT_TRUE(pane->forwardStack().empty());
}

TEST_F(PaneNavigationTest, BackAndForwardWithEmptyStacksChangeAndLogNothing)
{
    auto pane = listedPaneAt(at("a"));
    // Listing the starting folder may already have been logged, so loads are compared with this
    // count and not with zero.
    auto loads = log.withAction("loadDirectory").size();
    pane->goBack();
    pane->goForward();
    EXPECT_EQ(pane->location(), at("a"));
    for (const char* message : {"Go back", "Go forward", "Navigate"}) {
        EXPECT_TRUE(log.withMessage(message).empty()) << message;
    }
    EXPECT_EQ(log.withAction("loadDirectory").size(), loads);
}

// Up counts as a navigation in the history: the folder left goes onto the back stack, so Back
// would return to it.
TEST_F(PaneNavigationTest, UpShowsTheParentAndSelectsTheFolderLeft)
{
    auto pane = listedPaneAt(at("a/b"));
    auto before = pane->generation();
    pane->goUp();
    ASSERT_TRUE(waitForListings(*pane, before + 1));
    EXPECT_EQ(pane->location(), at("a"));
    EXPECT_EQ(pane->selection(), LocationSet{at("a/b")});
    EXPECT_EQ(pane->backStack(), std::vector<FileLocation>{at("a/b")});
}

TEST_F(PaneNavigationTest, UpFromTheRootsDoesNothingAndFromApplicationsShowsTheRoot)
{
    struct Case {
        FileLocation from;
        bool canGoUp;
        // No value means that goUp must leave the pane where it is, with an empty back stack.
        std::optional<FileLocation> after;
    };
    auto server = QUuid::createUuid();
    for (const auto& c : std::vector<Case>{{FileLocation::local("/"), false, std::nullopt},
                                           {FileLocation::remote(server, "/"), false, std::nullopt},
                                           {FileLocation::applications(), true, FileLocation::local("/")}}) {
        PaneModel pane(0, snapshotAt(c.from));
        // Keeps goUp from writing the new location into the application state, where index 0 may
        // have an entry.
        pane.setPersists(false);
        EXPECT_EQ(pane.canGoUp(), c.canGoUp) << c.from.path();
        pane.goUp();
        EXPECT_EQ(pane.location(), c.after.value_or(c.from)) << c.from.path();
        if (c.after) {
            EXPECT_EQ(pane.backStack(), std::vector<FileLocation>{c.from});
        } else {
            EXPECT_TRUE(pane.backStack().empty());
        }
    }
}

// The folder has a listing with entries, so going to it again adds no history, writes no log line
// and loads nothing. The file is already listed, so its selection is checked straight after the
// call.
TEST_F(PaneNavigationTest, NavigatingToTheListedFolderOnlySelects)
{
    auto pane = listedPaneAt(at("a"));
    auto logged = log.withMessage("Navigate").size();
    auto loads = log.withAction("loadDirectory").size();
    pane->navigate(at("a"), true, at("a/file.txt"));
    EXPECT_EQ(pane->selection(), LocationSet{at("a/file.txt")});
    // A call without a location to select keeps the selection made before; it does not clear it.
    pane->navigate(at("a"), true);
    EXPECT_EQ(pane->selection(), LocationSet{at("a/file.txt")});
    EXPECT_TRUE(pane->backStack().empty());
    EXPECT_EQ(log.withMessage("Navigate").size(), logged);
    EXPECT_EQ(log.withAction("loadDirectory").size(), loads);
}

// The counterpart of the test above: with no items listed, the same call takes the full path. The
// folder therefore appears on its own back stack, and one navigation is logged.
TEST_F(PaneNavigationTest, NavigatingToTheShownFolderWhileItsListingIsEmptyIsAFullNavigation)
{
    auto pane = listedPaneAt(at("a/b/c")); // an empty folder
    pane->navigate(at("a/b/c"));
    EXPECT_EQ(pane->backStack(), std::vector<FileLocation>{at("a/b/c")});
    EXPECT_EQ(log.withMessage("Navigate").size(), 1u);
}

TEST_F(PaneNavigationTest, NavigationClearsTheSearchTextButKeepsTheTagFilter)
{
    auto pane = listedPaneAt(at("a"));
    pane->setFilterText("file");
    pane->setTagFilter("Red");
    pane->navigate(at("other"));
    EXPECT_TRUE(pane->filterText().isEmpty());
    EXPECT_EQ(pane->tagFilter(), std::optional<std::string>("Red"));
}

TEST_F(PaneNavigationTest, CachedListingShowsAtOnceAndIsListedAgain)
{
    auto pane = listedPaneAt(at("other"));
    // This name exists in the cache but not on disk, so the names shown reveal whether the items
    // came from the cache or from a real listing.
    FileItem cached(FileItem::Init{.location = at("a/only-in-cache")});
    core::DirectoryListingCache::shared().store({cached}, at("a"), false);
    auto before = pane->generation();
    pane->navigate(at("a"), true, at("a/only-in-cache"));
    // Nothing has run the event loop since navigate, so items and selection must both have been
    // set from the cache inside the call.
    EXPECT_EQ(namesOf(pane->items()), std::vector<std::string>{"only-in-cache"});
    EXPECT_EQ(pane->selection(), LocationSet{at("a/only-in-cache")});
    ASSERT_TRUE(waitForListings(*pane, before + 1));
    EXPECT_EQ(namesOf(pane->items()), (std::vector<std::string>{"b", "file.txt"}));
    EXPECT_TRUE(pane->selection().empty()); // the fresh listing does not hold it
}

// A location that is not listed is remembered and left out of selection() until a listing holds
// it. The file is written after select, so the reload is the first listing that can contain it.
TEST_F(PaneNavigationTest, SelectingWhatIsNotListedYetWaitsForTheNextListing)
{
    auto pane = listedPaneAt(at("a"));
    auto later = at("a/later.txt");
    pane->select({later});
    EXPECT_TRUE(pane->selection().empty());
    writeFile(later.path(), "");
    auto before = pane->generation();
    pane->reload(false);
    ASSERT_TRUE(waitForListings(*pane, before + 1));
    EXPECT_EQ(pane->selection(), LocationSet{later});
}

TEST_F(PaneNavigationTest, Titles)
{
    auto named = QUuid::createUuid();
    AppStateStore::shared().upsertServer(
        ServerConfig{named, "Build box", "build.example", 22, "ann", SSHAuthMethod::agent(), std::nullopt});
    struct Case {
        FileLocation location;
        QString title;
    };
    for (const auto& c : std::vector<Case>{{at("a/b"), "b"},
                                           {FileLocation::local("/"), "/"},
                                           {FileLocation::remote(named, "/"), "Build box"},
                                           {FileLocation::remote(QUuid::createUuid(), "/"), "/"},
                                           {FileLocation::remote(named, "/srv/www/"), "www"},
                                           {FileLocation::applications(), "Applications"}}) {
        PaneModel pane(0, snapshotAt(c.location));
        EXPECT_EQ(pane.title(), c.title) << c.location.path();
    }
}

// A true in the snapshot wins over the setting. A false does not mean hidden files are off; it
// hands the choice to the setting, so the second expectation follows the loop variable.
TEST_F(PaneNavigationTest, HiddenFilesFromTheSnapshotOrElseTheSetting)
{
    auto& settings = SettingsStore::standard();
    for (bool setting : {false, true}) {
        settings.set(SettingsKey::showHiddenFiles, setting);
        EXPECT_TRUE(PaneModel(0, snapshotAt(at("a"), true)).showHidden());
        EXPECT_EQ(PaneModel(0, snapshotAt(at("a"), false)).showHidden(), setting);
    }
    // Settings are not part of the state the fixture restores, so the value is removed here to
    // keep it from later tests.
    settings.remove(SettingsKey::showHiddenFiles);
}

TEST_F(PaneNavigationTest, SnapshotIsWrittenOnlyByAPersistingPaneWithAnEntry)
{
    auto& store = AppStateStore::shared();
    // Exactly one entry, at index 0: a pane with index 1 has nowhere to write.
    store.update([](AppState& state) { state.panes = {PaneSnapshot{}}; });
    // A copy, not a reference, so later comparisons are against the entries as they were before
    // any pane was changed.
    const auto original = store.state().panes;
    SortDescriptor bySize{SortKey::size, false, true};

    PaneModel quiet(0, snapshotAt(at("a")));
    quiet.setPersists(false);
    quiet.setSort(bySize);
    quiet.setViewMode(ViewMode::thumbnails);
    quiet.setColumnWidths({{"name", 240}});
    quiet.setHiddenColumns({"kind"});
    // The starting value depends on the setting as well as the snapshot, so negating it guarantees
    // a real change.
    quiet.setShowHidden(!quiet.showHidden());
    EXPECT_EQ(store.state().panes, original);

    // This pane persists, but its index lies past the end of the list. Its change must neither
    // overwrite entry 0 nor append an entry.
    PaneModel second(1, snapshotAt(at("a")));
    second.setSort(bySize);
    EXPECT_EQ(store.state().panes, original);

    PaneModel first(0, snapshotAt(at("a")));
    first.setSort(bySize);
    first.setHiddenColumns({"kind"});
    ASSERT_EQ(store.state().panes.size(), 1u);
    // The entry started as a default snapshot, and the setters called touched sort and columns.
    // The location matches too, because the whole snapshot is written and not just the changed
    // field.
    EXPECT_EQ(store.state().panes[0], first.snapshot());
    EXPECT_EQ(store.state().panes[0].sort, bySize);
    EXPECT_EQ(store.state().panes[0].location, at("a"));
}

} // namespace
