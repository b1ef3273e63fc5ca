// Remembered folder grants.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelPlatform/Access/FolderAccessStore.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using sorvel::platform::FolderAccessStore;
namespace fs = std::filesystem;

TEST(FolderAccess, GrantCoversRenewsAndSurvivesRestart)
{
    sorvel::testing::ScratchDir tmp;
    fs::create_directories(tmp / "data/a");
    fs::create_directories(tmp / "data/ab");
    std::string file = tmp / "state/grants.json";
    {
        FolderAccessStore store(file, false);
        store.grant(tmp / "data/./x/../a");
        store.grant(tmp / "data/ab");
        store.grant(tmp / "data/a");
        EXPECT_EQ(store.paths(), (std::vector<std::string>{tmp / "data/ab", tmp / "data/a"}));
        EXPECT_TRUE(store.covers(tmp / "data/a"));
        EXPECT_TRUE(store.covers(tmp / "data/a/deep/er"));
        store.revoke(tmp / "data/ab");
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

    fs::remove_all(tmp / "data/a");
    again.restore();
    EXPECT_TRUE(again.paths().empty());
    EXPECT_TRUE(FolderAccessStore(file, false).paths().empty());
}

TEST(FolderAccess, CorruptFileHoldsNoGrantsAndIsLeftAlone)
{
    sorvel::testing::ScratchDir tmp;
    std::string file = tmp / "grants.json";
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

TEST(FolderAccess, StandardizedPaths)
{
    EXPECT_EQ(FolderAccessStore::standardized("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(FolderAccessStore::standardized("/.."), "/");
    EXPECT_EQ(FolderAccessStore::standardized("/"), "/");
}

TEST(FolderAccess, AFolderWhoseNameIsNotUTF8IsKeptAcrossRestarts)
{
    sorvel::testing::ScratchDir tmp;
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

// Saved through the kit's document write: a file named as the store's temporary once was (its name and
// the process id) is someone else's, and stays as it is.
TEST(FolderAccess, SavingLeavesAFileNamedLikeAnOldTemporaryAlone)
{
    sorvel::testing::ScratchDir tmp;
    fs::create_directories(tmp / "data/a");
    const std::string file = tmp / "grants.json";
    const std::string planted = file + ".sorvel-tmp-" + std::to_string(::getpid());
    sorvel::testing::writeFile(planted, "not the store's");
    FolderAccessStore store(file, false);
    store.grant(tmp / "data/a");
    EXPECT_EQ(sorvel::testing::readFile(planted), "not the store's");
    EXPECT_EQ(FolderAccessStore(file, false).paths(), std::vector<std::string>{tmp / "data/a"});
}
