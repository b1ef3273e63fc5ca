// The state file's JSON form: golden documents read and written back byte for byte, exactly the
// required keys when the optionals are absent, lossless non-UTF-8 paths, and documents that must not
// decode at all. Also the default state and favourites.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include <QStandardPaths>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Sorvel/State/AppState.h"
#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::app;
using nlohmann::json;
namespace support = sorvel::testing;
using support::appStateFixture;

namespace {

// Runs state documents through decodeStateDocument and encodeStateDocument and compares the
// results with fixtures, with expected fields and with the defaults of a new AppState. This helper
// turns decoding into a yes or no: a DecodingError or a JSON library exception counts as a
// refusal, while any other exception escapes and fails the test. The refusal cases are built by
// damaging a good fixture in one place, so what is refused is that one change. The later tests
// cover the defaults, which depend on the home folder and the XDG user folders, so the test that
// writes a user-dirs.dirs file removes it again.
bool decodes(const std::string& text)
{
    try {
        decodeStateDocument(text);
        return true;
    } catch (const DecodingError&) {
        return false;
    } catch (const json::exception&) {
        return false;
    }
}

} // namespace

TEST(AppStateCoding, GoldenDocumentsWriteBackTheSameBytes)
{
    for (const char* name : {"state-full.json", "state-minimal.json"}) {
        SCOPED_TRACE(name);
        auto golden = appStateFixture(name);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(encodeStateDocument(decodeStateDocument(golden)), golden);
    }
    // Unsorted keys, escaped slashes, nulls for absent optionals and unknown keys read as the same state.
    auto unsorted = decodeStateDocument(appStateFixture("state-full-unsorted.json"));
    // Reading accepts several spellings of a state, but writing has a single form: the unsorted
    // document comes out with the bytes of the sorted one.
    EXPECT_EQ(unsorted, decodeStateDocument(appStateFixture("state-full.json")));
    EXPECT_EQ(encodeStateDocument(unsorted), appStateFixture("state-full.json"));
}

TEST(AppStateCoding, FullDocumentReadsEveryField)
{
    auto state = decodeStateDocument(appStateFixture("state-full.json"));
    ASSERT_EQ(state.panes.size(), 2u);
    // The lone byte E9 is not valid UTF-8, so the fixture has to carry this path in an encoded
    // form. The escape ends at the space; a hexadecimal digit placed right after it would be taken
    // as part of it.
    EXPECT_EQ(state.panes[0].location, FileLocation::local("/home/ann/caf\xE9 menu"));
    EXPECT_EQ(state.panes[0].viewMode, ViewMode::thumbnails);
    // All three parts differ from the default of name, true, true, so a decoder that skipped the
    // field would be noticed. The same holds for the pane flag, index, width and split fraction
    // below.
    EXPECT_EQ(state.panes[0].sort, (SortDescriptor{SortKey::modified, false, false}));
    EXPECT_EQ(state.panes[0].columnWidths.at("name"), 320.5);
    EXPECT_EQ(state.panes[0].hiddenColumns, (std::vector<std::string>{"kind", "origin"}));
    EXPECT_TRUE(state.panes[1].location.isRemote());
    EXPECT_TRUE(state.secondPaneVisible);
    EXPECT_EQ(state.activePaneIndex, 1);
    EXPECT_EQ(state.sidebarWidth, 236.5);
    // 0.4 has no exact binary form, yet exact comparison works because the parser and the compiler
    // round it to the same double.
    EXPECT_EQ(state.paneSplitFraction, 0.4);
    ASSERT_EQ(state.favorites.size(), 3u);
    EXPECT_TRUE(state.favorites[1].location.isApplications());
    ASSERT_EQ(state.servers.size(), 3u);
    EXPECT_EQ(state.servers[0].port, 2222);
    EXPECT_EQ(state.servers[1].initialPath, std::nullopt);
    EXPECT_EQ(state.collapsedSidebarSections, (std::vector<std::string>{"network", "tags"}));
    // The optional lists are asserted before they are dereferenced, since reading an empty
    // optional is undefined.
    ASSERT_TRUE(state.tabs);
    EXPECT_TRUE((*state.tabs)[0].isSavedWindow);
    EXPECT_EQ(state.selectedTab, 1);
    ASSERT_TRUE(state.otherWindows);
    EXPECT_EQ((*state.otherWindows)[0].order, 0);
    EXPECT_EQ((*state.otherWindows)[1].frame, std::nullopt);
    EXPECT_EQ(state.savedWindowOrder, 1);
    EXPECT_EQ(state.windowFrame, "100 80 1200 800 0 0 1920 1080");
    EXPECT_EQ(state.transferWindowFrame, "40 60 520 400");
}

