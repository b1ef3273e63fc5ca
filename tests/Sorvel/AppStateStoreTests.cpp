// The state store over real files: loading with its fallbacks (and the bad file kept aside), the
// delayed and immediate saves counted with inotify, the file's modes, the server list with its
// password deletion, the second pane at launch, and saves that fail.
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelPlatform/Watch/Inotify.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::app;
namespace support = sorvel::testing;
using support::appStateFixture;
using support::LogRecorder;
using support::runEventsUntil;
using support::ScratchDir;

namespace {

// Counts the times a file name is put in place in a folder by rename, the last step of every save.
class ReplacementCounter {
public:
    ReplacementCounter(const std::string& folder, std::string name) : name_(std::move(name))
    {
        // The watch begins here, so replacements made earlier are not counted: a test creates the
        // counter before the save it wants to see. The events for files closed after writing
        // arrive too, but count() passes over them.
        EXPECT_GE(inotify_.addWatch(folder, IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    }
    // Takes the events that have arrived, without waiting for more, and adds them to a running
    // total. The result is therefore the number since construction, and a polling loop may call
    // this as often as it likes without counting a save twice.
    int count()
    {
        for (const auto& event : inotify_.wait(std::chrono::milliseconds(0))) {
            // The name must match as well: the renames of other files into the same folder, such
            // as a settings file beside the state, would otherwise count as saves.
            if ((event.mask & IN_MOVED_TO) && event.name == name_) {
                ++count_;
            }
        }
        return count_;
    }

private:
    platform::Inotify inotify_;
    std::string name_;
    int count_ = 0;
};

// Holds no secrets at all. It only notes the accounts it was asked to delete, in order and with
// repeats, so that a test can compare the whole list.
class RecordingKeychain : public Keychain {
public:
    std::optional<std::string> get(const std::string&) override { return std::nullopt; }
    void set(const std::string&, const std::string&) override {}
    void deleteItem(const std::string& account) noexcept override { deleted.push_back(account); }
    bool keepsSecretsAcrossRuns() override { return true; }
    std::vector<std::string> deleted;
};

// Each call makes a new id, and the store tells servers apart by id. To change a server a test
// copies the value made here; a second call with the same name and host would be another server.
ServerConfig makeServer(const char* name, const char* host, SSHAuthMethod auth, int port = 22)
{
    return {QUuid::createUuid(), name, host, port, "ann", std::move(auth), std::nullopt};
}

class AppStateStoreTest : public ::testing::Test {
protected:
    // The defaults are registered before a store is made, because the store consults these
    // settings while it loads.
    AppStateStoreTest() : settings(dir / "Sorvel.conf") { SettingsKey::registerDefaults(settings); }

    std::string statePath() const { return dir / "state.json"; }
    // The file is loaded in the store's constructor, so a test writes the file and sets the
    // settings before calling this. Two calls in one test give two stores over the same path, the
    // second reading what the first has saved.
    std::unique_ptr<AppStateStore> makeStore()
    {
        return std::make_unique<AppStateStore>(statePath(), settings);
    }

    // The order of these members matters: the folder is made first, as the settings file lies in
    // it, and is removed last, after the settings object is gone.
    ScratchDir dir;
    SettingsStore settings;
    LogRecorder log;
};

} // namespace

TEST_F(AppStateStoreTest, MissingFileGivesTheDefaultStateAndWritesNothing)
{
    auto store = makeStore();
    EXPECT_EQ(store->url(), statePath());
    EXPECT_EQ(store->state().favorites.size(), 5u);
    EXPECT_EQ(store->state().panes, AppState().panes);
    // Falling back to the defaults is not a change: no save may be scheduled, or a mere start
    // would create the file.
    EXPECT_FALSE(store->savePending());
    EXPECT_EQ(log.withMessage("No saved state, using defaults").size(), 1u);
    EXPECT_FALSE(support::exists(statePath()));
}

TEST_F(AppStateStoreTest, SavedFileIsRestored)
{
    support::writeFile(statePath(), appStateFixture("state-full.json"));
    auto store = makeStore();
    // The expected value comes from the same decoder, so this checks that the store takes over the
    // whole document unaltered, not that the decoder is right.
    EXPECT_EQ(store->state(), decodeStateDocument(appStateFixture("state-full.json")));
    auto restored = log.withMessage("State restored");
    ASSERT_EQ(restored.size(), 1u);
    // The whole map is compared, so an additional parameter fails the test just as a missing one
    // does.
    EXPECT_EQ(
        *restored[0].params,
        (LogParams{{"path", statePath()}, {"favorites", "3"}, {"servers", "3"}, {"secondPane", "true"}}));
    EXPECT_FALSE(store->savePending());
}

TEST_F(AppStateStoreTest, UnreadableFileIsKeptAsideAndTheDefaultsUsed)
{
    std::string missingKey = appStateFixture("state-minimal.json");
    // The 14 characters replaced are the 12 of the key and its two quotes. The text stays valid
    // JSON, so only the check for required keys can refuse it.
    missingKey.replace(missingKey.find("\"sidebarWidth\""), 14, "\"sidebarBreadth\"");
    struct Case {
        const char* what;
        std::string content;
    };
    // The cases fail at different depths: the first two while parsing, the middle two in
    // well-formed JSON with the wrong content, the last on its bytes. In the view mode case the
    // position is found in one copy of the fixture and used in another, which works as both hold
    // the same text.
    const Case cases[] = {
        {"invalid JSON", "{\"panes\": ["},
        {"empty file", ""},
        {"missing required key", missingKey},
        {"unknown view mode",
         appStateFixture("state-full.json")
             .replace(appStateFixture("state-full.json").find("\"thumbnails\""), 12, "\"columns\"")},
        {"not UTF-8", "{\"windowFrame\": \"\xFF\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder and its own recorder, so that the counts of one below hold
        // for this case alone.
        ScratchDir folder;
        std::string path = folder / "state.json";
        support::writeFile(path, c.content);
        LogRecorder events;
        AppStateStore store(path, settings);
        EXPECT_EQ(store.state().panes, AppState().panes);
        EXPECT_EQ(store.state().favorites.size(), 5u);
        auto unreadable = events.withMessage("State file unreadable, using defaults");
        ASSERT_EQ(unreadable.size(), 1u);
        EXPECT_EQ(unreadable[0].level, "error");
        EXPECT_EQ(unreadable[0].params->at("path"), path);
        EXPECT_TRUE(unreadable[0].error.has_value());
        auto kept = events.withMessage("Unreadable state file kept");
        ASSERT_EQ(kept.size(), 1u);
        std::string keptAs = kept[0].params->at("keptAs");
        // The kept file has the full original path as its beginning, so it lies in the same
        // folder. The part between the prefix and the final Z is left unchecked.
        EXPECT_TRUE(keptAs.starts_with(path + ".bad-")) << keptAs;
        EXPECT_TRUE(keptAs.ends_with("Z")) << keptAs;
        EXPECT_EQ(support::readFile(keptAs), c.content);
        // The file is moved, not copied. Were it still in place, the next save would be replacing
        // the user's only copy.
        EXPECT_FALSE(support::exists(path));

        // A save after the fallback must work as usual: it creates the state file anew and leaves
        // the kept one byte for byte as it was.
        store.saveNow();
        EXPECT_EQ(decodeStateDocument(support::readFile(path)), store.state());
        EXPECT_EQ(support::readFile(keptAs), c.content);
    }
}

TEST_F(AppStateStoreTest, FileThatCannotBeReadIsKeptAsideToo)
{
    // A folder in the file's place opens but does not read (EISDIR).
    ASSERT_EQ(::mkdir(statePath().c_str(), 0700), 0);
    // With a file inside, the folder cannot pass as an empty one, and finding that file again
    // under the new name shows that the folder was moved whole.
    support::writeFile(statePath() + "/inside", "x");
    auto store = makeStore();
    // This failure is logged with the message for a missing state, unlike the cases of the test
    // above, and yet the thing in the way is moved aside.
    EXPECT_EQ(log.withMessage("No saved state, using defaults").size(), 1u);
    auto kept = log.withMessage("Unreadable state file kept");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(support::readFile(kept[0].params->at("keptAs") + "/inside"), "x");
    // This only succeeds because the folder has left the path: a file cannot be renamed over a
    // folder.
    store->saveNow();
    EXPECT_NO_THROW(decodeStateDocument(support::readFile(statePath())));
}

TEST_F(AppStateStoreTest, BurstOfChangesIsWrittenOnce)
{
    auto store = makeStore();
    int notified = 0;
    QObject::connect(store.get(), &AppStateStore::stateChanged, [&] { ++notified; });
    ReplacementCounter writes(dir.path(), "state.json");
    // Spread over longer than the save delay, so a save that the next change did not postpone shows.
    for (int i = 1; i <= 20; ++i) {
        // Twenty changes with 25 ms after each take at least half a second. Events are processed
        // on both sides of the pause, so a timer that has run out gets its chance to fire before
        // the next change.
        store->update([i](AppState& s) { s.sidebarWidth = 200 + i; });
        QCoreApplication::processEvents();
        ::usleep(25000);
        QCoreApplication::processEvents();
    }
    // Only the writing is put together; the signal still comes once for each change.
    EXPECT_EQ(notified, 20);
    EXPECT_TRUE(store->savePending());
    EXPECT_EQ(writes.count(), 0);
    // Both parts are needed: the file is replaced first, and only when nothing is pending any more
    // is it certain that no second save follows.
    ASSERT_TRUE(runEventsUntil([&] { return writes.count() > 0 && !store->savePending(); }));
    EXPECT_EQ(writes.count(), 1);
    // The single write holds the last change: 200 + 20 = 220.
    EXPECT_EQ(decodeStateDocument(support::readFile(statePath())).sidebarWidth, 220);
    auto saved = log.withMessage("State saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].params->at("bytes"), std::to_string(support::readFile(statePath()).size()));
}

TEST_F(AppStateStoreTest, SaveNowLeavesThePendingSaveToWriteAgain)
{
    auto store = makeStore();
    ReplacementCounter writes(dir.path(), "state.json");
    store->update([](AppState& s) { s.sidebarCollapsed = true; });
    store->saveNow();
    // The immediate save is complete when saveNow() returns, as no event has been processed since
    // the change.
    EXPECT_EQ(writes.count(), 1);
    // saveNow() does not call off the delayed save that update() scheduled, so the same state is
    // written a second time: the count goes from 1 to 2.
    EXPECT_TRUE(store->savePending());
    ASSERT_TRUE(runEventsUntil([&] { return !store->savePending(); }));
    ASSERT_TRUE(runEventsUntil([&] { return writes.count() == 2; }));
    EXPECT_TRUE(decodeStateDocument(support::readFile(statePath())).sidebarCollapsed);
}

// The file is synced to the disk at each save, which a busy disk can hold for a second: the delayed
// save waits off the UI thread. Here the volume's FUSE daemon is stopped, so that the write waits in
// the kernel until it is continued, and the event loop goes on meanwhile. The changes made while the
// write waits are written after it, the newest last.
TEST_F(AppStateStoreTest, ADelayedSaveThatTheDiskHoldsLeavesTheEventLoopRunning)
{
    support::FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    const std::string path = volume / "Sorvel/state.json";
    auto store = std::make_unique<AppStateStore>(path, settings);
    // The first save runs while the volume still answers. It creates the folder and the file, so
    // that later only the delayed save meets the stopped daemon.
    store->saveNow();
    // The list is taken before anything is stopped and does not change afterwards, so this thread
    // and the releasing thread may both read it without a lock.
    const auto daemons = volume.daemons();
    ASSERT_FALSE(daemons.empty());

    // The daemon is continued once the event loop has answered, or after a minute: a save on the UI
    // thread holds the loop until then.
    struct Release {
        std::mutex lock;
        // The thread waits on the flag, not on the wake-up alone: an answer given before the wait
        // begins is seen at once and cannot be lost.
        std::condition_variable wake;
        bool answered = false;
        bool timedOut = false;
        std::thread thread;
        // May run twice, once from the test and again from the destructor. The second time the
        // thread is no longer joinable and nothing happens.
        void answer()
        {
            {
                // The lock is let go before the join. The waiting thread must take it again to
                // leave its wait, so joining while holding it would hang both.
                std::lock_guard guard(lock);
                answered = true;
            }
            wake.notify_all();
            if (thread.joinable()) {
                thread.join();
            }
        }
        // An ASSERT that fails returns from the test early. This object was declared after the
        // volume and the store, so it is destroyed before them: the daemon runs again and the
        // thread is joined before either is torn down. A std::thread destroyed while joinable
        // would end the whole program.
        ~Release() { answer(); }
    } release;
    for (pid_t pid : daemons) {
        ::kill(pid, SIGSTOP);
    }
    release.thread = std::thread([&] {
        std::unique_lock guard(release.lock);
        // wait_for gives the value of the predicate, so timedOut becomes true only when the minute
        // passed without an answer. The test reads it after answer() has joined this thread, when
        // it can no longer change.
        release.timedOut = !release.wake.wait_for(guard, std::chrono::minutes(1), [&] { return release.answered; });
        for (pid_t pid : daemons) {
            ::kill(pid, SIGCONT);
        }
    });

    store->update([](AppState& s) { s.sidebarWidth = 301; });
    ASSERT_TRUE(runEventsUntil([&] { return store->saveRunning(); })) << "the delayed save did not start";
    bool handled = false;
    // A timer of zero fires only from the event loop, so its handler proves that the loop is
    // turning while the write is held.
    QTimer::singleShot(0, [&] { handled = true; });
    ASSERT_TRUE(runEventsUntil([&] { return handled; })) << "an event posted while the save waited was not handled";
    // The daemon is stopped: the save cannot have ended.
    EXPECT_TRUE(store->saveRunning());
    // The write under way was started for 301. These two changes come too late for it and must
    // lead to another save, which holds 303.
    store->update([](AppState& s) { s.sidebarWidth = 302; });
    store->update([](AppState& s) { s.sidebarWidth = 303; });
    release.answer();
    EXPECT_FALSE(release.timedOut) << "the event loop did not answer while the save waited for the disk";

    // This wait gets a minute instead of the usual 20 seconds, as it covers the held write as well
    // as the save that follows it.
    ASSERT_TRUE(runEventsUntil([&] { return !store->savePending(); }, 60000)) << "the saves did not end";
    EXPECT_EQ(decodeStateDocument(support::readFile(path)).sidebarWidth, 303);
    EXPECT_TRUE(log.withMessage("State save failed").empty());
}

TEST_F(AppStateStoreTest, FileIsPrivateAndItsNewFolderToo)
{
    // Neither of the two folders exists yet, so the store has to create the whole path.
    std::string nested = dir / "new/Sorvel";
    AppStateStore store(nested + "/state.json", settings);
    store.saveNow();
    struct stat st {};
    ASSERT_EQ(::stat((nested + "/state.json").c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so a stray one of those would also
    // fail the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A folder that exists keeps its mode; an older, wider file is replaced by a private one.
    std::string open = dir / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    // mkdir applies the umask to the mode it is given: with 077, 0755 would become 0700. chmod
    // sets the mode exactly, so that the check below tests the store and not the umask.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    support::writeFile(open + "/state.json", appStateFixture("state-minimal.json"), 0644);
    AppStateStore wide(open + "/state.json", settings);
    wide.saveNow();
    ASSERT_EQ(::stat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((open + "/state.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing but the state file is left in the folder.
    EXPECT_EQ(support::runTool({"ls", "-A", open}).output, "state.json\n");
}

TEST_F(AppStateStoreTest, SharedStoreLivesInTheSupportFolderFromTheEnvironment)
{
    std::string support = dir / "Support Folder/Sorvel";
    ::setenv("SORVEL_APP_SUPPORT", support.c_str(), 1);
    // The first call must come while the variable is set. The later call gives the same object
    // although the variable is gone by then.
    auto& shared = AppStateStore::shared();
    ::unsetenv("SORVEL_APP_SUPPORT");
    EXPECT_EQ(shared.url(), support + "/state.json");
    EXPECT_EQ(&shared, &AppStateStore::shared());
    struct stat st {};
    // The folder is there before any save, so making the shared store is what creates it.
    ASSERT_EQ(::stat(support.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    shared.saveNow();
    EXPECT_NO_THROW(decodeStateDocument(support::readFile(support + "/state.json")));
}

TEST_F(AppStateStoreTest, ServersAreReplacedInPlaceOrAppended)
{
    auto store = makeStore();
    auto first = makeServer("One", "one.example", SSHAuthMethod::password());
    auto second = makeServer("Two", "two.example", SSHAuthMethod::agent());
    auto third = makeServer("Three", "three.example", SSHAuthMethod::publicKey("~/.ssh/id_ed25519"), 2222);
    for (const auto& server : {first, second, third}) {
        store->upsertServer(server);
    }
    // The copy keeps the id of the second server, and by that id upsertServer() finds the entry to
    // replace. Host and authentication may differ freely.
    auto changed = second;
    changed.host = "two.example.org";
    changed.auth = SSHAuthMethod::publicKey("/keys/two");
    store->upsertServer(changed);
    auto fourth = makeServer("Four", "four.example", SSHAuthMethod::password());
    store->upsertServer(fourth);

    // The changed server stays at the second place, and the one with an unknown id goes to the
    // end.
    EXPECT_EQ(store->state().servers, (std::vector<ServerConfig>{first, changed, third, fourth}));
    EXPECT_EQ(store->server(changed.id), changed);
    EXPECT_EQ(store->server(QUuid::createUuid()), std::nullopt);
    EXPECT_TRUE(store->savePending());
    auto remembered = log.withMessage("Server remembered");
    // Three servers, one change and one addition make five calls, and each is logged, whether it
    // replaced or appended.
    ASSERT_EQ(remembered.size(), 5u);
    EXPECT_EQ(remembered[2].category, "sidebar");
    // The port is named only when it is not 22: this server shows 2222, the next one none.
    EXPECT_EQ(*remembered[2].params, (LogParams{{"server", "ann@three.example:2222"}, {"auth", "key"}}));
    EXPECT_EQ(*remembered[3].params, (LogParams{{"server", "ann@two.example.org"}, {"auth", "key"}}));
    EXPECT_EQ(remembered[1].params->at("auth"), "agent");
    EXPECT_EQ(remembered[0].params->at("auth"), "password");
}

TEST_F(AppStateStoreTest, ForgettingAServerDeletesItsPasswordEvenWhenNoneMatched)
{
    auto store = makeStore();
    auto keychain = std::make_shared<RecordingKeychain>();
    store->setPasswordEraser(Keychain::passwordEraser(keychain));
    auto kept = makeServer("Kept", "kept.example", SSHAuthMethod::agent());
    auto twice = makeServer("Twice", "twice.example", SSHAuthMethod::password());
    // The same server is listed twice on purpose, so that the removal has to take out both entries
    // and not just the first.
    store->update([&](AppState& s) { s.servers = {twice, kept, twice}; });
    // The counter starts before any event is processed, so the delayed save of the update above is
    // its first count. Waiting for that save to end makes sure that the pending save seen later
    // comes from the removals.
    ReplacementCounter writes(dir.path(), "state.json");
    ASSERT_TRUE(runEventsUntil([&] { return !store->savePending(); }));

    store->removeServer(twice.id);
    EXPECT_EQ(store->state().servers, std::vector<ServerConfig>{kept});
    // The id is written in lower case here and expected in upper case below, which checks the form
    // used for both the keychain account and the log.
    QUuid unknown = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    store->removeServer(unknown);
    EXPECT_EQ(store->state().servers, std::vector<ServerConfig>{kept});
    EXPECT_TRUE(store->savePending());
    // One deletion per call, not per entry: the server listed twice appears once, and the id that
    // matched nothing appears too.
    EXPECT_EQ(keychain->deleted, (std::vector<std::string>{"password:" + uuidText(twice.id),
                                                           "password:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"}));
    auto forgotten = log.withMessage("Server forgotten");
    ASSERT_EQ(forgotten.size(), 2u);
    EXPECT_EQ(*forgotten[1].params, (LogParams{{"id", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"}}));
    // The count of two is the first update's save and one more that covers both removals.
    ASSERT_TRUE(runEventsUntil([&] { return writes.count() == 2 && !store->savePending(); }));
    EXPECT_EQ(decodeStateDocument(support::readFile(statePath())).servers, std::vector<ServerConfig>{kept});

    // Without a keychain the server is still forgotten, and the missing deletion is logged.
    AppStateStore bare(dir / "other.json", settings);
    bare.upsertServer(kept);
    bare.removeServer(kept.id);
    EXPECT_TRUE(bare.state().servers.empty());
    EXPECT_EQ(log.withMessage("No keychain to delete the server password from").size(), 1u);
}

TEST_F(AppStateStoreTest, SecondPaneAtLaunchShowsTheSecondPaneAndSaves)
{
    support::writeFile(statePath(), appStateFixture("state-minimal.json"));
    // Set before the store is made, since the setting is applied during loading. The fixture file
    // is written before the counter starts and so is not counted.
    settings.set(SettingsKey::secondPaneAtLaunch, true);
    ReplacementCounter writes(dir.path(), "state.json");
    auto store = makeStore();
    EXPECT_TRUE(store->state().secondPaneVisible);
    // Showing the pane changes the loaded state, so a save is scheduled although the test has not
    // called update().
    EXPECT_TRUE(store->savePending());
    ASSERT_TRUE(runEventsUntil([&] { return writes.count() == 1 && !store->savePending(); }));
    EXPECT_TRUE(decodeStateDocument(support::readFile(statePath())).secondPaneVisible);

    // Off again: the stored flag is what the next start shows.
    settings.set(SettingsKey::secondPaneAtLaunch, false);
    // This store sees only the file. With the setting off again, the visible pane can come from
    // nowhere but the saved flag, and an unchanged state needs no save.
    auto next = makeStore();
    EXPECT_TRUE(next->state().secondPaneVisible);
    EXPECT_FALSE(next->savePending());
}

TEST_F(AppStateStoreTest, StateThatCannotBeEncodedLeavesTheFileAsItWas)
{
    support::writeFile(statePath(), appStateFixture("state-minimal.json"));
    auto store = makeStore();
    // JSON has no way to write NaN, which makes this state impossible to encode.
    store->update([](AppState& s) { s.paneSplitFraction = std::nan(""); });
    store->saveNow();
    // Encoding fails before the file is touched, so the earlier content survives.
    EXPECT_EQ(support::readFile(statePath()), appStateFixture("state-minimal.json"));
    auto failed = log.withMessage("State save failed");
    // Just one failure: the delayed save of the same change has not run, because this test never
    // processes events.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].params->at("path"), statePath());
    // The state in memory keeps the value. NaN is not equal to itself, so isnan() has to be asked.
    EXPECT_TRUE(std::isnan(store->state().paneSplitFraction));
}

// A save into a folder the user may not write fails, is logged, and changes neither the file nor the
// state in memory. Root writes anywhere, so as root this part runs as nobody, in a child process of
// this test binary.
TEST(AppStateStoreAsUser, SaveIntoAFolderThatCannotBeWrittenFails)
{
    const char* given = std::getenv("SORVEL_APP_TEST_AS_USER");
    // The variable tells the two processes apart. Root without it is the parent and only starts
    // the child; the child has it set to the path of the fixture's copy; an ordinary user has
    // neither and runs the test directly.
    if (::geteuid() == 0 && given == nullptr) {
        // The child cannot read the fixtures in a checkout only its owner may enter: it gets a copy.
        ScratchDir shared;
        ::chmod(shared.path().c_str(), 0755);
        support::writeFile(shared / "state.json", appStateFixture("state-minimal.json"), 0644);
        support::ReachableProgram self;
        // The extra groups are dropped as well, since a group kept from root could still open
        // doors to the child.
        auto result = support::runTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self.path(),
                                        "--gtest_filter=AppStateStoreAsUser.*"},
                                       {{"SORVEL_APP_TEST_AS_USER", shared / "state.json"}, {"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(result.status, 0) << result.output;
        // The exit status alone is not enough: a filter that matches no test also ends with 0, so
        // the output must report one test passed.
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
        return;
    }
    // Should the child still be root, no folder mode would stop the save, so the test ends here.
    ASSERT_NE(::geteuid(), 0u);
    const std::string fixture = given != nullptr ? support::readFile(given) : appStateFixture("state-minimal.json");
    ASSERT_FALSE(fixture.empty());
    ScratchDir dir;
    SettingsStore settings(dir / "Sorvel.conf");
    std::string folder = dir / "locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::string path = folder + "/state.json";
    support::writeFile(path, fixture);
    // The file is written before the folder is locked. With 0500 the owner may still enter and
    // read, but can neither create a file in it nor rename one into place, which is what a save
    // does.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    LogRecorder log;
    {
        AppStateStore store(path, settings);
        store.update([](AppState& s) { s.sidebarWidth = 321; });
        store.saveNow();
        // A failed delayed save must clear the pending state too, or this wait would run into its
        // limit.
        ASSERT_TRUE(runEventsUntil([&] { return !store.savePending(); }));
        EXPECT_EQ(store.state().sidebarWidth, 321);
    }
    // Two failures from one change: the immediate save and the delayed one. They are counted after
    // the store is gone.
    EXPECT_EQ(log.withMessage("State save failed").size(), 2u);
    EXPECT_EQ(support::readFile(path), fixture);
    ::chmod(folder.c_str(), 0700);
}
