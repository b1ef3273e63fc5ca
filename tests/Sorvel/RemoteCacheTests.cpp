// The remote file cache against OpenSSH's sftp-server (over pipes, behind the reply rewriter, and over a
// loopback sshd): copies byte for byte what `sftp get` fetches, folders and modes, when a copy is reused,
// names a listing may hold, shared and superseded downloads, trimming by last use, and edited copies
// offered for upload.
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/RemoteCache/RemoteCache.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/Support/ChildSFTPServer.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackSSHD.h"

namespace sorvel::testing {
namespace {

using app::RemoteCache;

// The provider, the lookup and the hand-made items must agree on this id: the lookup yields no
// service for another one.
const QUuid serverID = QUuid::fromString(QStringLiteral("{3a7f0c2e-51b4-4d6a-9e8f-0123456789ab}"));

// A script that fails is recorded with its output, but the test goes on. The output keeps its
// final newline, which callers have to cut off or expect.
std::string shell(const std::string& script)
{
    auto result = runTool({"sh", "-c", script});
    EXPECT_EQ(result.status, 0) << script << "\n" << result.output;
    return result.output;
}

std::string sha256(const std::string& path)
{
    // Read from standard input, so the sum is printed without the file's name and the sums of two
    // files can be compared as text.
    return shell("sha256sum < '" + path + "'");
}

int modeOf(const std::string& path)
{
    // lstat does not follow a symbolic link. The mask drops the file type and keeps the permission
    // bits, and a missing path gives -1, which equals no mode.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// What the callback of one fetch reported. The callback and the test share it, so an answer that
// comes after the test stopped waiting still has a live object to write to.
struct Fetched {
    bool done = false;
    std::vector<std::string> paths;
    std::exception_ptr error;

    // The type of a stored exception shows only when it is thrown again. Classes derived from E
    // match as well; no error and an error of another type both give false.
    template <typename E> bool failedWith() const
    {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// A server reached by SFTP, its transfer service and provider, and a cache of the test's own.
class RemoteCacheTest : public OperationsTest {
protected:
    ~RemoteCacheTest() override
    {
        // The cache goes first, while the service and client its downloads use still exist, and
        // only then is the client shut down. The client is null if the test never connected.
        cache.reset();
        if (client) {
            client->shutdown();
        }
    }

    void connect(std::shared_ptr<SSHDataChannel> channel)
    {
        client = std::make_shared<sftp::SFTPClient>(std::move(channel), 16);
        service = std::make_shared<sftp::SFTPTransferService>(client, nullptr, TransferSettings{});
        provider = std::make_shared<sftp::SFTPFileProvider>(serverID, client);
        // Reads the flag at each call, so a test makes the server look disconnected by setting
        // connected to false, with the channel itself still open.
        auto lookup = [this](const QUuid& id) -> std::shared_ptr<RemoteTransferring> {
            return connected && id == serverID ? service : nullptr;
        };
        cache = std::make_unique<RemoteCache>(root, lookup, &center);
        // The upload of an edited copy runs on this engine, so it needs both sides: the SFTP
        // provider for remote locations and the local one for the rest. The empty deleter is there
        // because the local provider is a shared object that the pointer must not delete.
        app::operationServices().engine = std::make_shared<const core::FileOperationEngine>(
            [this](const FileLocation& l) -> std::shared_ptr<FileProvider> {
                if (l.isRemote()) {
                    return provider;
                }
                return std::shared_ptr<FileProvider>(&core::LocalFileProvider::shared(), [](FileProvider*) {});
            },
            lookup);
    }
    void overPipes(std::vector<std::string> wrapper = {})
    {
        ChildSFTPServer::Options options;
        options.wrapper = std::move(wrapper);
        server = std::make_unique<ChildSFTPServer>(options);
        connect(server->channel());
    }

    FileLocation remoteAt(const std::string& name) const { return FileLocation::remote(serverID, remote + "/" + name); }
    // Asks the server anew, so the item carries the size and time the file has at that moment.
    FileItem listed(const std::string& name) { return provider->stat(remoteAt(name)); }
    // Gives the path whether or not the folder exists, so tests can also check that an entry was
    // not made.
    std::string entryOf(const std::string& name) const { return cache->entryFolder(serverID, remote + "/" + name); }

    // Returns without waiting for the callback, which lets a test put several requests under way
    // together. fetched() is the form that waits.
    std::shared_ptr<Fetched> fetch(const std::vector<FileItem>& items,
                                   RemoteCache::Purpose purpose = RemoteCache::Purpose::open)
    {
        auto fetched = std::make_shared<Fetched>();
        cache->fetch(items, purpose, [fetched](std::vector<std::string> paths, std::exception_ptr error) {
            fetched->done = true;
            fetched->paths = std::move(paths);
            fetched->error = error;
        });
        return fetched;
    }
    std::shared_ptr<Fetched> fetched(const std::vector<FileItem>& items,
                                     RemoteCache::Purpose purpose = RemoteCache::Purpose::open)
    {
        auto result = fetch(items, purpose);
        // If the wait runs out, the result comes back with no error and no paths. The expectation
        // here is then what marks the test as failed.
        EXPECT_TRUE(runEventsUntil([&] { return result->done; }));
        return result;
    }
    std::size_t downloads()
    {
        // Counts the downloads begun since the fixture was made, so tests that fetch more than
        // once compare the count before and after. A reused copy or a shared download adds
        // nothing.
        auto events = log.withAction("remoteCacheFetch");
        return std::count_if(events.begin(), events.end(), [](const LogEvent& e) { return e.outcome == "started"; });
    }

    // Declared before remote and root, whose initial values are built from it; members are
    // initialised in the order they are declared.
    ScratchDir dir;
    std::string remote = [this] {
        ::mkdir((dir / "remote").c_str(), 0755);
        return dir / "remote";
    }();
    // Only named here, not created: the test of refused names relies on it being absent until the
    // cache writes something.
    std::string root = dir / "cache/Sorvel/remote";
    bool connected = true;
    LogRecorder log;
    app::ErrorCenter center;
    std::unique_ptr<ChildSFTPServer> server;
    std::shared_ptr<sftp::SFTPClient> client;
    std::shared_ptr<sftp::SFTPTransferService> service;
    std::shared_ptr<sftp::SFTPFileProvider> provider;
    std::unique_ptr<RemoteCache> cache;
};

TEST_F(RemoteCacheTest, ACopyIsWhatSftpGetFetchesInFoldersOnlyItsOwnerReads)
{
    // A real sshd, so that the sftp program can fetch the same file the cache does.
    LoopbackSSHD sshd;
    sshd.authorizeKey(ssh::test::loginKey()->openSSHLine());
    ssh::test::PrivateKnownHosts knownHosts;
    auto ssh = ssh::SSHClient::connect(ssh::test::loopbackOptions(sshd.port(), knownHosts.store()),
                                       std::make_shared<ssh::test::RecordingVerifier>(true), nullptr,
                                       ssh::test::testLogin());
    connect(ssh->openSubsystem("sftp", 20));
    // The space in the name tests the quoting of paths. Mode 0644 makes sure that the 0600
    // expected of the copy is the cache's doing and not taken over from the source.
    shell("head -c 700000 /dev/urandom > '" + remote + "/report v2.bin' && chmod 0644 '" + remote + "/report v2.bin'");

    auto result = fetched({listed("report v2.bin")});
    ASSERT_FALSE(result->error);
    ASSERT_EQ(result->paths.size(), 1u);
    const auto& copy = result->paths[0];
    // The folder of a path is its SHA-256, the same in every run and for every instance.
    const auto hash = shell("printf %s '" + remote + "/report v2.bin' | sha256sum | cut -d' ' -f1");
    // The hash printed by the shell ends in a newline; the first 64 characters are the hexadecimal
    // digits of the SHA-256.
    const auto entry = root + "/" + uuidText(serverID) + "/" + hash.substr(0, 64);
    EXPECT_EQ(copy, entry + "/report v2.bin");
    // An instance with neither lookup nor error centre suffices, as the folder depends on the
    // root, the server's id and the path alone.
    EXPECT_EQ(RemoteCache(root, nullptr, nullptr).entryFolder(serverID, remote + "/report v2.bin"), entry);

    // With -p, sftp keeps the modification time, which is what makes the comparison of the two
    // files' times below possible.
    writeFile(dir / "batch", "get -p \"" + remote + "/report v2.bin\" \"" + dir / "theirs" + "\"\n");
    // The options keep the run independent of the user's own SSH configuration, keys and known
    // hosts, and the batch file makes it run without prompts.
    auto sftp = runTool({"sftp", "-F", "/dev/null", "-P", std::to_string(sshd.port()), "-i", sshd.clientKeyPath(), "-o",
                         "IdentitiesOnly=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                         "-b", dir / "batch", LoopbackSSHD::user() + "@127.0.0.1"});
    ASSERT_EQ(sftp.status, 0) << sftp.output;
    EXPECT_EQ(runTool({"cmp", copy, dir / "theirs"}).status, 0);
    EXPECT_EQ(shell("stat -c %Y '" + copy + "'"), shell("stat -c %Y '" + dir / "theirs" + "'"));

    for (const auto& folder : {root, root + "/" + uuidText(serverID), entry}) {
        EXPECT_EQ(modeOf(folder), 0700) << folder;
    }
    EXPECT_EQ(modeOf(copy), 0600);
    // The record of an entry lies beside its folder, not in it.
    EXPECT_EQ(modeOf(entry + ".json"), 0600);
    EXPECT_EQ(shell("find '" + root + "' -name '.part-*'"), "") << "no staging folder stays";
    // Done here because ssh is a local of this test: the fixture's destructor would shut the
    // client down only after ssh has gone. The client is therefore shut down twice.
    client->shutdown();
    ssh->disconnect();
}

TEST_F(RemoteCacheTest, ACopyIsReusedOnlyWhileItsTimeAndSizeAgreeWithTheListing)
{
    overPipes();
    // A date in whole seconds, so the shifts below are exact distances from it.
    shell("printf 'first version' > '" + remote + "/notes.txt' && touch -d '2024-03-04 05:06:07' '" + remote +
          "/notes.txt'");
    ASSERT_FALSE(fetched({listed("notes.txt")})->error);
    ASSERT_EQ(downloads(), 1u);

    using std::chrono::milliseconds;
    // Each case gives a shift of the time, a growth of the size and whether the copy is reused.
    // Half a second either way still agrees and a full second does not; for the size, 13 bytes
    // listed as 14 is already a difference.
    const std::vector<std::tuple<std::string, milliseconds, std::int64_t, bool>> cases{
        {"half a second later", milliseconds(500), 0, true},
        {"half a second earlier", milliseconds(-500), 0, true},
        {"a second later", milliseconds(1000), 0, false},
        {"a second earlier", milliseconds(-1000), 0, false},
        {"another size", milliseconds(0), 1, false},
    };
    for (const auto& [what, shift, grow, reused] : cases) {
        // Only the listed item is altered, not the server's file. A new download therefore brings
        // the same text, and just the count of downloads tells it from reuse.
        auto item = listed("notes.txt");
        *item.modified += shift;
        *item.size += grow;
        const auto before = downloads();
        auto result = fetched({item});
        ASSERT_FALSE(result->error) << what;
        EXPECT_EQ(downloads() - before, reused ? 0u : 1u) << what;
        EXPECT_EQ(readFile(result->paths.at(0)), "first version") << what;
    }
    auto undated = listed("notes.txt");
    undated.modified.reset();
    const auto before = downloads();
    ASSERT_FALSE(fetched({undated})->error);
    EXPECT_EQ(downloads() - before, 1u) << "an item without a date is always fetched";
}

// The rewriter lists "one" to "four" under names a server might send; what the provider lists at all
// must still be refused by the cache, before any folder is made.
TEST_F(RemoteCacheTest, NamesNoLocalFileMayTakeAreRefusedAndNothingIsWritten)
{
    // One byte more than the 255 a Linux file name may have.
    const std::string longName(256, 'n');
    overPipes({"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_reply_rewriter.py", "--rename", "one", "..",
               "--rename", "two", "a/b", "--rename", "three", "", "--rename", "four", longName, "--"});
    shell("cd '" + remote + "' && for n in one two three four fine; do printf x > $n; done");
    auto items = provider->list(FileLocation::remote(serverID, remote), true);
    std::set<std::string> names;
    std::optional<FileItem> longOne;
    for (const auto& item : items) {
        names.insert(item.name);
        if (item.name == longName) {
            longOne = item;
        }
    }
    // The provider itself drops "..", "a/b" and the empty name. The long one gets through, so it
    // reaches the cache as a really listed item.
    EXPECT_EQ(names, (std::set<std::string>{"fine", longName}));

    // Builds the items the provider would not list, to put them to the cache directly.
    auto hostile = [](std::string name, std::string path) {
        FileItem::Init init;
        init.location = FileLocation::remote(serverID, std::move(path));
        init.name = std::move(name);
        init.size = 1;
        return FileItem(std::move(init));
    };
    // The name with a NUL is built with its length, 3, since a plain literal would end at "a". The
    // last case has a name that is fine in itself, but its path ends in "one".
    std::vector<std::pair<std::string, FileItem>> cases{
        {"listed longer than 255 bytes", *longOne},
        {"empty", hostile("", remote + "/")},
        {"a dot", hostile(".", remote + "/.")},
        {"two dots", hostile("..", remote + "/..")},
        {"a slash", hostile("a/b", remote + "/a/b")},
        {"a NUL", hostile(std::string("a\0b", 3), remote + "/" + std::string("a\0b", 3))},
        {"a name that is not its path's", hostile("fine", remote + "/one")},
    };
    for (const auto& [what, item] : cases) {
        // The good item comes first. That nothing is written even for it shows that the names of
        // the whole request are checked before the first download.
        auto result = fetched({listed("fine"), item});
        EXPECT_TRUE(result->failedWith<SorvelError>()) << what;
        EXPECT_TRUE(result->paths.empty()) << what;
    }
    // test exits with 1 for a path that does not exist and with a higher status for an error of
    // its own, so exactly 1 is expected.
    EXPECT_EQ(runTool({"test", "-e", root}).status, 1) << "nothing was written";
    EXPECT_EQ(downloads(), 0u);
}

TEST_F(RemoteCacheTest, ADisconnectedServerOrAFailedItemEndsTheRequestAndLaterItemsAreNotTouched)
{
    overPipes();
    shell("cd '" + remote + "' && printf a > a && printf b > b && printf c > c");
    auto a = listed("a");
    auto b = listed("b");
    auto c = listed("c");
    // Puts a copy of a into the cache, which the requests below could serve without a download.
    ASSERT_FALSE(fetched({a})->error);
    connected = false;
    auto offline = fetched({a});
    EXPECT_TRUE(offline->failedWith<core::OperationError>());
    EXPECT_TRUE(offline->paths.empty()) << "a cached copy is not served while its server is away";
    connected = true;

    ::unlink((remote + "/b").c_str());
    // b was listed while it still existed, so its fetch fails on the server. The request has a in
    // the cache, fails at b and never comes to c; its paths stay empty although a was at hand.
    auto failed = fetched({FileItem(a), b, c});
    EXPECT_TRUE(failed->error);
    EXPECT_TRUE(failed->paths.empty());
    // The failure of the request does not cost the copy that was already there.
    EXPECT_EQ(readFile(entryOf("a") + "/a"), "a");
    EXPECT_EQ(runTool({"test", "-e", entryOf("c")}).status, 1) << "the third item is not touched";
    EXPECT_EQ(shell("find '" + root + "' -name '.part-*'"), "");
}

TEST_F(RemoteCacheTest, OverlappingRequestsForOneItemShareOneDownload)
{
    overPipes();
    shell("head -c 4000000 /dev/urandom > '" + remote + "/big'");
    auto item = listed("big");
    // Both requests are made before the events run, so the second comes while the first is still
    // waiting. Their purposes differ, which must not keep them from sharing.
    auto first = fetch({item});
    auto second = fetch({item}, RemoteCache::Purpose::preview);
    ASSERT_TRUE(runEventsUntil([&] { return first->done && second->done; }));
    ASSERT_FALSE(first->error);
    ASSERT_FALSE(second->error);
    EXPECT_EQ(first->paths, second->paths);
    EXPECT_EQ(downloads(), 1u);
    EXPECT_EQ(sha256(first->paths.at(0)), sha256(remote + "/big"));
}

TEST_F(RemoteCacheTest, ASupersededPreviewStopsItsDownloadUnlessAnotherRequestStillWaitsForIt)
{
    overPipes();
    // Large, so that the download is still running when the next request comes, and sparse, so
    // that it takes next to no disk on the server's side.
    shell("cd '" + remote + "' && truncate -s 150000000 large && printf small > small");
    auto large = listed("large");
    auto small = listed("small");
    const auto serverFolder = root + "/" + uuidText(serverID);
    // Lists the files in staging folders that already hold bytes. The folder is handed over as $1
    // and needs no quoting, and errors are dropped because it may not exist yet.
    auto partial = [&] {
        return runTool({"sh", "-c", "find \"$1\" -path '*/.part-*/*' -size +0 2>/dev/null", "sh", serverFolder}).output;
    };

    auto superseded = fetch({large}, RemoteCache::Purpose::preview);
    // Waiting for the first bytes makes sure that a running download is stopped, not one that had
    // yet to begin.
    ASSERT_TRUE(runEventsUntil([&] { return !partial().empty(); })) << "the download began";
    auto newer = fetch({small}, RemoteCache::Purpose::preview);
    ASSERT_TRUE(runEventsUntil([&] { return superseded->done && newer->done; }));
    EXPECT_TRUE(superseded->failedWith<CancellationError>());
    EXPECT_FALSE(newer->error);
    // The request may be told of its cancellation before the download has wound down, so the end
    // of the download is waited for separately.
    ASSERT_TRUE(runEventsUntil([&] { return cache->downloadsRunning() == 0 && partial().empty(); }));
    // partial() sees only files with content; this also finds a staging folder left empty.
    ASSERT_TRUE(runEventsUntil([&] { return runTool({"sh", "-c", "find \"$1\" -name '.part-*' 2>/dev/null", "sh", serverFolder}).output.empty(); }))
        << "the partial file went with its folder";
    EXPECT_EQ(runTool({"test", "-e", entryOf("large") + "/large"}).status, 1);

    // An open of the same item waits on that download too: the preview's successor leaves it running.
    auto preview = fetch({large}, RemoteCache::Purpose::preview);
    // Now two requests wait on the download. The newer preview ends the first with a cancellation,
    // and the open still gets the full 150000000 bytes.
    auto open = fetch({large}, RemoteCache::Purpose::open);
    ASSERT_TRUE(runEventsUntil([&] { return !partial().empty(); }));
    auto next = fetch({small}, RemoteCache::Purpose::preview);
    ASSERT_TRUE(runEventsUntil([&] { return preview->done && open->done && next->done; }));
    EXPECT_TRUE(preview->failedWith<CancellationError>());
    ASSERT_FALSE(open->error);
    EXPECT_EQ(shell("stat -c %s '" + open->paths.at(0) + "'"), "150000000\n");
}

TEST_F(RemoteCacheTest, OverTheLimitTheLeastRecentlyUsedCopiesGoAndEditedOnesStay)
{
    overPipes();
    shell("cd '" + remote + "' && for n in a b c d e; do head -c 100000 /dev/urandom > $n; done");
    // With copies of 100000 bytes, two come to 200000 and stay within the limit, while a third
    // makes 300000 and goes over it.
    cache->setSizeLimit(250000);
    auto present = [&](const std::string& name) { return runTool({"test", "-e", entryOf(name)}).status == 0; };
    for (const auto* name : {"a", "b", "c"}) {
        ASSERT_FALSE(fetched({listed(name)}, RemoteCache::Purpose::preview)->error) << name;
        ASSERT_TRUE(present(name)) << "three copies fit under the limit";
    }
    // This use makes a more recent than b and c, so when d arrives those two are the ones to go.
    ASSERT_FALSE(fetched({listed("a")}, RemoteCache::Purpose::preview)->error) << "a is used again";
    ASSERT_FALSE(fetched({listed("d")}, RemoteCache::Purpose::preview)->error);
    // Waited for rather than checked at once, since the trimming may come after the callback of
    // the fetch.
    ASSERT_TRUE(runEventsUntil([&] { return !present("b") && !present("c"); }));
    EXPECT_TRUE(present("a"));
    EXPECT_TRUE(present("d"));

    // An edited copy is the user's work, the oldest or not.
    auto opened = fetched({listed("a")});
    // As long as the copy it replaces, 100000 bytes, so the size alone does not give the edit
    // away.
    writeFile(opened->paths.at(0) + ".tmp", std::string(100000, 'e'));
    ::rename((opened->paths.at(0) + ".tmp").c_str(), opened->paths.at(0).c_str());
    ASSERT_TRUE(runEventsUntil([&] { return cache->editedCopies().size() == 1; }));
    // The edited a, d and the new e come to 300000 bytes, over the limit again. d has to go, and a
    // must keep the edited text.
    ASSERT_FALSE(fetched({listed("e")}, RemoteCache::Purpose::preview)->error);
    ASSERT_TRUE(runEventsUntil([&] { return !present("d"); }));
    EXPECT_EQ(readFile(opened->paths.at(0)), std::string(100000, 'e'));
}

// An editor that saves as most do: the new text into a file beside the old one, renamed over it.
void saveByRename(const std::string& path, const std::string& text)
{
    // Run as a process of its own, as an editor would be. The rename puts a new file at the path,
    // so watching only the old file would miss the save. Path and text go in as arguments and need
    // no quoting.
    auto result = runTool({"python3", "-c",
                           "import os, sys\n"
                           "tmp = sys.argv[1] + '.swp'\n"
                           "with open(tmp, 'w') as f: f.write(sys.argv[2])\n"
                           "os.rename(tmp, sys.argv[1])\n",
                           path, text});
    ASSERT_EQ(result.status, 0) << result.output;
}

TEST_F(RemoteCacheTest, AnEditSavedByRenameIsOfferedForUploadAndKeptUntilUploadedOrDismissed)
{
    overPipes();
    writeFile(remote + "/draft.txt", "as on the server");
    auto item = listed("draft.txt");
    auto opened = fetched({item});
    ASSERT_FALSE(opened->error);
    const auto copy = opened->paths.at(0);

    saveByRename(copy, "edited here");
    // No fetch is made in between: the edit has to be noticed while the events run.
    ASSERT_TRUE(runEventsUntil([&] { return cache->editedCopies().size() == 1; }));
    EXPECT_EQ(cache->editedCopies().front().path, copy);
    // The edited copy remembers the server's item, which is where the upload goes.
    EXPECT_EQ(cache->editedCopies().front().item.location, item.location);
    ASSERT_EQ(center.banners().size(), 1u);
    // A copy of the banner, because its handler is called further down, when the centre's list may
    // have changed.
    const auto banner = center.banners().front();
    EXPECT_EQ(banner.title, QStringLiteral("“draft.txt” was changed"));
    ASSERT_EQ(banner.actions.size(), 2u);
    EXPECT_EQ(banner.actions[0].title, QStringLiteral("Upload"));
    EXPECT_EQ(banner.actions[1].title, QStringLiteral("Dismiss"));

    // Fetched again, the edited copy stays as it is: no download replaces the user's work.
    const auto before = downloads();
    // The item is the one listed at the start and the server's file is unchanged, so only the edit
    // can account for a difference.
    auto again = fetched({item});
    EXPECT_EQ(again->paths, std::vector<std::string>{copy});
    EXPECT_EQ(downloads(), before);
    EXPECT_EQ(readFile(copy), "edited here");

    // Upload: an ordinary copy onto the server's item, which asks about the item it would replace.
    questions.conflictAnswer = [](const std::vector<core::ConflictInfo>& asked) {
        app::OperationQuestions::Resolutions resolutions;
        for (const auto& conflict : asked) {
            resolutions.emplace(conflict.source.location, ConflictResolution::replace);
        }
        return std::optional(resolutions);
    };
    banner.actions[0].handler();
    // The handler only starts the upload. The list may still be empty at first, so that is tested
    // before the first record is read.
    ASSERT_TRUE(runEventsUntil([&] {
        const auto& records = app::OperationCenter::shared().records();
        return !records.empty() && records.front()->state() != app::OperationRecord::State::running;
    }));
    auto* record = app::OperationCenter::shared().records().front();
    ASSERT_EQ(questions.conflicts.size(), 1u) << "the server's copy is asked about";
    // The source must be the local copy and the existing item the server's; the other way round,
    // the upload would overwrite the edit.
    EXPECT_EQ(questions.conflicts[0].at(0).source.location, FileLocation::local(copy));
    EXPECT_EQ(questions.conflicts[0].at(0).existing.location, item.location);
    // Collects the failure and the issues, so that a wrong state is reported with its reasons. The
    // text must also be empty, as an operation that succeeded with issues is not enough.
    std::string problems = record->failure() ? record->failure()->issue.message : "";
    for (const auto& issue : record->issues()) {
        problems += issue.issue.message + "\n";
    }
    EXPECT_EQ(record->state(), app::OperationRecord::State::succeeded) << problems;
    EXPECT_TRUE(problems.empty()) << problems;
    EXPECT_EQ(sha256(remote + "/draft.txt"), sha256(copy));
    EXPECT_TRUE(cache->editedCopies().empty()) << "an uploaded edit is no longer offered";

    // Dismissed, the copy is an ordinary cached one again: the server's version replaces it.
    saveByRename(copy, "edited again");
    ASSERT_TRUE(runEventsUntil([&] { return cache->editedCopies().size() == 1; }));
    cache->dismissEdit(copy);
    EXPECT_TRUE(cache->editedCopies().empty());
    // The server holds "edited here" since the upload, so the copy must read that again and no
    // longer "edited again".
    auto fresh = fetched({listed("draft.txt")});
    ASSERT_FALSE(fresh->error);
    EXPECT_EQ(readFile(fresh->paths.at(0)), readFile(remote + "/draft.txt"));
}

// A copy changed while nothing watched it (a preview's, or one of an earlier run) is still the user's
// work: the next fetch finds it differs from what was fetched, keeps it and offers it.
TEST_F(RemoteCacheTest, AnEditMadeWhileNothingWatchedIsFoundByTheNextFetchAndKept)
{
    overPipes();
    writeFile(remote + "/plan.txt", "server text");
    // Fetched as a preview, so the copy is not watched and the save below goes unnoticed.
    auto first = fetched({listed("plan.txt")}, RemoteCache::Purpose::preview);
    ASSERT_FALSE(first->error);
    saveByRename(first->paths.at(0), "changed unwatched");
    // A new cache on the same root knows nothing from memory. What it can tell about the copy has
    // to come from what the first one left on disk.
    cache = std::make_unique<RemoteCache>(root,
                                          [this](const QUuid&) -> std::shared_ptr<RemoteTransferring> { return service; },
                                          &center);
    const auto before = downloads();
    // The item still agrees with what was fetched, so the difference has to be found in the copy
    // itself: "server text" was fetched and "changed unwatched" is there.
    auto again = fetched({listed("plan.txt")});
    ASSERT_FALSE(again->error);
    EXPECT_EQ(again->paths, first->paths);
    EXPECT_EQ(downloads(), before);
    EXPECT_EQ(readFile(again->paths.at(0)), "changed unwatched");
    // Found by the fetch, the edit is treated like a watched one: listed once and offered with one
    // banner.
    ASSERT_EQ(cache->editedCopies().size(), 1u);
    EXPECT_EQ(center.banners().size(), 1u);
}

} // namespace
} // namespace sorvel::testing
