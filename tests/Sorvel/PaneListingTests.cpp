// A pane's listing over real folders: only the newest of overlapping requests applies, changes during
// a listing coalesce into one more, selections kept across listings, the search and tag filters and
// the sort (also of a listing large enough to be sorted off the UI thread), the visible order with
// unfolded folders, and failed listings turned into explained problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <QTest>

#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "SorvelCore/Local/TagService.h"
#include "tests/Sorvel/PaneTestSupport.h"
#include "tests/Sorvel/SFTPFolderServer.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// Adds to PaneTest what these tests share. Tests judge a pane by two records that differ on
// purpose: generation() goes up only for listings that were applied, while the log also has an
// outcome for each request that was superseded or failed.
class PaneListingTest : public PaneTest {
protected:
    // A folder "big" of more entries than the pane sorts on the UI thread; their count.
    int makeLargeFolder()
    {
        // Derived from the model's own threshold, so the folder stays over it when that constant
        // changes. Tests compare against the returned count rather than a fixed number.
        const int count = static_cast<int>(PaneModel::backgroundSortThreshold) + 500;
        makeFolder(dir / "big");
        for (int i = 0; i < count; ++i) {
            writeFile(dir / ("big/entry-" + std::to_string(i)), "");
        }
        return count;
    }
    // Reads the generation before asking for the reload, so the wait is for one listing more than
    // the pane had: at generation 1 it waits for 2. A wait that runs out marks the test as failed
    // but does not stop it, since EXPECT does not return from the caller.
    void reloadAndWait(PaneModel& pane, bool preserveSelection = true)
    {
        auto before = pane.generation();
        pane.reload(preserveSelection);
        EXPECT_TRUE(waitForListings(pane, before + 1));
    }
    // Gives the final outcomes in log order. Events without an outcome and those marked "started"
    // are left out, so a request that is still running adds nothing and the size can be used to
    // wait for requests to end.
    std::vector<std::string> outcomesOf(const std::string& action)
    {
        std::vector<std::string> outcomes;
        for (const auto& event : log.withAction(action)) {
            if (event.outcome && *event.outcome != "started") {
                outcomes.push_back(*event.outcome);
            }
        }
        return outcomes;
    }
};

TEST_F(PaneListingTest, OfThreeRapidReloadsOnlyTheThirdApplies)
{
    makeFolder(dir / "f");
    writeFile(dir / "f/one", "");
    auto pane = paneAt(at("f"));
    // The test runs no events between these calls, so no listing can be delivered to the pane
    // before the next request replaces it.
    pane->reload(true);
    pane->reload(true);
    pane->reload(true);
    ASSERT_TRUE(waitForListings(*pane, 1));
    // The applied listing may arrive before the superseded requests have logged their end, so the
    // wait above is not enough to compare outcomes.
    ASSERT_TRUE(runEventsUntil([&] { return outcomesOf("loadDirectory").size() == 3; }));
    // Three requests, yet the count is 1: a superseded listing does not raise the generation.
    EXPECT_EQ(pane->generation(), 1u);
    auto outcomes = outcomesOf("loadDirectory");
    // The order in which the three requests end is not fixed, so they are compared sorted;
    // "cancelled" comes before "succeeded".
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"cancelled", "cancelled", "succeeded"}));
    EXPECT_EQ(namesOf(pane->items()), std::vector<std::string>{"one"});
    // Listings that were superseded still refreshed the cache.
    EXPECT_TRUE(core::DirectoryListingCache::shared().items(at("f"), false).has_value());
}

TEST_F(PaneListingTest, PaneThatGoesEndsItsListingAsCancelled)
{
    InstalledRegistry installed;
    auto server = std::make_shared<FolderServer>(QUuid::createUuid(), dir.path());
    installed.registry->markConnected(server);
    // Keeps the server's listing from finishing, so that it is certain to be under way when the
    // pane is destroyed at the end of the block below.
    server->hold();
    {
        auto pane = paneAt(server->at("/"));
        pane->reload(true);
        ASSERT_TRUE(runEventsUntil([&] { return server->running() == 1; }));
    }
    // Checked without running events first: the outcome has to be in the log by the time the
    // pane's destruction is over, while the server is still holding its listing.
    EXPECT_EQ(outcomesOf("loadDirectory"), std::vector<std::string>{"cancelled"});
    // The held listing outlives the pane, so it is let go and waited for before the server and the
    // temporary folder leave scope.
    server->release();
    ASSERT_TRUE(runEventsUntil([&] { return server->running() == 0; }));
}