TEST(AppStateCoding, AbsentOptionalsLeaveExactlyTheRequiredKeys)
{
    AppState state;
    auto text = encodeStateDocument(state);
    auto document = json::parse(text);
    std::vector<std::string> keys;
    // The JSON library's default object type iterates its keys in sorted order, so the expected
    // list must be alphabetical. A new required field has to be inserted at its sorted place.
    for (auto it = document.begin(); it != document.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"activePaneIndex", "collapsedSidebarSections", "favorites",
                                              "paneSplitFraction", "panes", "secondPaneVisible", "servers",
                                              "sidebarCollapsed", "sidebarWidth"}));
    // Absent optionals must be left out altogether, not written as null, although null is accepted
    // when reading.
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // The two empty optionals disappear, while the empty tab list and the zero index stay, because
    // those keys are required.
    WindowSnapshot window{std::nullopt, {}, 0, std::nullopt};
    EXPECT_EQ(json(window), json::parse(R"({"selectedTab":0,"tabs":[]})"));
}

TEST(AppStateCoding, NonUTF8PathRoundTrips)
{
    AppState state;
    // Mixes bytes that are never valid UTF-8 (FF, FE), a valid two-byte character (C3 A9) and a
    // lone E9, so an encoding that handles only wholly valid or wholly invalid paths would fail.
    std::string path = "/data/\xFF\xFE/\xC3\xA9t\xE9";
    state.panes[1].location = FileLocation::local(path);
    state.favorites.push_back(FavoriteItem::make("odd", FileLocation::local(path)));
    auto back = decodeStateDocument(encodeStateDocument(state));
    EXPECT_EQ(back.panes[1].location.path(), path);
    EXPECT_EQ(back.favorites.back().location.path(), path);
    EXPECT_EQ(back, state);
}

TEST(AppStateCoding, DocumentsThatDoNotDecode)
{
    const json minimal = json::parse(appStateFixture("state-minimal.json"));
    const json full = json::parse(appStateFixture("state-full.json"));
    struct Case {
        const char* what;
        json base;
        std::function<void(json&)> change;
    };
    std::vector<Case> cases;
    // Makes one case for each key the minimal fixture has, so every top-level key in it must be
    // required. Adding an optional key to that fixture would make this test fail.
    for (auto it = minimal.begin(); it != minimal.end(); ++it) {
        std::string key = it.key();
        // The key is captured by value because the change runs only after this loop has ended.
        cases.push_back({"missing top-level key", minimal, [key](json& j) { j.erase(key); }});
    }
    for (const char* key : {"location", "sort", "viewMode", "showHidden", "columnWidths", "hiddenColumns"}) {
        // Breaks the second pane, so checking only the first would not be enough to pass.
        cases.push_back({"missing pane key", minimal, [key](json& j) { j["panes"][1].erase(key); }});
    }
    // These start from the full fixture, whose tabs, windows and servers give them something to
    // damage. Numbers must not be bent to fit: 1 << 40 cut to 32 bits would become 0, and 1.5 cut
    // to an integer would become 1, both believable pane indexes. An optional that is present with
    // the wrong type is refused too, not read as absent.
    const std::vector<std::pair<const char*, std::function<void(json&)>>> changes = {
        {"favourite without id", [](json& j) { j["favorites"][0].erase("id"); }},
        {"favourite with a bad id", [](json& j) { j["favorites"][0]["id"] = "not-a-uuid"; }},
        {"tab without isSavedWindow", [](json& j) { j["tabs"][0].erase("isSavedWindow"); }},
        {"window without tabs", [](json& j) { j["otherWindows"][0].erase("tabs"); }},
        {"window without selectedTab", [](json& j) { j["otherWindows"][1].erase("selectedTab"); }},
        {"server without auth", [](json& j) { j["servers"][0].erase("auth"); }},
        {"unknown view mode", [](json& j) { j["panes"][0]["viewMode"] = "columns"; }},
        {"unknown sort key", [](json& j) { j["panes"][0]["sort"]["key"] = "colour"; }},
        {"width as text", [](json& j) { j["sidebarWidth"] = "200"; }},
        {"flag as number", [](json& j) { j["secondPaneVisible"] = 1; }},
        {"index as fraction", [](json& j) { j["activePaneIndex"] = 1.5; }},
        {"index beyond 32 bits", [](json& j) { j["activePaneIndex"] = std::int64_t{1} << 40; }},
        {"panes as object", [](json& j) { j["panes"] = json::object(); }},
        {"section as number", [](json& j) { j["collapsedSidebarSections"] = json::array({1}); }},
        {"column width as text", [](json& j) { j["panes"][0]["columnWidths"]["name"] = "wide"; }},
        {"optional frame as number", [](json& j) { j["windowFrame"] = 12; }},
        {"optional tabs as text", [](json& j) { j["tabs"] = "none"; }},
        {"optional order as text", [](json& j) { j["otherWindows"][0]["order"] = "front"; }},
        {"root as array", [](json& j) { j = json::array({j}); }},
    };
    for (const auto& [what, change] : changes) {
        cases.push_back({what, full, change});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The change works on a copy that is then written out as well-formed JSON, so a refusal
        // comes from the content and not from the syntax.
        json document = c.base;
        c.change(document);
        EXPECT_FALSE(decodes(document.dump()));
    }
    EXPECT_FALSE(decodes("{\"activePaneIndex\": 0,"));
    EXPECT_FALSE(decodes(""));
    std::string invalidUTF8 = appStateFixture("state-minimal.json");
    // Puts a raw FF byte into the first path that is just "/". JSON text must be UTF-8, so this is
    // refused, unlike the encoded paths above. If the fixture had no such path, find would return
    // npos and replace would throw, failing the test.
    invalidUTF8.replace(invalidUTF8.find("\"/\""), 3, "\"/\xFF\"");
    EXPECT_FALSE(decodes(invalidUTF8));
}

