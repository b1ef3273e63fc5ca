// Settings keys, registered defaults and the reading of stored values.
#include <cstdio>

#include <gtest/gtest.h>

#include "SorvelBase/Settings/Settings.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;

namespace {
std::string freshStorePath(const char* name)
{
    std::string path = ::testing::TempDir() + "/" + name + ".conf";
    std::remove(path.c_str());
    return path;
}
} // namespace

TEST(Settings, FreshStoreReadsRegisteredDefaults)
{
    SettingsStore store(freshStorePath("settings-fresh"));
    SettingsKey::registerDefaults(store);
    EXPECT_EQ(SettingsKey::registeredDefaults().size(), 22u);
    EXPECT_TRUE(store.boolValue(SettingsKey::foldersFirst));
    EXPECT_FALSE(store.boolValue(SettingsKey::showHiddenFiles));
    EXPECT_FALSE(store.boolValue(SettingsKey::defaultFileViewer));
    EXPECT_EQ(store.string(SettingsKey::defaultViewMode), "list");
    EXPECT_EQ(store.doubleValue(SettingsKey::thumbnailSize), 96.0);
    EXPECT_EQ(store.integer(SettingsKey::sshMaxInFlight), 16);
    EXPECT_EQ(store.integer(SettingsKey::logLevel), 4);
    EXPECT_EQ(store.integer(SettingsKey::diskUsageSnapshotRetention), 10);
    EXPECT_EQ(store.string(SettingsKey::updateLastCheckETag), std::nullopt);
    EXPECT_EQ(store.date(SettingsKey::updateLastCheckDate), std::nullopt);
}

TEST(Settings, UserValuesPersistAndRemovalRestoresTheDefault)
{
    auto path = freshStorePath("settings-persist");
    auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
    {
        SettingsStore store(path);
        store.set(SettingsKey::foldersFirst, false);
        store.set(SettingsKey::thumbnailSize, 128.5);
        store.set(SettingsKey::sshMaxInFlight, std::int64_t{32});
        store.set(SettingsKey::updateLastCheckDate, when);
        store.sync();
    }
    SettingsStore store(path);
    SettingsKey::registerDefaults(store);
    EXPECT_FALSE(store.boolValue(SettingsKey::foldersFirst));
    EXPECT_EQ(store.doubleValue(SettingsKey::thumbnailSize), 128.5);
    EXPECT_EQ(store.integer(SettingsKey::sshMaxInFlight), 32);
    EXPECT_EQ(store.date(SettingsKey::updateLastCheckDate), when);
    store.remove(SettingsKey::foldersFirst);
    EXPECT_TRUE(store.boolValue(SettingsKey::foldersFirst));
}

TEST(Settings, WrongTypesReadAsTheDefault)
{
    SettingsStore store(freshStorePath("settings-wrong"));
    SettingsKey::registerDefaults(store);
    store.set(SettingsKey::sshMaxInFlight, std::string("many"));
    store.set(SettingsKey::foldersFirst, std::string("perhaps"));
    store.set(SettingsKey::thumbnailSize, std::string("big"));
    EXPECT_EQ(store.integer(SettingsKey::sshMaxInFlight), 16);
    EXPECT_TRUE(store.boolValue(SettingsKey::foldersFirst));
    EXPECT_EQ(store.doubleValue(SettingsKey::thumbnailSize), 96.0);
}

TEST(Settings, BoundedReaders)
{
    EXPECT_EQ(SettingsKey::bytesFromMegabytes(0), 1048576);
    EXPECT_EQ(SettingsKey::bytesFromMegabytes(1LL << 60), 1024LL * 1048576);
    EXPECT_EQ(SettingsKey::thumbnailSizeFromSetting(20), 48);
    EXPECT_EQ(SettingsKey::thumbnailSizeFromSetting(500), 256);
}

TEST(Settings, AListWhereTextBelongsReadsAsTheDefault)
{
    auto path = freshStorePath("settings-list");
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        // An edit by hand: unquoted commas make the INI reader see a list, not a text.
        std::fputs("[General]\nviews.defaultViewMode=icons, list\nssh.tarMode=never\n", file);
        std::fclose(file);
    }
    SettingsStore store(path);
    SettingsKey::registerDefaults(store);
    EXPECT_EQ(store.string(SettingsKey::defaultViewMode), "list");
    EXPECT_EQ(store.string(SettingsKey::sshTarMode), "never");
    EXPECT_EQ(store.string(SettingsKey::updateLastCheckETag), std::nullopt);

    // What the store writes itself reads back as the same text, commas and all.
    store.set(SettingsKey::updateLastCheckETag, std::string("W/\"a, b\""));
    store.sync();
    SettingsStore reread(path);
    EXPECT_EQ(reread.string(SettingsKey::updateLastCheckETag), "W/\"a, b\"");
}

// A setting changed just before main ends is on disk also when a thread that will not end makes the
// process end without its statics (and so without the store's destructor).
TEST(Settings, AChangeMadeAsMainEndsIsWrittenWhenAStuckThreadHoldsTheEnd)
{
    sorvel::testing::ScratchDir home;
    const auto result = sorvel::testing::runTool({SORVEL_HELD_END_DRIVER, "views.thumbnailSize", "144"},
                                                 {{"XDG_CONFIG_HOME", home.path()}});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("threads still running at the end of the program: SorvelTest.held"),
              std::string::npos)
        << result.output;
    SettingsStore written(home / "Sorvel/Sorvel.conf");
    EXPECT_EQ(written.string("views.thumbnailSize"), std::optional<std::string>("144"));
}