TEST_F(PaneListingTest, ChangesDuringAListingCauseExactlyOneMoreReload)
{
    makeFolder(dir / "f");
    auto pane = paneAt(at("f"));
    pane->reload(true);
    // All five changes fall into the first listing. Together they ask for a single further one, so
    // the generation ends at 2 and not at 6.
    for (int i = 0; i < 5; ++i) {
        pane->reloadAfterChange();
    }
    ASSERT_TRUE(waitForListings(*pane, 2));
    EXPECT_EQ(pane->generation(), 2u);
    EXPECT_EQ(outcomesOf("loadDirectory"), (std::vector<std::string>{"succeeded", "succeeded"}));
    // Right after a listing, a change waits out the gap after it; once that has passed, a change
    // reloads at once.
    pane->reloadAfterChange();
    // The change has been noted but not acted on: the pane is idle until the gap after the last
    // listing has passed.
    EXPECT_FALSE(pane->isLoading());
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForListings(*pane, 3));
    // The gap runs from the end of the previous listing, which lies before `asked`, so somewhat
    // less than a full gap may be left. Half of it still tells a delayed reload from an immediate
    // one.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, PaneModel::changeReloadGap / 2);
    // Twice the gap, counted from after the listing arrived, so the next change surely falls
    // outside it.
    QTest::qWait(static_cast<int>(PaneModel::changeReloadGap.count()) * 2);
    pane->reloadAfterChange();
    // Read before any events run, so the reload must have started inside reloadAfterChange()
    // itself and not from a timer.
    EXPECT_TRUE(pane->isLoading());
    ASSERT_TRUE(waitForListings(*pane, 4));
}

TEST_F(PaneListingTest, PendingSelectionIsAppliedToTheFreshListingWithoutWhatItLacks)
{
    makeFolder(dir / "f");
    writeFile(dir / "f/kept", "");
    auto pane = paneAt(at("f"));
    // The pane has not listed anything yet, so neither location can be selected now. They are held
    // until a listing shows which of them exist.
    pane->select({at("f/kept"), at("f/missing")});
    EXPECT_TRUE(pane->selection().empty());
    // Even with preserveSelection false the held selection is applied. That flag concerns only the
    // selection the pane already had, as the last reload of this test shows by clearing it.
    reloadAndWait(*pane, false);
    EXPECT_EQ(pane->selection(), LocationSet{at("f/kept")});

    reloadAndWait(*pane, true);
    EXPECT_EQ(pane->selection(), LocationSet{at("f/kept")});
    reloadAndWait(*pane, false);
    EXPECT_TRUE(pane->selection().empty());
}

TEST_F(PaneListingTest, SelectionToRestoreSurvivesAListingThatSupersedesIt)
{
    makeFolder(dir / "f");
    makeFolder(dir / "g");
    writeFile(dir / "g/new", "");
    auto pane = listedPaneAt(at("f"));
    // The third argument is the location to select once the folder is listed. It must be carried
    // over to whichever listing finally applies, not tied to this request.
    pane->navigate(at("g"), true, at("g/new"));
    // Toggling hidden files reloads before the navigation's listing arrived.
    pane->setShowHidden(!pane->showHidden());
    // The listing of "f" was the first. The navigation's own is superseded and does not count, so
    // the second is the one the toggle asked for.
    ASSERT_TRUE(waitForListings(*pane, 2));
    EXPECT_EQ(pane->selection(), LocationSet{at("g/new")});
}