TEST(AppStateCoding, NumbersJSONCannotHoldAreRefusedWhenWriting)
{
    AppState state;
    // The JSON library writes NaN and infinity as null, which would not read back as a width, so
    // the encoder has to refuse them itself.
    state.sidebarWidth = std::nan("");
    EXPECT_THROW(encodeStateDocument(state), EncodingError);
    // Restores a valid width, so the second exception can only come from the column width nested
    // in the pane.
    state.sidebarWidth = 200;
    state.panes[0].columnWidths["name"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(encodeStateDocument(state), EncodingError);
}

TEST(AppStateCoding, DefaultStateAndFavourites)
{
    AppState state;
    ASSERT_EQ(state.panes.size(), 2u);
    for (const auto& pane : state.panes) {
        EXPECT_EQ(pane.location, FileLocation::home());
        EXPECT_EQ(pane.sort, (SortDescriptor{SortKey::name, true, true}));
        EXPECT_EQ(pane.viewMode, ViewMode::list);
        EXPECT_FALSE(pane.showHidden);
        EXPECT_TRUE(pane.columnWidths.empty());
        EXPECT_TRUE(pane.hiddenColumns.empty());
    }
    EXPECT_FALSE(state.secondPaneVisible);
    EXPECT_EQ(state.activePaneIndex, 0);
    EXPECT_EQ(state.sidebarWidth, 200.0);
    EXPECT_EQ(state.paneSplitFraction, 0.5);
    EXPECT_TRUE(state.servers.empty());

    const std::string& home = RealHome::path();
    std::vector<std::pair<std::string, FileLocation>> expected = {
        {home.substr(home.rfind('/') + 1), FileLocation::local(home)},
        {"Applications", FileLocation::applications()},
        {"Desktop", FileLocation::local(home + "/Desktop")},
        {"Documents", FileLocation::local(home + "/Documents")},
        {"Downloads", FileLocation::local(home + "/Downloads")},
    };
    ASSERT_EQ(state.favorites.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(state.favorites[i].name, expected[i].first);
        EXPECT_EQ(state.favorites[i].location, expected[i].second);
    }
    // Ids are made anew for each default state, which is why the loop above compares names and
    // locations only.
    EXPECT_NE(state.favorites[0].id, AppState().favorites[0].id);
}

TEST(AppStateCoding, DefaultFavouritesFollowTheXDGUserFolders)
{
    // QStandardPaths reads user-dirs.dirs below XDG_CONFIG_HOME, which the test main points at a
    // private folder.
    std::string config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    ASSERT_TRUE(AppPaths::makeDirectories(config));
    std::string dirs = config + "/user-dirs.dirs";
    const std::string& home = RealHome::path();
    // Covers three forms: a folder below $HOME, the home folder itself, and an absolute path
    // without the variable.
    support::writeFile(dirs, "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
                             "XDG_DOWNLOAD_DIR=\"" +
                                 home + "/Net/Downloads\"\n");
    auto favorites = AppState::defaultFavorites();
    ::unlink(dirs.c_str());
    ASSERT_EQ(favorites.size(), 5u);
    // $HOME in the file is expanded from the environment, which may differ from RealHome. Entries
    // that use it are checked only when the two agree; the absolute download path holds either
    // way.
    if (std::getenv("HOME") && home == std::getenv("HOME")) {
        EXPECT_EQ(favorites[2].name, "Schreibtisch");
        EXPECT_EQ(favorites[2].location, FileLocation::local(home + "/Schreibtisch"));
        // A folder turned off is set to the home folder; the favourite stays the home's Documents.
        EXPECT_EQ(favorites[3].location, FileLocation::local(home + "/Documents"));
    }
    EXPECT_EQ(favorites[4].name, "Downloads");
    // The name alone would match the default as well, so the location is what shows that the
    // configured folder was used.
    EXPECT_EQ(favorites[4].location, FileLocation::local(home + "/Net/Downloads"));
}

TEST(AppStateCoding, RecordEquality)
{
    auto favorite = FavoriteItem::make("Projects", FileLocation::local("/home/ann/Projects"));
    auto renamed = favorite;
    renamed.name = "Work";
    // Equality looks at the content, not just the identity: a renamed favourite keeps its id and
    // still compares unequal.
    EXPECT_NE(renamed, favorite);
    EXPECT_EQ(renamed.id, favorite.id);
    EXPECT_EQ(viewModeFromRaw("thumbnails"), ViewMode::thumbnails);
    // Raw names are matched with their case, so a capitalised spelling gives no mode.
    EXPECT_EQ(viewModeFromRaw("Thumbnails"), std::nullopt);
    EXPECT_EQ(allViewModes(), (std::vector<ViewMode>{ViewMode::list, ViewMode::thumbnails}));
}
