// Remembered folder grants and the disk-access probe.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "SorvelLog/Access/FolderAccessStore.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelLog/Access/FullDiskAccess.h"
#include "tests/SorvelLog/LogTestSupport.h"

using namespace sorvel;
namespace fs = std::filesystem;

// Drives FolderAccessStore through its JSON file on a temporary folder: grants are made, read back
// by a new store on the same file, and dropped when their folder is gone. Opening a second store
// stands in for a restart, so what it reports can only come from the file. Damaged files and names
// that are not UTF-8 go the same way. The probe is checked apart from the store.
TEST(LogFolderAccess, GrantCoversRenewsAndSurvivesRestart)
{
    sorvel::testing::TempFolder tmp;
    fs::create_directories(tmp / "data/a");
    fs::create_directories(tmp / "data/ab");
    std::string file = tmp / "state/grants.json";
    {
        FolderAccessStore store(file, false);
        // The folder x does not exist, so the path has to be cleaned as text, to data/a, before it
        // is used.
        store.grant(tmp / "data/./x/../a");
        store.grant(tmp / "data/ab");
        store.grant(tmp / "data/a");
        // Granting data/a again does not add a second entry but moves it to the end, behind
        // data/ab.
        EXPECT_EQ(store.paths(), (std::vector<std::string>{tmp / "data/ab", tmp / "data/a"}));
        EXPECT_TRUE(store.covers(tmp / "data/a"));
        EXPECT_TRUE(store.covers(tmp / "data/a/deep/er"));
        store.revoke(tmp / "data/ab");
        // data/a is still granted, and both paths begin with its text; cover must go by whole path
        // components.
        EXPECT_FALSE(store.covers(tmp / "data/ab"));
        EXPECT_FALSE(store.covers(tmp / "data/abc"));
        EXPECT_THROW(store.grant(tmp / "missing"), SorvelError);
    }
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto before = fs::last_write_time(file);
    FolderAccessStore again(file, false);
    EXPECT_EQ(again.paths(), std::vector<std::string>{tmp / "data/a"});
    again.restore();
    EXPECT_EQ(fs::last_write_time(file), before) << "nothing changed, so nothing is written";

    // restore() drops the grant of a vanished folder and also saves that, as the fresh store
    // shows.
    fs::remove_all(tmp / "data/a");
    again.restore();
    EXPECT_TRUE(again.paths().empty());
    EXPECT_TRUE(FolderAccessStore(file, false).paths().empty());
}

TEST(LogFolderAccess, CorruptFileHoldsNoGrantsAndIsLeftAlone)
{
    sorvel::testing::TempFolder tmp;
    std::string file = tmp / "grants.json";
    // In turn: no JSON, an object instead of a list, a path of the wrong type, and an entry
    // without its bookmark.
    const char* bad[] = {"not json", "{\"path\":\"/x\"}", "[{\"path\":1,\"bookmark\":\"\"}]", "[{\"path\":\"/x\"}]"};
    for (const char* text : bad) {
        std::ofstream(file) << text;
        FolderAccessStore store(file, false);
        EXPECT_TRUE(store.paths().empty()) << text;
        std::ifstream in(file);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, text);
    }
}

TEST(LogFolderAccess, StandardizedPaths)
{
    EXPECT_EQ(FolderAccessStore::standardized("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(FolderAccessStore::standardized("/.."), "/");
    EXPECT_EQ(FolderAccessStore::standardized("/"), "/");
}

TEST(LogFullDiskAccess, LinuxHasNoGate)
{
    EXPECT_EQ(FullDiskAccess::probe(), FullDiskAccess::Status::granted);
    EXPECT_FALSE(FullDiskAccess::isTCCProtectedLocation("/home/ann/Desktop"));
    EXPECT_EQ(FullDiskAccess::statusFromRaw("denied"), FullDiskAccess::Status::denied);
    EXPECT_EQ(FullDiskAccess::statusFromRaw("maybe"), std::nullopt);
}

TEST(LogFolderAccess, AFolderWhoseNameIsNotUTF8IsKeptAcrossRestarts)
{
    sorvel::testing::TempFolder tmp;
    // A lone E9 byte is not valid UTF-8, which JSON text has to be, so the name cannot be stored
    // as it stands.
    const std::string folder = tmp / "caf\xE9-latin1";
    fs::create_directories(folder);
    std::string file = tmp / "grants.json";
    {
        FolderAccessStore store(file, false);
        store.grant(folder);
    }
    FolderAccessStore again(file, false);
    EXPECT_EQ(again.paths(), std::vector<std::string>{folder});
    again.restore();
    EXPECT_TRUE(again.covers(folder + "/inside"));
}