TEST_F(PaneListingTest, SearchTextIgnoresCaseAndDiacriticsAndOnlyBlanksAroundIt)
{
    makeFolder(dir / "f");
    // The accented names spell é in two ways: as one code point, and as a plain e followed by a
    // combining accent. A search that only folded case, or only one of the spellings, would miss a
    // file here.
    for (const char* name : {"README.md", "R\u00e9adme", "Re\u0301ad.txt", "other.txt", "bread"}) {
        writeFile(dir / (std::string("f/") + name), "");
    }
    auto pane = listedPaneAt(at("f"));
    struct Case {
        QString text;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> all{"bread", "other.txt", "README.md", "Re\u0301ad.txt", "R\u00e9adme"};
    // Spaces and tabs around the text are dropped, and text that is then empty filters nothing. A
    // newline is not dropped: "read\n" matches no name. The match may be anywhere in the name,
    // which is why "bread" is found by "read".
    for (const auto& c : std::vector<Case>{
             {" read\t", {"bread", "README.md", "Re\u0301ad.txt", "R\u00e9adme"}},
             {"R\u00c9AD", {"bread", "README.md", "Re\u0301ad.txt", "R\u00e9adme"}},
             {".TXT", {"other.txt", "Re\u0301ad.txt"}},
             {"   ", all},
             {"", all},
             {"read\n", {}},
             {"xyz", {}},
         }) {
        pane->setFilterText(c.text);
        auto shown = namesOf(pane->items());
        auto expected = c.shown;
        // Only which items are shown matters here, so both sides are put in the same plain order
        // and the pane's own sort plays no part.
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << c.text.toStdString();
    }
}

TEST_F(PaneListingTest, TagFilterKeepsOnlyItemsWithThatExactTagName)
{
    makeFolder(dir / "f");
    for (const char* name : {"red", "lower", "none"}) {
        writeFile(dir / (std::string("f/") + name), "");
    }
    // Tags are written before the pane lists the folder, so the first listing already has them.
    // The second tag shows that one match among several is enough; the file "lower" has a tag that
    // differs only in case and must stay out.
    core::TagService::setTags({{"Red", TagColor::red}, {"Work", TagColor::none}}, dir / "f/red");
    core::TagService::setTags({{"red", TagColor::none}}, dir / "f/lower");
    auto pane = listedPaneAt(at("f"));
    pane->setTagFilter("Red");
    EXPECT_EQ(namesOf(pane->items()), std::vector<std::string>{"red"});
    pane->setTagFilter(std::nullopt);
    EXPECT_EQ(pane->items().size(), 3u);
}

TEST_F(PaneListingTest, SortFollowsTheDescriptorWithFoldersFirst)
{
    makeFolder(dir / "f");
    makeFolder(dir / "f/zeta");
    writeFile(dir / "f/alpha", "123");
    writeFile(dir / "f/beta", "1");
    auto pane = listedPaneAt(at("f"));
    // By name alone "zeta" would be last; it leads because it is a folder.
    EXPECT_EQ(namesOf(pane->items()), (std::vector<std::string>{"zeta", "alpha", "beta"}));
    pane->setSort({SortKey::name, false, false});
    EXPECT_EQ(namesOf(pane->items()), (std::vector<std::string>{"zeta", "beta", "alpha"}));
}

TEST_F(PaneListingTest, UnfoldedChildrenFollowTheirFolderAndAreNotFiltered)
{
    makeFolder(dir / "f");
    makeFolder(dir / "f/apps");
    writeFile(dir / "f/apps/zzz", "");
    writeFile(dir / "f/about", "");
    writeFile(dir / "f/other", "");
    auto pane = listedPaneAt(at("f"));
    pane->expand(at("f/apps"));
    // Unfolding lists the folder in the background. Until that listing is in, children() is null
    // and the visible order has no rows for it.
    ASSERT_TRUE(runEventsUntil([&] { return pane->children(at("f/apps")) != nullptr; }));
    EXPECT_EQ(namesOf(pane->visibleItems()), (std::vector<std::string>{"apps", "zzz", "about", "other"}));
    // "zzz" has no "a" in it and yet stays visible, since the filter is applied to the pane's own
    // items and not to those under an unfolded folder. "other" is one of the pane's own and goes.
    pane->setFilterText("a");
    EXPECT_EQ(namesOf(pane->items()), (std::vector<std::string>{"apps", "about"}));
    EXPECT_EQ(namesOf(pane->visibleItems()), (std::vector<std::string>{"apps", "zzz", "about"}));
    // Thumbnails have no unfolded rows, so the visible order is just the items, although the
    // folder is still marked as expanded.
    pane->setViewMode(ViewMode::thumbnails);
    EXPECT_EQ(namesOf(pane->visibleItems()), namesOf(pane->items()));
}

TEST_F(PaneListingTest, UnfoldedFolderThatWasDeletedIsFoldedAtTheNextReload)
{
    makeFolder(dir / "f");
    makeFolder(dir / "f/gone");
    makeFolder(dir / "f/stays");
    writeFile(dir / "f/stays/inside", "");
    auto pane = listedPaneAt(at("f"));
    pane->expand(at("f/gone"));
    pane->expand(at("f/stays"));
    // Both folders must have been listed before one is deleted, so that the test covers a folder
    // that had children loaded and then vanished.
    ASSERT_TRUE(runEventsUntil([&] { return pane->children(at("f/gone")) && pane->children(at("f/stays")); }));
    pane->stopWatching(); // the reload below is the test's own
    // The selected item is not among the pane's own items, only under an unfolded folder, so a
    // reload that checked the selection against items() alone would lose it.
    pane->select({at("f/stays/inside")});
    ASSERT_EQ(::rmdir((dir / "f/gone").c_str()), 0);
    reloadAndWait(*pane);
    // The folder may still count as expanded when the pane's own listing arrives, so folding is
    // waited for separately.
    ASSERT_TRUE(runEventsUntil([&] { return !pane->expanded().contains(at("f/gone")); }));
    EXPECT_EQ(pane->expanded(), LocationSet{at("f/stays")});
    EXPECT_EQ(pane->children(at("f/gone")), nullptr);
    EXPECT_EQ(namesOf(pane->visibleItems()), (std::vector<std::string>{"stays", "inside"}));
    EXPECT_EQ(pane->selection(), LocationSet{at("f/stays/inside")});
}

TEST_F(PaneListingTest, FailedListingIsExplainedAndDropsBothCachedListings)
{
    auto missing = at("missing");
    FileItem ghost(FileItem::Init{.location = at("missing/ghost")});
    auto& cache = core::DirectoryListingCache::shared();
    // The cache keeps listings with and without hidden files apart. Both are filled so that the
    // failure can be seen to drop the one the pane did not ask for as well.
    cache.store({ghost}, missing, false);
    cache.store({ghost}, missing, true);
    auto pane = listedPaneAt(at(""));
    pane->navigate(missing);
    // No events have run since navigate(), so this is the cached listing, shown at once while the
    // real one is still under way.
    EXPECT_EQ(namesOf(pane->items()), std::vector<std::string>{"ghost"});
    ASSERT_TRUE(runEventsUntil([&] { return !pane->isLoading(); }));

    EXPECT_TRUE(pane->items().empty());
    EXPECT_TRUE(pane->loadError());
    EXPECT_FALSE(cache.items(missing, false).has_value());
    EXPECT_FALSE(cache.items(missing, true).has_value());
    ASSERT_TRUE(pane->loadProblem().has_value());
    const auto& problem = *pane->loadProblem();
    EXPECT_EQ(problem.issue.operation, TransferIssue::Operation::list);
    EXPECT_EQ(problem.issue.stage, TransferIssue::Stage::scanSource);
    EXPECT_EQ(problem.issue.sourcePath, missing.path());
    EXPECT_EQ(problem.issue.code, ENOENT);
    EXPECT_EQ(problem.presentation, core::ExplainPresentation::asking(true));
    EXPECT_FALSE(problem.quick.title.empty());
    // The first outcome belongs to the parent folder the pane was opened at, the second to the
    // missing one.
    EXPECT_EQ(outcomesOf("loadDirectory"), (std::vector<std::string>{"succeeded", "failed"}));
    auto opened = log.withMessage("Folder cannot be opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].params->at("code"), problem.issue.technicalCode());
    // The full explanation follows, for the same problem.
    ASSERT_TRUE(runEventsUntil([&] { return pane->loadProblem() && pane->loadProblem()->explanation; }));
    EXPECT_EQ(pane->loadProblem()->id(), problem.id());

    // The next listing clears the problem.
    pane->navigate(at(""));
    // Checked before any events run: the problem goes when the navigation starts and does not wait
    // for the new listing.
    EXPECT_FALSE(pane->loadProblem().has_value());
    EXPECT_FALSE(pane->loadError());
}

TEST_F(PaneListingTest, FailedServerListingNamesTheServerInItsFacts)
{
    InstalledRegistry installed;
    // A server with a name is shown by it; one whose name is empty is shown by its host,
    // "build.example".
    for (const auto& [name, shownName] : std::vector<std::pair<std::string, std::string>>{{"Build box", "Build box"},
                                                                                          {"", "build.example"}}) {
        SFTPFolderServer server(dir.path());
        installed.registry->markConnected(server.id(), server.provider());
        AppStateStore::shared().upsertServer(
            ServerConfig{server.id(), name, "build.example", 22, "ann", SSHAuthMethod::agent(), std::nullopt});
        auto pane = paneAt(server.at("/missing"));
        pane->reload(true);
        ASSERT_TRUE(runEventsUntil([&] { return pane->loadProblem().has_value(); }));
        const auto& issue = pane->loadProblem()->issue;
        EXPECT_TRUE(issue.sourceIsRemote);
        EXPECT_EQ(issue.facts.at(IssueFact::serverID), uuidText(server.id()));
        EXPECT_EQ(issue.facts.at(IssueFact::serverName), shownName);
        EXPECT_EQ(issue.facts.at(IssueFact::remoteUser), "ann");
        // The store is shared by the whole process, so the entry is taken out again before the
        // next round and before other tests run.
        AppStateStore::shared().removeServer(server.id());
    }
}

// What a large copy made is selected once the folder is listed again, found off the UI thread; a
// click made while that look-up runs stands, and a later reload keeps the selection whole.
TEST_F(PaneListingTest, ALargeSelectionIsFoundAfterTheReloadAndAClickMeanwhileStands)
{
    const int count = makeLargeFolder();
    auto pane = listedPaneAt(at("big"));
    pane->stopWatching();
    auto made = std::make_shared<LocationSet>();
    for (int i = 0; i < count; ++i) {
        made->insert(at("big/entry-" + std::to_string(i)));
    }
    // With the watcher stopped the pane does not learn of this file by itself. It can be selected
    // only if selectAfterReload() has the folder listed anew.
    writeFile(dir / "big/made-late", "");
    made->insert(at("big/made-late"));
    made->insert(at("big/never-made"));
    pane->selectAfterReload(made);
    // `made` holds count + 2 locations: the large folder's entries, "made-late" and "never-made".
    // The last does not exist, so count + 1 end up selected.
    ASSERT_TRUE(runEventsUntil([&] { return pane->selection().size() == static_cast<std::size_t>(count) + 1; }));
    EXPECT_FALSE(pane->selection().contains(at("big/never-made"))) << "only what the folder shows";
    EXPECT_EQ(pane->selectedItems()->size(), static_cast<std::size_t>(count) + 1);

    auto clicked = at("big/entry-3");
    // The handler disconnects itself on its first call, so the click happens for the next listing
    // only and does not disturb the reload at the end of the test.
    QMetaObject::Connection click = QObject::connect(pane.get(), &PaneModel::generationChanged, [&] {
        QObject::disconnect(click);
        // Queued now, so it runs after the listing is in and before the look-up can land.
        QMetaObject::invokeMethod(pane.get(), [&] { pane->setSelection({clicked}); }, Qt::QueuedConnection);
    });
    auto generation = pane->generation();
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return pane->generation() > generation && pane->selection().size() == 1; }));
    // Passes by running out of time: the look-up started by the reload gets a while to finish, and
    // nothing may change the selection in it.
    bool overridden = runEventsUntil([&] { return pane->selection().size() != 1; }, 500);
    EXPECT_FALSE(overridden) << "the restored selection does not land over a click";

    pane->selectAll();
    ASSERT_TRUE(runEventsUntil([&] { return pane->selection().size() == static_cast<std::size_t>(count) + 1; }));
    pane->reload(true);
    // The reload with the click raised the generation by one, so this one is in only at generation
    // + 2. With a start of 2, the clicked reload gives 3 and this one 4.
    ASSERT_TRUE(runEventsUntil([&] { return pane->generation() > generation + 1 && !pane->isLoading(); }));
    // The selected items of a large folder may be found after loading has ended, so they are
    // waited for and not read at once.
    ASSERT_TRUE(runEventsUntil([&] { return pane->selectedItems()->size() == static_cast<std::size_t>(count) + 1; }));
    EXPECT_EQ(pane->selection().size(), static_cast<std::size_t>(count) + 1);
}

