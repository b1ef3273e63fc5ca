// The update preferences over the settings store or in memory, and the check policy's decisions.
#include <gtest/gtest.h>

#include "SorvelBase/Settings/Settings.h"
#include "SorvelUpdate/Check/UpdatePreferences.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::update;
using namespace std::chrono_literals;

namespace {

// Members are built in this order: the folder exists before the store that is kept in it, and it
// outlives the store when the test ends.
struct Stores {
    sorvel::testing::ScratchDir scratch;
    SettingsStore settings{scratch / "Sorvel.conf"};
    Stores() { SettingsKey::registerDefaults(settings); }
};

} // namespace

TEST(UpdatePreferences, PersistUnderTheUpdatesKeysOrLiveInMemoryWhenIsolated)
{
    Stores stores;
    const Date when = std::chrono::system_clock::now() - 3h;
    {
        // The second argument chooses the backing: false writes through to the store, true keeps
        // the values in the object.
        UserDefaultsUpdatePreferences preferences(stores.settings, false);
        EXPECT_TRUE(preferences.checkAutomatically());
        EXPECT_EQ(preferences.lastCheckDate(), std::nullopt);
        preferences.setCheckAutomatically(false);
        preferences.setLastCheckDate(when);
        preferences.setLastCheckETag("W/\"abc\"");
        preferences.setLastNotifiedVersion("2.4");
    }
    EXPECT_FALSE(stores.settings.boolValue("updates.checkAutomatically"));
    // Reading the raw keys pins their names; renaming one would lose the values users have already
    // saved.
    EXPECT_EQ(stores.settings.string("updates.lastCheckETag"), "W/\"abc\"");
    EXPECT_EQ(stores.settings.string("updates.lastNotifiedVersion"), "2.4");
    // A new object holds nothing from the block above, so the date it gives must come from the
    // store.
    UserDefaultsUpdatePreferences reread(stores.settings, false);
    ASSERT_TRUE(reread.lastCheckDate());
    // The stored form need not keep the clock's full precision, so up to a second of difference is
    // accepted.
    EXPECT_LT(std::chrono::abs(*reread.lastCheckDate() - when), 1s);
    reread.setLastCheckETag(std::nullopt);
    // Setting no tag removes the key instead of storing an empty text.
    EXPECT_FALSE(stores.settings.hasUserValue("updates.lastCheckETag"));
    // Something that is not a date reads as none.
    stores.settings.set("updates.lastCheckDate", std::string("soon"));
    EXPECT_EQ(reread.lastCheckDate(), std::nullopt);

    // Isolated: the defaults are never read or written.
    UserDefaultsUpdatePreferences isolated(stores.settings, true);
    // The store holds false by now, so true here shows that it was not consulted.
    EXPECT_TRUE(isolated.checkAutomatically());
    EXPECT_EQ(isolated.lastNotifiedVersion(), std::nullopt);
    isolated.setLastNotifiedVersion("9.9");
    isolated.setCheckAutomatically(true);
    EXPECT_EQ(isolated.lastNotifiedVersion(), "9.9");
    EXPECT_EQ(stores.settings.string("updates.lastNotifiedVersion"), "2.4");
    EXPECT_FALSE(stores.settings.boolValue("updates.checkAutomatically"));
}

TEST(UpdateCheckPolicy, DueAfterTheIntervalAndAnnouncesEachVersionOnce)
{
    Stores stores;
    auto preferences = std::make_shared<UserDefaultsUpdatePreferences>(stores.settings, true);
    const UpdateCheckPolicy policy{preferences, 86400};
    const Date now = std::chrono::system_clock::now();

    EXPECT_TRUE(policy.shouldAutoCheck(now));
    policy.recordCheck(now - 86400s, "\"t1\"");
    // Exactly 86400 seconds have passed, so the limit itself counts as due; a second earlier, at
    // 86399, it does not.
    EXPECT_TRUE(policy.shouldAutoCheck(now));
    EXPECT_FALSE(policy.shouldAutoCheck(now - 1s));
    // A last check in the future, after the clock went back.
    policy.recordCheck(now + 1h, std::nullopt);
    EXPECT_FALSE(policy.shouldAutoCheck(now));
    // A check that brings no tag, or an empty one, moves the date but keeps the last known tag.
    EXPECT_EQ(preferences->lastCheckETag(), "\"t1\"");
    policy.recordCheck(now, "");
    EXPECT_EQ(preferences->lastCheckETag(), "\"t1\"");
    EXPECT_EQ(preferences->lastCheckDate(), now);
    preferences->setCheckAutomatically(false);
    EXPECT_FALSE(policy.shouldAutoCheck(now + 48h));

    EXPECT_TRUE(policy.shouldPresentPopup("2.4", false));
    policy.markNotified("2.4");
    EXPECT_FALSE(policy.shouldPresentPopup("2.4", false));
    // Versions are told apart as written: "2.4.0" still counts as new after "2.4" was marked.
    EXPECT_TRUE(policy.shouldPresentPopup("2.4.0", false));
    // With true as the second argument, a version already marked is presented again.
    EXPECT_TRUE(policy.shouldPresentPopup("2.4", true));
}