TEST_F(PaneListingTest, LargeListingIsSortedBeforeItsSelectionIsAppliedAndItStopsLoading)
{
    const int count = makeLargeFolder();
    auto pane = listedPaneAt(at(""));
    auto wanted = at("big/entry-7");
    std::vector<std::size_t> itemsAtSelection;
    // Notes how many items the pane has at the moment the wanted entry becomes selected. A
    // selection applied before the sort had landed would record a different number than count.
    QObject::connect(pane.get(), &PaneModel::selectionChanged, [&] {
        if (pane->selection().contains(wanted)) {
            itemsAtSelection.push_back(pane->items().size());
        }
    });
    // The pane loads until the sorted entries are in `items`: never an empty folder that is not loading.
    std::vector<std::size_t> itemsWhenLoaded;
    // Connected after the parent folder was listed, so only the large folder is recorded. The
    // single value expected below also means that loading ends once, not once for the listing and
    // again for the sort.
    QObject::connect(pane.get(), &PaneModel::isLoadingChanged, [&] {
        if (!pane->isLoading()) {
            itemsWhenLoaded.push_back(pane->items().size());
        }
    });
    pane->navigate(at("big"), true, wanted);
    ASSERT_TRUE(runEventsUntil([&] { return !itemsAtSelection.empty(); }));
    EXPECT_EQ(itemsAtSelection, std::vector<std::size_t>{static_cast<std::size_t>(count)});
    EXPECT_EQ(itemsWhenLoaded, std::vector<std::size_t>{static_cast<std::size_t>(count)});
    // Numbers in names sort by value.
    EXPECT_EQ(pane->items()[2].name, "entry-2");
    // Sorted as text, "entry-10" would come right after "entry-1", at 2 instead of 10.
    EXPECT_EQ(pane->items()[10].name, "entry-10");
    // One copy of each entry: what the pane shows, sorted and filtered, is the listing's own entries.
    auto heldByListing = [&](const ItemView& shown) {
        const auto& all = pane->allItems();
        // Compares addresses, not contents: an item counts only if it lies in the storage of
        // allItems(), so even an equal copy would fail.
        return std::all_of(shown.begin(), shown.end(), [&](const FileItem& item) {
            return &item >= all.data() && &item < all.data() + all.size();
        });
    };
    EXPECT_TRUE(heldByListing(pane->items()));
    EXPECT_TRUE(heldByListing(pane->visibleItems()));

    // Selecting all of it gathers the locations off the UI thread; a selection made meanwhile stands.
    pane->selectAll();
    ASSERT_TRUE(runEventsUntil([&] { return pane->selection().size() == static_cast<std::size_t>(count); }));
    EXPECT_EQ(pane->selectedItems(), pane->itemsListing()) << "the selected items are the listing's";
    pane->selectAll();
    // Set before any events run, so the gathering that selectAll() started is still open and its
    // result must be dropped when it arrives.
    pane->setSelection({wanted});
    bool overridden = runEventsUntil([&] { return pane->selection().size() != 1; }, 500);
    EXPECT_FALSE(overridden) << "a click after Ctrl+A keeps its selection";

    pane->setFilterText("entry-12");
    ASSERT_TRUE(runEventsUntil([&] { return pane->items().size() < static_cast<std::size_t>(count); }));
    EXPECT_EQ(pane->items().front().name, "entry-12");
    EXPECT_TRUE(heldByListing(pane->items()));

    // A reload of the large folder says what changed as ranges, worked out where it was sorted.
    pane->setFilterText({});
    // The full list has to be back before the folder is changed; otherwise the recorded ranges
    // could include what lifting the filter brought in.
    ASSERT_TRUE(runEventsUntil([&] { return pane->items().size() == static_cast<std::size_t>(count); }));
    // Without the watcher, the two changes reach the pane in this one reload; a reload after it
    // would change nothing, so the first change is the one kept.
    pane->stopWatching();
    std::optional<ItemChanges> changes;
    QObject::connect(pane.get(), &PaneModel::itemsChanged, [&] {
        if (!changes && !pane->itemChanges().empty()) {
            changes = pane->itemChanges();
        }
    });
    writeFile(dir / "big/entry-7a", "");
    ::unlink((dir / "big/entry-9").c_str());
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return changes.has_value(); }));
    EXPECT_TRUE(changes->inOrder);
    EXPECT_EQ(changes->removed, (std::vector<ItemRange>{{9, 1}})) << "entry-9, ninth after entry-0…8";
    // Removed ranges count in the old list and inserted ones in the new. Entries 0 to 7 keep their
    // places, "entry-7a" takes 8 and "entry-8" moves to 9. One entry in and one out leaves the
    // size at count.
    EXPECT_EQ(changes->inserted, (std::vector<ItemRange>{{8, 1}}));
    EXPECT_EQ(changes->after->size(), static_cast<std::size_t>(count));
    EXPECT_EQ((*changes->after)[8].name, "entry-7a");
}

// Lists of names; a name followed by "*" is the same entry with other facts (a larger size).
std::vector<FileItem> itemsNamed(const std::vector<std::string>& names)
{
    std::vector<FileItem> items;
    for (auto name : names) {
        const bool other = name.ends_with('*');
        if (other) {
            name.pop_back();
        }
        FileItem::Init init;
        // The star is already gone from the name here, so "a" and "a*" have the same location and
        // differ only in size. That makes them one entry that changed, not one removed and one
        // added.
        init.location = FileLocation::local("/shown/" + name);
        init.size = other ? 2 : 1;
        items.emplace_back(std::move(init));
    }
    return items;
}

std::vector<std::string> namesOf(const std::vector<const FileItem*>& entries)
{
    std::vector<std::string> names;
    for (const FileItem* item : entries) {
        names.push_back(item->name);
    }
    return names;
}

TEST(ItemChanges, RangesLeadFromOneListToTheNext)
{
    // Ranges are a first index and a count: `removed` in terms of `before`, `inserted` in terms of
    // `after`. When kept entries trade places, `inOrder` is false and no ranges are given at all.
    struct Case {
        std::vector<std::string> before;
        std::vector<std::string> after;
        bool inOrder;
        std::vector<ItemRange> removed;
        std::vector<ItemRange> inserted;
        std::vector<ItemRange> changed;
    };
    const std::vector<Case> cases{
        {{}, {"a", "b"}, true, {}, {{0, 2}}, {}},
        {{"a", "b"}, {}, true, {{0, 2}}, {}, {}},
        {{"a", "b", "c"}, {"a", "b", "c"}, true, {}, {}, {}},
        {{"a", "c", "e"}, {"a", "b", "c", "d", "e", "f"}, true, {}, {{1, 1}, {3, 1}, {5, 1}}, {}},
        {{"a", "b", "c", "d", "e"}, {"b", "d"}, true, {{0, 1}, {2, 1}, {4, 1}}, {}, {}},
        {{"a", "b", "c", "d"}, {"a", "x", "y", "d"}, true, {{1, 2}}, {{1, 2}}, {}},
        {{"a", "b", "c"}, {"a*", "b", "c*", "d"}, true, {}, {{3, 1}}, {{0, 1}, {2, 1}}},
        {{"a", "b", "c"}, {"c", "b", "a"}, false, {}, {}, {}},
        {{"a", "b", "c", "d"}, {"a", "c", "b", "d"}, false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.before) + " to " + ::testing::PrintToString(c.after);
        // Each list gets a listing of its own, so no entry is shared between the two and they can
        // be matched only by what they hold, not by address.
        ItemList before = itemsOf(makeListing(itemsNamed(c.before)));
        ItemList after = itemsOf(makeListing(itemsNamed(c.after)));
        ItemChanges changes = ItemChanges::between(before, after);
        EXPECT_EQ(changes.inOrder, c.inOrder) << label;
        EXPECT_EQ(changes.removed, c.removed) << label;
        EXPECT_EQ(changes.inserted, c.inserted) << label;
        EXPECT_EQ(changes.changed, c.changed) << label;
        // Ranges belong to the one list they were worked out from, and to none if the order
        // changed. Applying them to another list would hit the wrong rows.
        EXPECT_EQ(changes.appliesTo(before), c.inOrder) << label;
        EXPECT_FALSE(changes.appliesTo(after)) << label;
        if (!c.inOrder) {
            continue;
        }
        // Applied as a view applies them, the ranges turn the old rows into the new ones.
        std::vector<const FileItem*> rows = before->entries();
        // Back to front, because each erase moves the rows behind it. From a b c d e to b d the
        // rows 4, 2 and 0 go in turn, and each index still holds when it is used.
        for (auto it = changes.removed.rbegin(); it != changes.removed.rend(); ++it) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(it->first),
                       rows.begin() + static_cast<std::ptrdiff_t>(it->first + it->count));
        }
        // Front to back, because the indices are places in the finished list. From a c e, "b" goes
        // in at 1, "d" at 3 and "f" at 5, each once all before it is in place.
        for (const auto& range : changes.inserted) {
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(range.first),
                        after->entries().begin() + static_cast<std::ptrdiff_t>(range.first),
                        after->entries().begin() + static_cast<std::ptrdiff_t>(range.first + range.count));
        }
        EXPECT_EQ(namesOf(rows), namesOf(after->entries())) << label;
        // Each kept entry's place in `after`, as a view moves its rows in one change of layout.
        const std::vector<int> targets = changes.targets(before->size());
        // One target per old row, with -1 for a row that is gone. From a b c d to a x y d the
        // targets are 0, -1, -1 and 3.
        for (std::size_t i = 0; i < before->size(); ++i) {
            const FileLocation& location = (*before)[i].location;
            const auto found = std::find_if(after->begin(), after->end(),
                                            [&](const FileItem& item) { return item.location == location; });
            const int expected = found == after->end() ? -1 : static_cast<int>(found - after->begin());
            EXPECT_EQ(targets[i], expected) << label << ", entry " << i;
        }
    }
    // The same list changes nothing, and ranges kept after their list went apply to nothing.
    ItemList kept = itemsOf(makeListing(itemsNamed({"a"})));
    EXPECT_TRUE(ItemChanges::between(kept, kept).empty());
    // The first list is a temporary that nothing owns after this statement. `before` does not keep
    // it alive, so the ranges can tell that their list is gone.
    ItemChanges stale = ItemChanges::between(itemsOf(makeListing(itemsNamed({"a"}))), kept);
    EXPECT_FALSE(stale.appliesTo(kept));
    EXPECT_TRUE(stale.before.expired());
}

// A list finds each of its entries by location through its index, in its own order, and nothing else:
// not an entry it leaves out, not another server's item at the same path; an empty list answers none.
TEST(ItemListIndex, EveryEntryIsFoundAtItsPlaceAndNothingElse)
{
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        names.push_back("entry-" + std::to_string(i));
    }
    const Listing listing = makeListing(itemsNamed(names));
    std::vector<std::size_t> order;
    // Takes the indices 2999, 2997 and so on down to 1, so an entry's place in the list differs
    // from its place in the listing, and half of the listing is left out.
    for (std::size_t i = 0; i < listing->size(); i += 2) {
        order.push_back(listing->size() - 1 - i); // every other entry, backwards
    }
    const ItemList list = itemsAt(listing, order);
    EXPECT_FALSE(list->hasIndex());
    list->makeIndex();
    EXPECT_TRUE(list->hasIndex());
    for (std::size_t i = 0; i < list->size(); ++i) {
        // The place is the one in this list: the listing's entry at 2999 is found at 0.
        EXPECT_EQ(list->position((*list)[i].location), i) << (*list)[i].location.path();
    }
    struct Missing {
        const char* what;
        FileLocation location;
    };
    // The first one has index 2998, which the backwards walk skipped, though it is in the listing
    // the list draws on. The last has the path of an entry the list does hold, so only the server
    // tells them apart.
    const Missing missing[] = {
        {"an entry the list leaves out", (*listing)[listing->size() - 2].location},
        {"a name the listing lacks", FileLocation::local("/shown/entry-3000")},
        {"another folder", FileLocation::local("/elsewhere/entry-1")},
        {"the same path on a server", FileLocation::remote(QUuid::createUuid(), (*list)[0].location.path())},
    };
    for (const auto& m : missing) {
        EXPECT_EQ(list->position(m.location), std::nullopt) << m.what;
    }
    EXPECT_EQ(emptyItems()->position(FileLocation::local("/shown/entry-1")), std::nullopt);
}

} // namespace
