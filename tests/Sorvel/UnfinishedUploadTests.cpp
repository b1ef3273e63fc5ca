// An upload of a new file onto the loopback sshd whose sessions are cut midway: the file is written at
// its own name, so what arrived stays there under it. The record names it with at least the bytes it
// got, the folder's listings offer it with what it holds so far (in this run and after a restart), an
// offer is checked again before it is acted on, and Retry of the record replaces it without a conflict
// question or a data loss warning, since nothing of the user's stood there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

#include <QPushButton>
#include <QToolButton>

#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Issues/SetAsideNotices.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Pane/PaneProblemView.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "Sorvel/Servers/ConnectionProviderRegistry.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Transfers/TransferCard.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainWindowController.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using State = OperationRecord::State;

namespace {

constexpr std::int64_t fileSize = 64 << 20;

// What the run after a restart is told by the one that left the file (tests of two processes).
constexpr const char* leaveIntoVariable = "SORVEL_TEST_LEAVE_INTO";
constexpr const char* serverVariable = "SORVEL_TEST_SERVER";
// The local file the run that leaves the file uploads, when it must outlast that run.
constexpr const char* sourceVariable = "SORVEL_TEST_SOURCE";

std::int64_t sizeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Everything in a folder, hidden names included, one name a line.
std::string namesIn(const std::string& folder)
{
    return runTool({"ls", "-A", folder}).output;
}

QUuid serverID()
{
    const char* given = std::getenv(serverVariable);
    return given ? QUuid::fromString(QString::fromLatin1(given)) : QUuid::createUuid();
}

class UnfinishedUpload : public OperationsTest {
protected:
    // With `serverCopies`, the server copies a file within itself ("copy-data") when asked to.
    explicit UnfinishedUpload(bool serverCopies = false)
        : sshd{{"Subsystem sftp python3 " + std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py --hold-writes " +
                (dir / "hold-writes") + " --hold " + (dir / "holds") +
                (serverCopies ? "" : " --drop-extension copy-data") + " -- /usr/lib/openssh/sftp-server"}}
    {
        trust();
        makeLocal();
        // The file goes by SFTP writes, the way that writes a new file at its own name.
        SettingsStore::standard().set(SettingsKey::sshTarMode, std::string("never"));
        AppStateStore::shared().upsertServer(server);
        ProviderResolution::install(std::make_shared<ConnectionProviderRegistry>(registry, manager));
        operationServices().markConnectionLost = [this](const QUuid& id) { manager.markLost(id); };
    }
    ~UnfinishedUpload() override
    {
        sshd.thawSessions();
        window.reset();
        manager.disconnectAll();
        ProviderResolution::install(previousRegistry_);
        SettingsStore::standard().remove(SettingsKey::sshTarMode);
        AppStateStore::shared().update([](AppState& state) { state.servers.clear(); });
        for (const auto& banner : ErrorCenter::shared().banners()) {
            ErrorCenter::shared().dismiss(banner.id);
        }
        if (supportBefore_) {
            ::setenv("SORVEL_APP_SUPPORT", supportBefore_->c_str(), 1);
        }
    }

    // The program's own known_hosts, wherever it is now, trusts the server.
    void trust() const
    {
        ssh::KnownHostsStore store(std::nullopt, ssh::KnownHostsStore::defaultAppFile());
        for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
            store.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey(type)));
        }
    }
    std::string local() const
    {
        const char* given = std::getenv(sourceVariable);
        return given ? std::string(given) : dir / "big.bin";
    }
    void makeLocal(std::int64_t size = fileSize) const
    {
        EXPECT_EQ(runTool({"sh", "-c", "head -c " + std::to_string(size) + " /dev/urandom > '" + local() + "'"}).status, 0);
    }
    FileLocation remoteFolder(const std::string& folder) const { return FileLocation::remote(server.id, folder); }
    FileItem localItem() const { return ProviderResolution::resolveProvider(FileLocation::local(local()))->stat(FileLocation::local(local())); }
    std::shared_ptr<sftp::SFTPFileProvider> serverProvider(const std::string& folder)
    {
        std::shared_ptr<FileProvider> provider;
        auto task = spawn([&] { provider = ProviderResolution::resolveProvider(remoteFolder(folder)); });
        EXPECT_TRUE(runEventsUntil([&] { return task.isFinished(); })) << "the server's provider";
        task.get();
        return std::dynamic_pointer_cast<sftp::SFTPFileProvider>(provider);
    }
    // Until the manager has dropped the lost connection, a resolution would still hand out its provider.
    bool droppedByTheManager(const std::shared_ptr<ssh::SSHClient>& lost)
    {
        return runEventsUntil([&] {
            const auto live = manager.connection(server.id);
            return !live || live->ssh != lost;
        });
    }
    bool same(const std::string& a, const std::string& b) { return runTool({"cmp", "-s", a, b}).status == 0; }

    struct Cut {
        OperationRecord* record = nullptr;
        std::string remote; // where it is written
    };
    // Holds every write of the upload from `offset` on at the server's door (the relay in front of its
    // SFTP service), so that whatever the machine's speed the file on the server stops there; `signal`
    // appears once the first write is held. Nothing is held once `offset` is none.
    void holdWritesFrom(std::optional<std::int64_t> offset) const
    {
        writeFile(hold(), offset ? std::to_string(*offset) + " " + heldSignal() : std::string());
        ::unlink(heldSignal().c_str());
    }
    // Retries what `record` left failed and waits for the retry, a record of its own, to end; `what`
    // names the wait in its failure.
    void retryToItsEnd(OperationRecord& record, OperationRecord*& again, const char* what = "the retry's end")
    {
        center.retryFailed(record, &sheetWindow, &chain);
        again = center.records().front();
        ASSERT_NE(again, &record);
        ASSERT_TRUE(runEventsUntil([&] { return again->state() != State::running; }, 120000)) << what;
    }
    std::string hold() const { return dir / "hold-writes"; }
    std::string heldSignal() const { return dir / "writes-held"; }
    // Starts the upload of the local file into `folder`.
    OperationRecord* startUpload(const std::string& folder, std::optional<bool>& completed)
    {
        EXPECT_NE(serverProvider(folder), nullptr) << "no connection";
        center.transfer(core::FileOperationKind::copy, {localItem()}, remoteFolder(folder), &sheetWindow, &chain,
                        OperationCenter::TransferOrigin::app, {}, [&](bool ok) { completed = ok; });
        return center.records().front();
    }
    // Uploads the local file into `folder` and cuts the upload once `share` of it is on the server: the
    // writes beyond are held, the ones before it written, then the sessions are killed. The upload has
    // ended, and the manager has dropped the lost connection, when this returns.
    Cut uploadCutAt(double share, const std::string& folder)
    {
        const std::string remote = folder + "/big.bin";
        const auto at = static_cast<std::int64_t>(share * fileSize);
        holdWritesFrom(at);
        std::optional<bool> completed;
        auto* record = startUpload(folder, completed);
        const auto client = manager.connection(server.id)->ssh;
        EXPECT_TRUE(runEventsUntil([&] { return (::access(heldSignal().c_str(), F_OK) == 0 && sizeOf(remote) >= at) || completed; },
                                   120000))
            << "the upload reaching its share";
        EXPECT_FALSE(completed) << "the upload ended before its share";
        holdWritesFrom(std::nullopt);
        sshd.killSessions();
        EXPECT_TRUE(runEventsUntil([&] { return completed.has_value(); }, 60000)) << "the upload's end";
        EXPECT_EQ(completed, false);
        EXPECT_TRUE(droppedByTheManager(client)) << "the manager dropping the lost connection";
        return {record, remote};
    }
    // From now on the relay holds the first request of the SFTP type whose first path holds `text`
    // (`what` "request") or its reply ("reply"); `signal` appears once it does. The request goes on
    // once `release` exists; without one it stays held.
    void holdOne(const std::string& what, int type, const std::string& text, const std::string& signal,
                 const std::string& release = {}) const
    {
        ::unlink(signal.c_str());
        ::unlink(release.c_str());
        writeFile(dir / "holds", what + " " + std::to_string(type) + " " + text + " " + signal +
                                     (release.empty() ? std::string() : " " + release) + "\n");
    }
    static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
    // The only name in `folder` that starts with `prefix`; empty when there is not exactly one.
    std::string onlyNamed(const std::string& folder, const std::string& prefix) const
    {
        std::string found;
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(prefix)) {
                found = name;
                ++count;
            }
        }
        return count == 1 ? found : std::string();
    }
    // Another program puts the user's own file at `remote`, where an upload left its file short: as
    // long as that one but of other bytes, or 2 MB. Its digest.
    std::string putUsersFile(const std::string& remote, bool asLong) const
    {
        return putUsersBytes(remote, asLong ? sizeOf(remote) : std::int64_t{2} << 20);
    }
    // The same of `size` bytes; with `sameTimes`, with the times of the file it takes the place of, as a
    // copy that keeps times would.
    std::string putUsersBytes(const std::string& remote, std::int64_t size, bool sameTimes = false) const
    {
        EXPECT_EQ(runTool({"sh", "-c",
                           "head -c " + std::to_string(size) + " /dev/urandom > '" + remote + ".user' && " +
                               (sameTimes ? "touch -r '" + remote + "' '" + remote + ".user' && " : "") +
                               "mv -f '" + remote + ".user' '" + remote + "'"})
                      .status,
                  0);
        return runTool({"md5sum", remote}).output;
    }
    std::string digestOf(const std::string& path) const { return runTool({"md5sum", path}).output; }
    // The banner the shared error centre shows with this title, if any.
    static std::optional<ErrorCenter::Banner> bannerTitled(const std::string& title)
    {
        for (const auto& banner : ErrorCenter::shared().banners()) {
            if (banner.title.toStdString() == title) {
                return banner;
            }
        }
        return std::nullopt;
    }
    // Every conflict the user is asked about is answered with Replace.
    void replaceEveryConflict()
    {
        questions.conflictAnswer = [](const std::vector<core::ConflictInfo>& asked) {
            OperationQuestions::Resolutions resolutions;
            for (const auto& conflict : asked) {
                resolutions.emplace(conflict.source.location, ConflictResolution::replace);
            }
            return std::optional(resolutions);
        };
    }
    // Waits until the shared pool and the main loop have nothing left of what was started.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(waitForPoolIdle(std::chrono::seconds(30)));
            QCoreApplication::processEvents();
        }
    }
    // The banner of files left short that the folder's look brings, once it has come.
    std::optional<ErrorCenter::Banner> shownLeftoverBanner(const std::string& folder)
    {
        SetAsideNotices::folderShown(remoteFolder(folder), ErrorCenter::shared());
        runEventsUntil([&] { return leftoverBanner(folder).has_value(); }, 30000);
        return leftoverBanner(folder);
    }
    // Runs this test again as a process of its own, an earlier run of the program in the support folder
    // `support`, which this run then uses too: that run leaves its upload of the local file cut short
    // in `into` (or what its part of the test leaves there). The local file outlasts it, as a user's file
    // does. The path of the store.
    std::string cutInAnEarlierRun(const std::string& into, const ScratchDir& support)
    {
        if (!supportBefore_) {
            const char* before = std::getenv("SORVEL_APP_SUPPORT");
            supportBefore_ = before ? before : "";
        }
        ::setenv("SORVEL_APP_SUPPORT", support.path().c_str(), 1);
        trust();
        runCurrentTestAgain({}, {{"SORVEL_APP_SUPPORT", support.path()},
                                 {leaveIntoVariable, into},
                                 {serverVariable, uuidText(server.id)},
                                 {sourceVariable, local()}});
        return support.path() + "/unfinished-uploads/" + uuidText(server.id) + ".json";
    }
    // A folder's whole tree, a file's bytes.
    static std::string digest(const std::string& path)
    {
        return std::filesystem::is_directory(path)
                   ? treeHash(path)
                   : runTool({"sh", "-c", "md5sum < \"$1\"", "sh", path}).output;
    }
    struct Kept {
        std::string hidden; // its name; empty where nothing was kept
        std::string digest;
    };
    // A copy of `name`, a folder or a file, from `source` here into `into` on the server, replacing the
    // item of that name there, whose sessions are killed once the server has moved the old item aside:
    // the old item is kept under its hidden name.
    Kept keptByAKilledReplacement(const std::string& into, const std::string& source, const std::string& name,
                                  bool folder)
    {
        const std::string place = into + "/" + name;
        if (folder) {
            makeReplacement(into, source);
        } else {
            EXPECT_EQ(runTool({"sh", "-c",
                               "mkdir -p '" + into + "' '" + source + "' && printf old > '" + place +
                                   "' && head -c 300000 /dev/urandom > '" + source + "/" + name + "'"})
                          .status,
                      0);
        }
        const auto before = digest(place);
        const auto moved = dir / "moved-aside";
        holdOne("reply", 18, place, moved);
        std::optional<bool> completed;
        replaceEveryConflict();
        if (!serverProvider(into)) {
            ADD_FAILURE() << "no connection";
            return {};
        }
        const FileLocation local = FileLocation::local(source + "/" + name);
        center.transfer(core::FileOperationKind::copy,
                        {ProviderResolution::resolveProvider(local)->stat(local)}, remoteFolder(into),
                        &sheetWindow, &chain, OperationCenter::TransferOrigin::app, {},
                        [&](bool ok) { completed = ok; });
        const auto client = manager.connection(server.id)->ssh;
        EXPECT_TRUE(runEventsUntil([&] { return exists(moved) || completed; }, 120000)) << "the move aside";
        EXPECT_FALSE(completed) << "the replacement ended before its move aside";
        sshd.killSessions();
        EXPECT_TRUE(runEventsUntil([&] { return completed.has_value(); }, 60000)) << "the replacement's end";
        writeFile(dir / "holds", "");
        EXPECT_TRUE(droppedByTheManager(client));
        EXPECT_FALSE(exists(place));
        return {onlyNamed(into, ".sorvel-old-"), before};
    }
    // The Restore of the banner that the listing of `into` brings: true once `restored` stands and the
    // hidden item `hidden` is gone.
    bool restoredFromTheBanner(const std::string& into, const std::string& hidden,
                               const std::string& restored)
    {
        if (!serverProvider(into)) {
            return false;
        }
        SetAsideNotices::folderShown(remoteFolder(into), ErrorCenter::shared());
        if (!runEventsUntil([&] { return leftoverBanner(into).has_value(); })) {
            return false;
        }
        const auto banner = *leftoverBanner(into);
        EXPECT_EQ(banner.actions.size(), 2u);
        EXPECT_EQ(banner.actions[0].title, "Restore");
        banner.actions[0].handler();
        const bool done =
            runEventsUntil([&] { return exists(restored) && !exists(into + "/" + hidden); }, 60000);
        ErrorCenter::shared().dismiss(banner.id);
        return done;
    }
    // The record's issue naming the file left short.
    static std::optional<TransferIssue> namedIn(const OperationRecord& record, const std::string& remote)
    {
        for (const auto& explained : record.issues()) {
            if (explained.issue.sourcePath == remote) {
                return explained.issue;
            }
        }
        return std::nullopt;
    }
    // The banner the shared error centre shows for files left short in `folder`.
    static std::optional<ErrorCenter::Banner> leftoverBanner(const std::string& folder)
    {
        for (const auto& banner : ErrorCenter::shared().banners()) {
            if (banner.title.toStdString() == "Unfinished items in “" + RemotePath::lastComponent(folder) + "”") {
                return banner;
            }
        }
        return std::nullopt;
    }

    // Whether the record, cancelled, ends within `looks` of the clean-up's bounds on a frozen server and a
    // margin for a loaded machine.
    bool endsWithinTheCleanUpBound(const OperationRecord& record, int looks = 1)
    {
        const auto bound = std::chrono::milliseconds(sftp::SFTPConnection::tidyUpAnswerWait).count() * looks;
        return runEventsUntil([&] { return record.state() != State::running; },
                              static_cast<int>(bound) + 30000);
    }
    // The old folder "tree" in `into` on the server, with a file and a folder in it, and a new one of
    // the same name in `source` here: the digests of both.
    struct Trees {
        std::string before;
        std::string arriving;
    };
    Trees makeReplacement(const std::string& into, const std::string& source) const
    {
        EXPECT_EQ(runTool({"sh", "-c",
                           "mkdir -p '" + into + "/tree/sub' '" + source + "/tree' && printf old > '" + into +
                               "/tree/old.txt' && printf deep > '" + into +
                               "/tree/sub/deep.txt' && head -c 300000 /dev/urandom > '" + source +
                               "/tree/new.bin'"})
                      .status,
                  0);
        return {treeHash(into + "/tree"), treeHash(source + "/tree")};
    }
    // Copies `source`/tree into `into` on the server, each conflict answered with Replace.
    OperationRecord* startReplacement(const std::string& into, const std::string& source,
                                      std::optional<bool>& completed)
    {
        replaceEveryConflict();
        EXPECT_NE(serverProvider(into), nullptr) << "no connection";
        const FileLocation local = FileLocation::local(source + "/tree");
        center.transfer(core::FileOperationKind::copy,
                        {ProviderResolution::resolveProvider(local)->stat(local)}, remoteFolder(into),
                        &sheetWindow, &chain, OperationCenter::TransferOrigin::app, {},
                        [&](bool ok) { completed = ok; });
        return center.records().front();
    }
    void copyCutByAKillIsOfferedAndRetried();

    std::shared_ptr<ProviderRegistry> previousRegistry_ = ProviderResolution::installed();
    std::optional<std::string> supportBefore_;
    ScratchDir dir;
    // Its SFTP service behind the relay that can hold an upload's writes (a copy's too) from a given offset
    // on, and a chosen request or its reply. Without "copy-data" a copy within the server writes too.
    LoopbackSSHD sshd;
    InstalledServerPrompts prompts;
    ServerConfig server{serverID(), "Loopback", "127.0.0.1", sshd.port(), LoopbackSSHD::user(),
                        SSHAuthMethod::publicKey(sshd.clientKeyPath()), std::nullopt};
    // The program's registry: the operation engine finds server providers there.
    ProviderStore& registry = ProviderStore::shared();
    ConnectionManager manager{registry,
                              std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::Backend::memoryOnly)};
    OperationCenter center;
    UndoChain chain;
    QObject sheetWindow;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(UnfinishedUpload, AFileCutShortUnderItsNameIsNamedOfferedAndReplacedByRetryWithoutAQuestion)
{
    for (const double share : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(share);
        const std::string folder = dir / ("into-" + std::to_string(static_cast<int>(share * 100)));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        questions.conflicts.clear();
        questions.manifests.clear();
        const auto cut = uploadCutAt(share, folder);
        ASSERT_NE(cut.record, nullptr);
        const auto into = RemotePath::parent(cut.remote);

        // On the server: the file short under its own name, and nothing else.
        const auto left = sizeOf(cut.remote);
        EXPECT_GE(left, share * fileSize);
        EXPECT_LT(left, fileSize);
        EXPECT_EQ(namesIn(into), "big.bin\n");
        EXPECT_EQ(sizeOf(local()), fileSize);

        // The record names it with the bytes the server acknowledged, which writes it took without
        // answering may have topped: "at least".
        const auto named = namedIn(*cut.record, cut.remote);
        ASSERT_TRUE(named) << "an issue naming " << cut.remote;
        EXPECT_EQ(named->destinationPath, cut.remote);
        const auto soFar = std::stoll(named->facts.at("bytesDoneInFile"));
        EXPECT_GT(soFar, 0);
        EXPECT_LE(soFar, left);
        const auto bytes = "at least " + std::to_string(soFar) + " of its " + std::to_string(fileSize) + " bytes";
        EXPECT_NE(named->message.find(bytes), std::string::npos) << named->message;
        const auto explanation =
            core::ErrorExplainer::quickExplanation(*named, core::ExplainPresentation::asking(false));
        EXPECT_EQ(explanation.title, "Unfinished item left on the server");
        EXPECT_NE(explanation.technical.find(bytes), std::string::npos) << explanation.technical;

        // The folder's next listing offers it, on a new connection, with the size it was to have.
        auto provider = serverProvider(into);
        ASSERT_NE(provider, nullptr);
        auto offered = provider->leftovers(remoteFolder(into));
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].location, FileLocation::remote(server.id, cut.remote));
        EXPECT_EQ(offered[0].kind, core::StaleSetAsides::Entry::Kind::partialCopy);
        EXPECT_EQ(offered[0].size, left);
        EXPECT_EQ(offered[0].plannedSize, fileSize);

        // Retry asks nothing and puts the whole file in its place.
        const auto records = center.records().size();
        center.retryFailed(*cut.record, &sheetWindow, &chain);
        ASSERT_EQ(center.records().size(), records + 1);
        auto* again = center.records().front();
        ASSERT_TRUE(runEventsUntil([&] { return again->state() != State::running; }, 120000)) << "the retry's end";
        EXPECT_EQ(again->state(), State::succeeded);
        EXPECT_TRUE(questions.conflicts.empty());
        EXPECT_TRUE(questions.manifests.empty());
        EXPECT_TRUE(same(local(), cut.remote));
        EXPECT_EQ(namesIn(into), "big.bin\n");
        EXPECT_TRUE(provider->leftovers(remoteFolder(into)).empty());
        // The old record's word about the short file is answered: it offers its removal no more.
        for (const auto& explained : cut.record->issues()) {
            if (explained.issue.sourcePath == cut.remote) {
                EXPECT_TRUE(explained.retried);
            }
        }
    }
}

// The whole road in the window: the pane that lost its server lists the folder again with its Retry,
// and that listing brings the banner, which names the file with what it holds so far and offers what
// fits a file under its own name. Retry Failed Items makes the file whole: the banner goes with the
// next listing, and the Delete of the banner as it was is refused on the whole file.
TEST_F(UnfinishedUpload, ALeftoverBannerFollowsTheFolderAndNeverDeletesTheFinishedFile)
{
    const std::string folder = dir / "into";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    PaneSnapshot shown;
    shown.location = remoteFolder(folder);
    AppStateStore::shared().update([&](AppState& state) { state.panes = {shown}; });
    window = std::make_unique<MainWindowController>(std::nullopt, std::nullopt);
    window->window()->show();
    auto& model = window->panes()[0]->model();
    auto& pane = dynamic_cast<PaneViewController&>(*window->panes()[0]);
    ASSERT_TRUE(runEventsUntil([&] { return model.generation() >= 1 && !model.isLoading(); }, 60000));

    const auto cut = uploadCutAt(0.5, folder);
    ASSERT_NE(cut.record, nullptr);
    const auto& into = folder;
    const auto left = sizeOf(cut.remote);
    // The pane shows the loss until the upload's end lists the folder again; when it still does, its
    // Retry lists the folder anew. Either listing brings the banner.
    ASSERT_TRUE(runEventsUntil([&] { return pane.problemShown() || leftoverBanner(into).has_value(); }))
        << "the pane showing the loss";
    if (pane.problemShown()) {
        EXPECT_FALSE(leftoverBanner(into).has_value());
        pane.problemView()->retryButton()->click();
    }
    ASSERT_TRUE(runEventsUntil([&] { return leftoverBanner(into).has_value(); }, 60000)) << "the banner of the listing";
    auto banner = *leftoverBanner(into);
    const auto soFar = "big.bin: " + Format::bytes(left) + " of " + Format::bytes(fileSize);
    EXPECT_NE(banner.message.toStdString().find(soFar), std::string::npos) << banner.message.toStdString();
    EXPECT_EQ(banner.message.toStdString().find("Restore"), std::string::npos) << banner.message.toStdString();
    ASSERT_EQ(banner.actions.size(), 2u);
    EXPECT_EQ(banner.actions[0].title, "Delete");
    EXPECT_EQ(banner.actions[1].title, "Keep");
    const auto staleDelete = banner.actions[0].handler;
    // Asked again on the same listing's look: still one banner.
    const auto generation = model.generation();
    model.reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return model.generation() > generation && !model.isLoading(); }, 60000));
    ASSERT_TRUE(waitForPoolIdle(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(leftoverBanner(into));
    EXPECT_EQ(leftoverBanner(into)->id, banner.id);

    OperationRecord* again = nullptr;
    ASSERT_NO_FATAL_FAILURE(retryToItsEnd(*cut.record, again));
    ASSERT_EQ(again->state(), State::succeeded);
    ASSERT_TRUE(same(local(), cut.remote));
    // The retry's change lists the folder again, and that listing takes the banner away.
    ASSERT_TRUE(runEventsUntil([&] { return !leftoverBanner(into).has_value(); }, 60000)) << "the banner going";
    EXPECT_FALSE(pane.problemShown());

    // The banner's Delete, as it stood before: the file is whole, so nothing is asked and nothing goes.
    questions.responses = {Alert::firstButton + 1};
    staleDelete();
    ASSERT_TRUE(waitForPoolIdle(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitForPoolIdle(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(questions.alerts.empty());
    EXPECT_TRUE(same(local(), cut.remote));
}

// Cancel with the server frozen mid-file (SIGSTOP): from the click on the card says it is stopping,
// with no time estimate and nothing left to cancel, through the clean-up's bounded wait; then its
// outcome says what the clean-up did: it could not remove the partial file, which is still there once
// the server runs again, and the sentence names where.
TEST_F(UnfinishedUpload, ACancelAgainstAFrozenServerSaysItStopsAndItsOutcomeNamesThePartialFileLeft)
{
    const std::string into = dir / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    const std::string remote = into + "/big.bin";
    // A file large enough for an estimate; its writes held from the middle on, then the server frozen:
    // it answers nothing more.
    constexpr std::int64_t size = std::int64_t{256} << 20;
    makeLocal(size);
    holdWritesFrom(size / 2);
    std::optional<bool> completed;
    auto* record = startUpload(into, completed);
    TransferCard card(*record);
    ASSERT_TRUE(runEventsUntil([&] { return (::access(heldSignal().c_str(), F_OK) == 0 && record->eta()) || completed; },
                               120000));
    ASSERT_FALSE(completed) << "the upload ended before the server froze";
    sshd.freezeSessions();
    holdWritesFrom(std::nullopt);
    ASSERT_FALSE(card.cancelButton()->isHidden());
    card.cancelButton()->click();
    EXPECT_EQ(TransferCard::headline(*record).toStdString(), "Stopping…");
    EXPECT_EQ(TransferCard::remainingTime(*record).toStdString(), "Stopping…");
    EXPECT_FALSE(record->eta());
    ASSERT_TRUE(runEventsUntil([&] { return card.cancelButton()->isHidden(); }));
    EXPECT_TRUE(card.pauseButton()->isHidden());
    // Still stopping while the frozen server holds the clean-up: no estimate comes back meanwhile.
    runEventsUntil([] { return false; }, 2000);
    if (record->state() == State::running) {
        EXPECT_FALSE(record->eta());
        EXPECT_EQ(TransferCard::headline(*record).toStdString(), "Stopping…");
    }
    ASSERT_TRUE(runEventsUntil([&] { return record->state() != State::running; }, 60000)) << "the cancel's end";
    EXPECT_EQ(record->state(), State::cancelled);
    sshd.thawSessions();
    const auto left = sizeOf(remote);
    ASSERT_GT(left, 0) << "the partial file the clean-up could not remove";
    EXPECT_LT(left, size);
    const auto outcome = TransferCard::outcomeText(*record).value_or(QString()).toStdString();
    EXPECT_EQ(outcome, "Stopped before the end: nothing was copied, but the partly copied file could not be "
                       "removed and is left at “" + remote + "”.");
}

// A new file the server made while its answer is held, Cancel, the server frozen: the creation is
// settled within the clean-up's bound, and as nothing more can look, the file is named as one the server
// may still write, by the outcome (never "nothing was copied" alone) and by a problem whose explanation
// offers no remedy that acts on it.
TEST_F(UnfinishedUpload, ACancelledUploadWhoseNewFileWasNotAnsweredSaysTheFileMayStand)
{
    const std::string into = dir / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    const std::string remote = into + "/big.bin";
    makeLocal();
    const auto asked = dir / "open-held";
    // Type 3: OPEN.
    holdOne("reply", 3, remote, asked);
    std::optional<bool> completed;
    auto* record = startUpload(into, completed);
    ASSERT_TRUE(runEventsUntil([&] { return (exists(asked) && exists(remote)) || completed; }, 120000))
        << "the new file made, its answer held";
    ASSERT_FALSE(completed) << "the upload ended before its file was made";
    sshd.freezeSessions();
    record->cancel();
    ASSERT_TRUE(endsWithinTheCleanUpBound(*record)) << "the cancel within the clean-up's bound";
    sshd.thawSessions();
    writeFile(dir / "holds", "");
    EXPECT_EQ(record->state(), State::cancelled);
    EXPECT_TRUE(exists(remote));
    EXPECT_EQ(record->lateItems(), std::vector<std::string>{remote});
    const auto outcome = TransferCard::outcomeText(*record).value_or(QString()).toStdString();
    EXPECT_EQ(outcome, "Stopped before the end: nothing was copied, but the server did not answer and may "
                       "still write “" +
                           remote + "”.");
    const auto named = namedIn(*record, remote);
    ASSERT_TRUE(named);
    const auto explained =
        core::ErrorExplainer::quickExplanation(*named, core::ExplainPresentation::listed());
    EXPECT_EQ(explained.title, "Item may still appear on the server");
    EXPECT_TRUE(explained.actions.empty());
}

// The store of files left short lasts beyond the run: one run of the program leaves the file (the
// test run again as a process of its own, in the same support folder), the next one still offers it
// with the size it was to have, until the user keeps it.
TEST_F(UnfinishedUpload, AFileLeftShortIsStillOfferedAfterARestart)
{
    if (const char* into = std::getenv(leaveIntoVariable)) {
        ASSERT_NE(uploadCutAt(0.5, into).record, nullptr);
        return;
    }
    ScratchDir support;
    const std::string into = dir / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    const auto store = cutInAnEarlierRun(into, support);
    const std::string remote = into + "/big.bin";
    ASSERT_GT(sizeOf(remote), 0) << "the first run left the file short";
    ASSERT_LT(sizeOf(remote), fileSize) << "the first run left the file short";
    ASSERT_TRUE(std::filesystem::exists(store));

    auto provider = serverProvider(into);
    ASSERT_NE(provider, nullptr);
    auto offered = provider->leftovers(remoteFolder(into));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].location, FileLocation::remote(server.id, remote));
    EXPECT_EQ(offered[0].plannedSize, fileSize);
    EXPECT_EQ(offered[0].size, sizeOf(remote));

    // Kept: offered no more, in this run or the next, and left as it is.
    const auto bytes = sizeOf(remote);
    provider->keepLeftover(offered[0]);
    EXPECT_TRUE(provider->leftovers(remoteFolder(into)).empty());
    EXPECT_TRUE(sftp::UnfinishedUploads(store).in(into).empty());
    EXPECT_EQ(sizeOf(remote), bytes);
}

// A folder uploaded over a server folder of the same name, Replace, Cancel while the server has moved
// the old folder aside and its answer has not come: the move is settled by looking. Where the server
// answers after all, late, the old folder goes back to its place; where it answers nothing more
// (frozen), the cancel ends within the clean-up's bound, the outcome and a problem name the hidden name
// the old folder waits under, and the folder's next listing offers it back. Nothing of it is lost.
TEST_F(UnfinishedUpload, ACancelledReplacementPutsTheOldFolderBackOrNamesWhereItWaits)
{
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "a frozen server" : "a server that answers");
        const std::string into = dir / (frozen ? "frozen" : "answering");
        const std::string source = dir / (frozen ? "src-frozen" : "src-answering");
        const auto before = makeReplacement(into, source).before;
        // The move aside of the old folder happens on the server; its answer comes only once `late`
        // exists, after the Cancel, or never.
        const auto moved = dir / "moved-aside";
        const auto late = dir / "answer-late";
        holdOne("reply", 18, into + "/tree", moved, late);
        std::optional<bool> completed;
        auto* record = startReplacement(into, source, completed);
        const auto client = manager.connection(server.id)->ssh;
        ASSERT_TRUE(runEventsUntil([&] { return exists(moved) || completed; }, 120000)) << "the move aside";
        ASSERT_FALSE(completed) << "the replacement ended before its move aside";
        if (frozen) {
            sshd.freezeSessions();
        }
        record->cancel();
        if (!frozen) {
            runEventsUntil([] { return false; }, 1000);
            writeFile(late, "");
        }
        ASSERT_TRUE(endsWithinTheCleanUpBound(*record)) << "the cancel within the clean-up's bound";
        EXPECT_EQ(record->state(), State::cancelled);
        sshd.thawSessions();
        writeFile(dir / "holds", "");
        const auto outcome = TransferCard::outcomeText(*record).value_or(QString()).toStdString();
        if (!frozen) {
            EXPECT_EQ(namesIn(into), "tree\n");
            EXPECT_EQ(treeHash(into + "/tree"), before);
            EXPECT_TRUE(record->setAsidesLeft().empty());
            continue;
        }
        // The old folder waits under its hidden name, whole, and the record says where.
        const auto hidden = onlyNamed(into, ".sorvel-old-");
        ASSERT_FALSE(hidden.empty()) << namesIn(into);
        EXPECT_EQ(treeHash(into + "/" + hidden), before);
        EXPECT_EQ(record->setAsidesLeft(), std::vector<std::string>{into + "/" + hidden});
        EXPECT_NE(outcome.find("“" + hidden + "”"), std::string::npos) << outcome;
        // The new copy the server never let go is named too, as what would have become the folder.
        const auto copy = onlyNamed(into, ".sorvel-upload-");
        if (!copy.empty()) {
            const auto left = namedIn(*record, into + "/" + copy);
            ASSERT_TRUE(left) << "the hidden copy left is not named";
            EXPECT_EQ(left->destinationPath, into + "/tree");
            const auto named = std::count_if(record->issues().begin(), record->issues().end(), [&](const auto& e) {
                return e.issue.sourcePath == into + "/" + copy;
            });
            EXPECT_EQ(named, 1) << "the hidden copy left is named more than once";
        }
        // The folder's next listing, on a connection made anew, offers it back.
        ASSERT_TRUE(droppedByTheManager(client));
        auto provider = serverProvider(into);
        ASSERT_NE(provider, nullptr);
        bool offered = false;
        for (const auto& entry : provider->leftovers(remoteFolder(into))) {
            offered = offered || (entry.location == FileLocation::remote(server.id, into + "/" + hidden) &&
                                  entry.kind == core::StaleSetAsides::Entry::Kind::replacedItem);
        }
        EXPECT_TRUE(offered) << "the hidden old folder is not offered back";
    }
}

// The same replacement cut at its move into place: the server renames the new copy into the old
// folder's place and its answer has not come, then Cancel. With the server frozen, or its sessions
// killed, the outcome says only what is known: the move in was not confirmed, so the new folder stands
// in the place or waits under its hidden name, and the old one waits as “.sorvel-old-…”, which a problem
// names. Where the answer comes after the Cancel, the look that follows sees the new folder in its
// place, and the card says it stays there. Nothing is lost.
TEST_F(UnfinishedUpload, AReplacementCutAtItsMoveIntoPlaceSaysOnlyWhatIsKnown)
{
    enum class Server { frozen, killed, answering };
    for (const auto how : {Server::frozen, Server::killed, Server::answering}) {
        const std::string label = how == Server::frozen   ? "frozen"
                                  : how == Server::killed ? "killed"
                                                          : "answering";
        SCOPED_TRACE(label);
        const std::string into = dir / label;
        const auto trees = makeReplacement(into, dir / ("src-" + label));
        const auto placed = dir / "placed";
        const auto late = dir / ("answer-late-" + label);
        holdOne("reply", 18, into + "/.sorvel-upload-", placed, late);
        std::optional<bool> completed;
        auto* record = startReplacement(into, dir / ("src-" + label), completed);
        const auto client = manager.connection(server.id)->ssh;
        ASSERT_TRUE(runEventsUntil([&] { return exists(placed) || completed; }, 120000))
            << "the move into place";
        ASSERT_FALSE(completed) << "the replacement ended before its move into place";
        if (how == Server::frozen) {
            sshd.freezeSessions();
        } else if (how == Server::killed) {
            sshd.killSessions();
        }
        record->cancel();
        if (how == Server::answering) {
            runEventsUntil([] { return false; }, 1000);
            writeFile(late, "");
        }
        ASSERT_TRUE(endsWithinTheCleanUpBound(*record)) << "the cancel within the clean-up's bound";
        sshd.thawSessions();
        writeFile(dir / "holds", "");
        if (how != Server::answering) {
            ASSERT_TRUE(droppedByTheManager(client));
        }
        // The server ran the move: the new folder stands, the old one waits under its hidden name.
        EXPECT_EQ(treeHash(into + "/tree"), trees.arriving);
        const auto hidden = onlyNamed(into, ".sorvel-old-");
        ASSERT_FALSE(hidden.empty()) << namesIn(into);
        EXPECT_EQ(treeHash(into + "/" + hidden), trees.before);
        EXPECT_EQ(onlyNamed(into, ".sorvel-upload-"), "");
        // A problem names the old folder, and the outcome says where it is.
        EXPECT_EQ(record->setAsidesLeft(), std::vector<std::string>{into + "/" + hidden});
        EXPECT_TRUE(record->setAsidesUnconfirmed().empty());
        const auto outcome = TransferCard::outcomeText(*record).value_or(QString()).toStdString();
        const auto waits = "The item it was to replace waits beside its place as “" + hidden +
                           "”, where its folder offers it back.";
        if (how == Server::answering) {
            EXPECT_EQ(record->state(), State::cancelled);
            EXPECT_TRUE(record->newCopiesLeft().empty());
            EXPECT_EQ(
                outcome,
                "Stopped before the end: 1 item already copied stays in place (Edit › Undo removes it). " +
                    waits);
            continue;
        }
        // The new folder's move in was not confirmed: it is named with both of its names.
        const auto copies = record->newCopiesLeft();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].place, into + "/tree");
        EXPECT_TRUE(copies[0].unconfirmed);
        const auto copy = RemotePath::lastComponent(copies[0].hidden);
        EXPECT_TRUE(copy.starts_with(".sorvel-upload-")) << copy;
        EXPECT_TRUE(record->partialsLeft().empty());
        // A kill may end the run before the Cancel does; its card then says why, and its problems where.
        if (record->state() == State::failed) {
            continue;
        }
        EXPECT_EQ(record->state(), State::cancelled);
        EXPECT_EQ(outcome,
                  "Stopped before the end. The move of the new “tree” into its place was not confirmed: it "
                  "stands there, or waits as “" +
                      copy + "”. " + waits);
    }
}

// A replacement whose move aside the server never ran: the request held at the server's door, the
// server frozen, Cancel. The old folder stands untouched in its place, and nothing says it was moved:
// the outcome and the problem say it is in its place or waits under the hidden name it was to take,
// the new folder, whole, waits under its own hidden name, and Undo has no move of the old folder to
// undo.
TEST_F(UnfinishedUpload, AMoveAsideTheServerNeverRanIsNotSaidToHaveHappened)
{
    const std::string into = dir / "into";
    const auto trees = makeReplacement(into, dir / "src");
    const auto asked = dir / "asked-aside";
    holdOne("request", 18, into + "/tree", asked);
    std::optional<bool> completed;
    auto* record = startReplacement(into, dir / "src", completed);
    ASSERT_TRUE(runEventsUntil([&] { return exists(asked) || completed; }, 120000)) << "the move aside asked";
    ASSERT_FALSE(completed) << "the replacement ended before its move aside";
    sshd.freezeSessions();
    record->cancel();
    // Three looks at a frozen server, each within the bound: the move aside, its put-back, the new copy.
    ASSERT_TRUE(endsWithinTheCleanUpBound(*record, 3)) << "the cancel within the clean-up's bounds";
    sshd.thawSessions();
    writeFile(dir / "holds", "");
    EXPECT_EQ(record->state(), State::cancelled);
    // On the server: the old folder where it stood, and the new one whole under its hidden name.
    EXPECT_EQ(treeHash(into + "/tree"), trees.before);
    EXPECT_EQ(onlyNamed(into, ".sorvel-old-"), "");
    const auto copy = onlyNamed(into, ".sorvel-upload-");
    ASSERT_FALSE(copy.empty()) << namesIn(into);
    EXPECT_EQ(treeHash(into + "/" + copy), trees.arriving);
    // What the record says of them.
    const auto aside = record->setAsidesLeft();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(record->setAsidesUnconfirmed(), aside);
    const auto hidden = RemotePath::lastComponent(aside.front());
    const auto named = namedIn(*record, aside.front());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->message,
              "The move of “tree” aside was not confirmed: it is in its place, or waits beside it "
              "as “" +
                  hidden + "”.");
    EXPECT_EQ(
        core::ErrorExplainer::quickExplanation(*named, core::ExplainPresentation::asking(false)).explanation,
        "The replacement of “tree” stopped before the server confirmed the move of the item that stood "
        "there: it is in its place, or kept as “" +
            hidden + "” in the same folder on the server.");
    const auto outcome = TransferCard::outcomeText(*record).value_or(QString()).toStdString();
    EXPECT_EQ(
        outcome,
        "Stopped before the end. The new “tree” arrived whole but did not take its place: it waits as “" +
            copy + "”. The item it was to replace is in its place, or waits beside it as “" + hidden +
            "”, where its folder offers it back.");
    // Undo acts only on moves that were confirmed: there is none here.
    EXPECT_FALSE(chain.canUndo());
}

// A Retry of an upload cut short replaces the file that upload left through a hidden copy, and is cut in
// its turn (the server's sessions killed mid-file). Its card names that hidden copy once, as what it was
// to become. The Retry after it knows the first upload's file as the program's own, as the first Retry
// did, and replaces it without a question, whole.
TEST_F(UnfinishedUpload, ARetryCutAgainNamesItsHiddenCopyOnceAndTheNextRetryAsksNothing)
{
    const std::string into = dir / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    const auto cut = uploadCutAt(0.5, into);
    ASSERT_NE(cut.record, nullptr);
    ASSERT_NE(serverProvider(into), nullptr);
    holdWritesFrom(fileSize / 4);
    center.retryFailed(*cut.record, &sheetWindow, &chain);
    auto* again = center.records().front();
    const auto client = manager.connection(server.id)->ssh;
    ASSERT_TRUE(
        runEventsUntil([&] { return exists(heldSignal()) || again->state() != State::running; }, 120000))
        << "the retry's writes held";
    ASSERT_EQ(again->state(), State::running);
    holdWritesFrom(std::nullopt);
    sshd.killSessions();
    ASSERT_TRUE(runEventsUntil([&] { return again->state() != State::running; }, 60000)) << "the retry's end";
    ASSERT_TRUE(droppedByTheManager(client));
    const auto hidden = onlyNamed(into, ".sorvel-upload-");
    ASSERT_FALSE(hidden.empty()) << namesIn(into);
    const auto named =
        std::count_if(again->issues().begin(), again->issues().end(), [&](const auto& explained) {
            return explained.issue.sourcePath == into + "/" + hidden;
        });
    EXPECT_EQ(named, 1) << "the hidden copy is named more than once";
    const auto left = namedIn(*again, into + "/" + hidden);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->destinationPath, cut.remote);

    ASSERT_NE(serverProvider(into), nullptr);
    questions.conflicts.clear();
    questions.manifests.clear();
    OperationRecord* next = nullptr;
    ASSERT_NO_FATAL_FAILURE(retryToItsEnd(*again, next, "the next retry's end"));
    EXPECT_EQ(next->state(), State::succeeded);
    EXPECT_TRUE(questions.conflicts.empty());
    EXPECT_TRUE(questions.manifests.empty());
    EXPECT_TRUE(same(local(), cut.remote));
}

// The banner's Restore of an item a replacement kept on the server (its sessions killed once the server
// had moved the old item aside): the item comes back under the name it had, and where that name was
// taken meanwhile, beside it under a name that says what it is, a file keeping its extension. For a
// folder and for a file.
TEST_F(UnfinishedUpload, RestoreGivesAKeptItemBackUnderItsOwnNameOrBesideItWhereThatIsTaken)
{
    struct Case {
        const char* name;
        bool folder;
        bool taken;
        const char* restoredAs;
    };
    int number = 0;
    for (const auto& test :
         {Case{"tree", true, false, "tree"}, Case{"tree", true, true, "tree (restored)"},
          Case{"repl.bin", false, false, "repl.bin"}, Case{"repl.bin", false, true, "repl (restored).bin"}}) {
        SCOPED_TRACE(test.restoredAs);
        const std::string into = dir / ("into-" + std::to_string(++number));
        const auto kept =
            keptByAKilledReplacement(into, dir / ("src-" + std::to_string(number)), test.name, test.folder);
        ASSERT_FALSE(kept.hidden.empty());
        const std::string place = into + "/" + test.name;
        if (test.taken) {
            ASSERT_EQ(runTool({"sh", "-c", "printf theirs > '" + place + "'"}).status, 0);
        }
        const std::string restored = into + "/" + test.restoredAs;
        ASSERT_TRUE(restoredFromTheBanner(into, kept.hidden, restored)) << namesIn(into);
        EXPECT_EQ(digest(restored), kept.digest);
        if (test.taken) {
            EXPECT_EQ(runTool({"cat", place}).output, "theirs");
        }
    }
}

// The same after a restart: one run of the program keeps the old file of a replacement its sessions were
// killed in (the test run again as a process of its own), and the next run's Restore still gives that
// file its own name back.
TEST_F(UnfinishedUpload, RestoreAfterARestartStillGivesTheKeptItemItsOwnName)
{
    if (const char* into = std::getenv(leaveIntoVariable)) {
        ASSERT_FALSE(keptByAKilledReplacement(into, dir / "src", "repl.bin", false).hidden.empty());
        return;
    }
    ScratchDir support;
    const std::string into = dir / "into";
    cutInAnEarlierRun(into, support);
    const auto hidden = onlyNamed(into, ".sorvel-old-");
    ASSERT_FALSE(hidden.empty()) << namesIn(into);
    const auto kept = digest(into + "/" + hidden);
    ASSERT_TRUE(restoredFromTheBanner(into, hidden, into + "/repl.bin")) << namesIn(into);
    EXPECT_EQ(digest(into + "/repl.bin"), kept);
}

// A copy of a large file between two folders of the server, cancelled with the server frozen in the
// middle of it: the removal of the partial copy is never confirmed, so the outcome does not say it was
// removed; a problem and the sentence name it, and it stands once the server runs again.
TEST_F(UnfinishedUpload, ACancelledCopyWithinAFrozenServerNamesThePartialCopyItCouldNotRemove)
{
    const std::string from = dir / "from";
    const std::string into = dir / "into";
    ASSERT_EQ(runTool({"sh", "-c",
                       "mkdir -p '" + from + "' '" + into + "' && head -c " + std::to_string(fileSize) +
                           " /dev/urandom > '" + from + "/big.bin'"})
                  .status,
              0);
    auto provider = serverProvider(from);
    ASSERT_NE(provider, nullptr);
    FileItem item;
    auto stat = spawn([&] { item = provider->stat(remoteFolder(from + "/big.bin")); });
    ASSERT_TRUE(runEventsUntil([&] { return stat.isFinished(); }));
    stat.get();
    holdWritesFrom(fileSize / 4);
    std::optional<bool> completed;
    center.transfer(core::FileOperationKind::copy, {item}, remoteFolder(into), &sheetWindow, &chain,
                    OperationCenter::TransferOrigin::app, {}, [&](bool ok) { completed = ok; });
    auto* record = center.records().front();
    ASSERT_TRUE(runEventsUntil([&] { return exists(heldSignal()) || completed; }, 120000))
        << "the copy's writes held";
    ASSERT_FALSE(completed) << "the copy ended before the server froze";
    sshd.freezeSessions();
    holdWritesFrom(std::nullopt);
    record->cancel();
    ASSERT_TRUE(runEventsUntil([&] { return record->state() != State::running; }, 60000))
        << "the cancel's end";
    EXPECT_EQ(record->state(), State::cancelled);
    sshd.thawSessions();
    const std::string copy = into + "/big.bin";
    EXPECT_EQ(record->partialsLeft(), std::vector<std::string>{copy});
    const auto outcome = TransferCard::outcomeText(*record).value_or(QString()).toStdString();
    EXPECT_EQ(outcome, "Stopped before the end: nothing was copied, but the partly copied file could not be "
                       "removed and is left at “" +
                           copy + "”.");
    const auto named = namedIn(*record, copy);
    ASSERT_TRUE(named);
    EXPECT_EQ(core::ErrorExplainer::quickExplanation(*named, core::ExplainPresentation::asking(false)).title,
              "Unfinished item left on the server");
    // Its removal was never sent: the partial copy stands, and what the server had queued may have
    // added to it since.
    EXPECT_GT(sizeOf(copy), 0);
}

// A file of the user's put at the place of a file an upload left short, before any listing looked:
// shorter than what the server had acknowledged, or as long but not the same bytes. Neither is offered
// as the upload's, and Retry asks before it replaces it; the user's file stays.
TEST_F(UnfinishedUpload, AFileOfTheUsersPutAtTheCutFilesNameIsNeverTakenForIt)
{
    for (const bool asLong : {false, true}) {
        SCOPED_TRACE(asLong ? "as long" : "shorter");
        const std::string into = dir / (asLong ? "into-long" : "into-short");
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        const auto cut = uploadCutAt(0.5, into);
        ASSERT_NE(cut.record, nullptr);
        const auto users = putUsersFile(cut.remote, asLong);
        auto provider = serverProvider(into);
        ASSERT_NE(provider, nullptr);
        EXPECT_TRUE(provider->leftovers(remoteFolder(into)).empty());
        questions.conflicts.clear();
        OperationRecord* again = nullptr;
        ASSERT_NO_FATAL_FAILURE(retryToItsEnd(*cut.record, again));
        EXPECT_EQ(questions.conflicts.size(), 1u) << "the retry replaced the file without asking";
        EXPECT_EQ(runTool({"md5sum", cut.remote}).output, users);
    }
}

// The same after a restart: one run of the program leaves the file short (the test run again as a
// process of its own), the user's file takes its name, and the next run neither offers it nor keeps
// it in the store.
TEST_F(UnfinishedUpload, AFileOfTheUsersPutAtTheCutFilesNameIsNotOfferedAfterARestart)
{
    if (const char* into = std::getenv(leaveIntoVariable)) {
        ASSERT_NE(uploadCutAt(0.5, into).record, nullptr);
        return;
    }
    ScratchDir support;
    const std::string into = dir / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    const auto store = cutInAnEarlierRun(into, support);
    const std::string remote = into + "/big.bin";
    ASSERT_FALSE(sftp::UnfinishedUploads(store).in(into).empty()) << "the first run noted the file";
    const auto users = putUsersFile(remote, true);
    auto provider = serverProvider(into);
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(provider->leftovers(remoteFolder(into)).empty());
    EXPECT_TRUE(sftp::UnfinishedUploads(store).in(into).empty());
    EXPECT_EQ(runTool({"md5sum", remote}).output, users);
}

// The banner's Delete of a file left short, while a retry renames its whole file over that name: the
// rename lands between the Delete's check and its removal, or before the Delete moves the file aside.
// The Delete removes only what it checked, never the whole file.
TEST_F(UnfinishedUpload, ALeftoverDeleteRemovesWhatItCheckedWhenAWholeFileLandsAtItsName)
{
    struct Case {
        const char* name;
        int heldType;        // the request of the Delete's that the whole file lands before
        bool underTheFolder; // held by the folder's path, or by the file's own
    };
    for (const auto& test :
         {Case{"between the check and the removal", 13, true}, Case{"before the move aside", 18, false}}) {
        SCOPED_TRACE(test.name);
        const std::string into = dir / ("into-" + std::to_string(test.heldType));
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        const auto cut = uploadCutAt(0.5, into);
        ASSERT_NE(cut.record, nullptr);
        auto provider = serverProvider(into);
        ASSERT_NE(provider, nullptr);
        const auto offered = provider->leftovers(remoteFolder(into));
        ASSERT_EQ(offered.size(), 1u);
        SetAsideNotices::folderShown(remoteFolder(into), ErrorCenter::shared());
        ASSERT_TRUE(runEventsUntil([&] { return leftoverBanner(into).has_value(); })) << "the banner";
        const auto banner = *leftoverBanner(into);
        ASSERT_EQ(banner.actions.size(), 2u);
        const auto landed = dir / "landed";
        const auto release = dir / "release";
        holdOne("request", test.heldType, test.underTheFolder ? into : cut.remote, landed, release);
        questions.responses = {Alert::firstButton + 1};
        banner.actions[0].handler();
        ASSERT_TRUE(runEventsUntil([&] { return exists(landed); }, 60000)) << "the Delete's request held";
        // A retry's whole file renamed over the name, as the upload renames it into place.
        ASSERT_EQ(runTool({"sh", "-c",
                           "cp '" + local() + "' '" + into + "/whole' && mv -f '" + into + "/whole' '" +
                               cut.remote + "'"})
                      .status,
                  0);
        writeFile(release, "");
        ASSERT_TRUE(waitForPoolIdle(std::chrono::seconds(30)));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitForPoolIdle(std::chrono::seconds(30)));
        writeFile(dir / "holds", "");
        EXPECT_TRUE(same(local(), cut.remote));
        EXPECT_EQ(namesIn(into), "big.bin\n");
        EXPECT_TRUE(provider->leftovers(remoteFolder(into)).empty());
    }
}

// What happened to the upload's source after the cut.
enum class SourceAfterTheCut { unchanged, movedAway, touched };

// Changes the local source after the cut as `after` says: renamed away, or given a later modification
// time with its bytes the same.
void alterSource(const std::string& source, SourceAfterTheCut after)
{
    if (after == SourceAfterTheCut::movedAway) {
        ASSERT_EQ(::rename(source.c_str(), (source + ".moved").c_str()), 0);
    } else if (after == SourceAfterTheCut::touched) {
        ASSERT_EQ(runTool({"touch", "-d", "@" + std::to_string(std::time(nullptr) + 30), source}).status, 0);
    }
}

// A file of the user's at the place of a file an upload left short, put there before any listing
// looked, whatever became of the upload's source: moved away (the user's file as long as what the
// server acknowledged and 1 MB more), touched with its bytes the same (the user's file as long as the
// partial one), or unchanged with nothing of the upload acknowledged (the server held every write; the
// user's file 2 MB). It can never be shown to be what the upload sent: the folder offers nothing, and
// Retry asks before it replaces it (or, the source gone, cannot send it); the user's file stays.
TEST_F(UnfinishedUpload, AFileOfTheUsersIsNeverTakenForTheCutFileWhateverBecameOfItsSource)
{
    struct Case {
        const char* name;
        SourceAfterTheCut after;
        double share;
    };
    for (const auto& test : {Case{"the source moved away", SourceAfterTheCut::movedAway, 0.5},
                             Case{"the source touched", SourceAfterTheCut::touched, 0.5},
                             Case{"nothing acknowledged", SourceAfterTheCut::unchanged, 0.0}}) {
        SCOPED_TRACE(test.name);
        makeLocal();
        const std::string into = dir / ("into-" + std::to_string(static_cast<int>(test.after)));
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        const auto cut = uploadCutAt(test.share, into);
        ASSERT_NE(cut.record, nullptr);
        const auto named = namedIn(*cut.record, cut.remote);
        ASSERT_TRUE(named);
        const auto acknowledged = std::stoll(named->facts.at("bytesDoneInFile"));
        EXPECT_EQ(acknowledged == 0, test.share == 0.0) << acknowledged;
        alterSource(local(), test.after);
        const std::int64_t size = test.after == SourceAfterTheCut::movedAway ? acknowledged + (1 << 20)
                                  : test.after == SourceAfterTheCut::touched ? sizeOf(cut.remote)
                                                                             : std::int64_t{2} << 20;
        const auto users = putUsersBytes(cut.remote, size);

        auto provider = serverProvider(into);
        ASSERT_NE(provider, nullptr);
        SetAsideNotices::folderShown(remoteFolder(into), ErrorCenter::shared());
        settle();
        EXPECT_FALSE(leftoverBanner(into)) << "the user's file is offered as the partial one";
        EXPECT_TRUE(provider->leftovers(remoteFolder(into)).empty());

        questions.conflicts.clear();
        OperationRecord* again = nullptr;
        ASSERT_NO_FATAL_FAILURE(retryToItsEnd(*cut.record, again));
        if (test.after == SourceAfterTheCut::movedAway) {
            EXPECT_NE(again->state(), State::succeeded) << "the retry sent a source that is gone";
        } else {
            EXPECT_EQ(questions.conflicts.size(), 1u) << "the retry replaced the file without asking";
        }
        EXPECT_EQ(digestOf(cut.remote), users);
        if (test.after == SourceAfterTheCut::movedAway) {
            ASSERT_EQ(::rename((local() + ".moved").c_str(), local().c_str()), 0);
        }
    }
}

// The banner's Delete of a file an upload left short, once the upload's source moved away or was
// touched: its question no longer says the original stays where it was (it does while the source
// stands as it was cut). A file of the user's that lands at the name after the banner came, as long as
// the partial one and with its times, is not what the upload sent: the Delete leaves it and says so.
TEST_F(UnfinishedUpload, ALeftoverDeleteLeavesAFileOfTheUsersThatLandsWithTheSameSizeAndTimes)
{
    for (const auto after :
         {SourceAfterTheCut::unchanged, SourceAfterTheCut::movedAway, SourceAfterTheCut::touched}) {
        SCOPED_TRACE(static_cast<int>(after));
        makeLocal();
        const std::string into = dir / ("into-" + std::to_string(static_cast<int>(after)));
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        const auto cut = uploadCutAt(0.5, into);
        ASSERT_NE(cut.record, nullptr);
        alterSource(local(), after);
        ASSERT_NE(serverProvider(into), nullptr);
        const auto banner = shownLeftoverBanner(into);
        ASSERT_TRUE(banner) << "the partial file is not offered";
        ASSERT_EQ(banner->actions.size(), 2u);

        const auto users = putUsersBytes(cut.remote, sizeOf(cut.remote), true);
        questions.alerts.clear();
        questions.responses = {Alert::firstButton + 1};
        banner->actions[0].handler();
        ASSERT_TRUE(
            runEventsUntil([&] { return bannerTitled("“big.bin” was left alone").has_value(); }, 60000))
            << "the Delete does not say it left the file";
        settle();
        ASSERT_EQ(questions.alerts.size(), 1u);
        const auto asked = questions.alerts.front().informative.value_or(QString()).toStdString();
        EXPECT_EQ(asked.find("the original stays where it was") != std::string::npos,
                  after == SourceAfterTheCut::unchanged)
            << asked;
        EXPECT_EQ(digestOf(cut.remote), users);
        EXPECT_EQ(namesIn(into), "big.bin\n");
        ErrorCenter::shared().dismiss(bannerTitled("“big.bin” was left alone")->id);
        if (after == SourceAfterTheCut::movedAway) {
            ASSERT_EQ(::rename((local() + ".moved").c_str(), local().c_str()), 0);
        }
    }
}

// The remedy of the card's problem that names a file left short, "Delete Permanently…": it deletes
// the partial file, asked first, as the banner's Delete does. Over the user's own file put at the name
// since, or over another file that the program itself sent there since with Replace, it deletes
// nothing, asks nothing, and says so.
TEST_F(UnfinishedUpload, TheCardsDeleteOfAFileLeftShortDeletesOnlyThatFile)
{
    replaceEveryConflict();
    enum class AtTheName { thePartialFile, aFileOfTheUsers, theProgramsLaterCopy };
    for (const auto at :
         {AtTheName::thePartialFile, AtTheName::aFileOfTheUsers, AtTheName::theProgramsLaterCopy}) {
        SCOPED_TRACE(static_cast<int>(at));
        const std::string into = dir / ("into-" + std::to_string(static_cast<int>(at)));
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        const auto cut = uploadCutAt(0.5, into);
        ASSERT_NE(cut.record, nullptr);
        std::optional<ExplainedIssue> problem;
        for (const auto& explained : cut.record->issues()) {
            if (explained.issue.sourcePath == cut.remote) {
                problem = explained;
            }
        }
        ASSERT_TRUE(problem);
        const auto shown =
            core::ErrorExplainer::quickExplanation(problem->issue, core::ExplainPresentation::listed());
        EXPECT_EQ(shown.title, "Unfinished item left on the server");
        const auto remedy = std::find_if(shown.actions.begin(), shown.actions.end(), [](const auto& action) {
            return action.kind == core::IssueAction::Kind::deletePermanently;
        });
        ASSERT_NE(remedy, shown.actions.end());

        ASSERT_NE(serverProvider(into), nullptr);
        if (at == AtTheName::aFileOfTheUsers) {
            putUsersFile(cut.remote, false);
        } else if (at == AtTheName::theProgramsLaterCopy) {
            // Another file of that name, 2 MB, sent by the program with Replace.
            const std::string other = dir / ("other-" + std::to_string(static_cast<int>(at)));
            ASSERT_EQ(runTool({"sh", "-c",
                               "mkdir -p '" + other + "' && head -c 2097152 /dev/urandom > '" + other +
                                   "/big.bin'"})
                          .status,
                      0);
            const auto item = FileLocation::local(other + "/big.bin");
            std::optional<bool> sent;
            center.transfer(core::FileOperationKind::copy,
                            {ProviderResolution::resolveProvider(item)->stat(item)}, remoteFolder(into),
                            &sheetWindow, &chain, OperationCenter::TransferOrigin::app, {},
                            [&](bool ok) { sent = ok; });
            ASSERT_TRUE(runEventsUntil([&] { return sent.has_value(); }, 120000));
            ASSERT_EQ(sent, true);
            ASSERT_TRUE(same(other + "/big.bin", cut.remote));
        }
        const auto before = digestOf(cut.remote);
        questions.alerts.clear();
        questions.responses = {Alert::firstButton + 1};
        std::optional<bool> acted;
        IssueActionPerformer::perform(*remedy, *problem, cut.record, [&](bool done) { acted = done; });
        if (at == AtTheName::thePartialFile) {
            ASSERT_TRUE(runEventsUntil([&] { return !exists(cut.remote); }, 60000))
                << "the partial file stays";
            settle();
            ASSERT_EQ(questions.alerts.size(), 1u);
            EXPECT_EQ(questions.alerts.front().message.toStdString(), "Delete the partial file “big.bin”?");
            EXPECT_EQ(namesIn(into), "");
            continue;
        }
        ASSERT_TRUE(
            runEventsUntil([&] { return bannerTitled("“big.bin” was left alone").has_value(); }, 60000))
            << "the remedy does not say it left the file";
        settle();
        EXPECT_TRUE(questions.alerts.empty());
        EXPECT_EQ(digestOf(cut.remote), before);
        EXPECT_EQ(namesIn(into), "big.bin\n");
        ErrorCenter::shared().dismiss(bannerTitled("“big.bin” was left alone")->id);
    }
}

// A partial file that grew after the cut, as it does when a server runs the writes it had queued:
// still what the upload sent, from its start on, and short of its planned size, it is the upload's at
// its new length. The folder's next listing offers it so (its store keeps it for a later run), and the
// banner's Delete removes it.
TEST_F(UnfinishedUpload, APartialFileThatGrewAfterTheCutIsStillOffered)
{
    const std::string into = dir / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    const auto cut = uploadCutAt(0.5, into);
    ASSERT_NE(cut.record, nullptr);
    auto provider = serverProvider(into);
    ASSERT_NE(provider, nullptr);
    auto offered = provider->leftovers(remoteFolder(into));
    ASSERT_EQ(offered.size(), 1u);
    const auto left = sizeOf(cut.remote);
    EXPECT_EQ(offered[0].size, left);

    // The next bytes of the source land, as a queued write would write them.
    constexpr std::int64_t grown = 261120;
    ASSERT_EQ(runTool({"dd", "if=" + local(), "of=" + cut.remote, "bs=65536", "iflag=skip_bytes,count_bytes",
                       "oflag=seek_bytes", "conv=notrunc", "skip=" + std::to_string(left),
                       "seek=" + std::to_string(left), "count=" + std::to_string(grown), "status=none"})
                  .status,
              0);
    ASSERT_EQ(sizeOf(cut.remote), left + grown);
    offered = provider->leftovers(remoteFolder(into));
    ASSERT_EQ(offered.size(), 1u) << "the grown partial file is not offered";
    EXPECT_EQ(offered[0].size, left + grown);
    EXPECT_EQ(offered[0].plannedSize, fileSize);
    const auto store =
        AppPaths::applicationSupport() + "/unfinished-uploads/" + uuidText(server.id) + ".json";
    EXPECT_EQ(sftp::UnfinishedUploads(store).in(into).size(), 1u);

    const auto banner = shownLeftoverBanner(into);
    ASSERT_TRUE(banner);
    EXPECT_NE(banner->message.toStdString().find(Format::bytes(left + grown)), std::string::npos)
        << banner->message.toStdString();
    questions.responses = {Alert::firstButton + 1};
    banner->actions[0].handler();
    ASSERT_TRUE(runEventsUntil([&] { return !exists(cut.remote); }, 60000)) << "the grown partial file stays";
    settle();
    EXPECT_EQ(namesIn(into), "");
}

// The banner's Delete of a file left short against a server that does not answer: frozen before the
// Delete, or holding the Delete's move aside once it was confirmed. Within the bound a server is given
// to answer, a banner says that the server did not answer and nothing was deleted yet; once it answers,
// the Delete goes on and the file goes, and so does that banner.
TEST_F(UnfinishedUpload, ALeftoverDeleteAgainstAServerThatDoesNotAnswerSaysNothingWasDeletedYet)
{
    for (const bool frozen : {true, false}) {
        SCOPED_TRACE(frozen ? "frozen before the Delete" : "its move aside held");
        const std::string into = dir / (frozen ? "into-frozen" : "into-held");
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        const auto cut = uploadCutAt(0.5, into);
        ASSERT_NE(cut.record, nullptr);
        ASSERT_NE(serverProvider(into), nullptr);
        const auto banner = shownLeftoverBanner(into);
        ASSERT_TRUE(banner);
        const auto held = dir / "held";
        const auto release = dir / "release";
        if (frozen) {
            sshd.freezeSessions();
        } else {
            holdOne("request", 18, cut.remote, held, release);
        }
        questions.responses = {Alert::firstButton + 1};
        banner->actions[0].handler();
        const auto bound = std::chrono::milliseconds(sftp::SFTPConnection::tidyUpAnswerWait).count();
        ASSERT_TRUE(runEventsUntil([] { return bannerTitled("The server did not answer").has_value(); },
                                   static_cast<int>(bound) + 20000))
            << "nothing says the server did not answer";
        const auto said = bannerTitled("The server did not answer")->message.toStdString();
        EXPECT_EQ(said, "Nothing was deleted yet in “" + RemotePath::lastComponent(into) +
                            "”. Once the server answers, Sorvel deletes only what is still the partial file "
                            "it offered.");
        EXPECT_TRUE(exists(cut.remote));
        if (frozen) {
            sshd.thawSessions();
        } else {
            ASSERT_TRUE(exists(held));
            writeFile(release, "");
        }
        ASSERT_TRUE(runEventsUntil([&] { return !exists(cut.remote); }, 60000)) << "the Delete did not go on";
        settle();
        EXPECT_FALSE(bannerTitled("The server did not answer")) << "the banner stays after the Delete";
        writeFile(dir / "holds", "");
    }
}

// A copy between two folders of the server whose session ends mid-file (the server's sessions killed)
// leaves its partial copy under its final name. While it ran, its card showed its bytes and the file's
// name (its speed is the record's measure of those bytes over time). Its cut is kept as an upload's
// is: the folder's next listing offers the file, Retry makes it whole without a question, and a later
// run (a process of its own) offers it too. Streamed through the program, and copied by the server
// itself.
void UnfinishedUpload::copyCutByAKillIsOfferedAndRetried()
{
    // Copies the fixture's file, in `from` on the server, into `into` and ends the server's sessions once
    // half of it is written.
    auto copyCut = [this](const std::string& from, const std::string& into) -> OperationRecord* {
        auto provider = serverProvider(from);
        EXPECT_NE(provider, nullptr);
        FileItem item;
        auto stat = spawn([&] { item = provider->stat(remoteFolder(local())); });
        EXPECT_TRUE(runEventsUntil([&] { return stat.isFinished(); }));
        stat.get();
        holdWritesFrom(fileSize / 2);
        std::optional<bool> completed;
        center.transfer(core::FileOperationKind::copy, {item}, remoteFolder(into), &sheetWindow, &chain,
                        OperationCenter::TransferOrigin::app, {}, [&](bool ok) { completed = ok; });
        auto* record = center.records().front();
        const auto client = manager.connection(server.id)->ssh;
        std::int64_t bytes = 0;
        int percent = 0;
        bool named = false;
        auto look = [&] {
            bytes = std::max(bytes, record->progress().bytesDone);
            percent = std::max(percent, TransferCard::percent(*record));
            named = named || record->progress().currentFile == std::optional<std::string>("big.bin");
        };
        EXPECT_TRUE(runEventsUntil(
            [&] {
                look();
                return exists(heldSignal()) || completed;
            },
            120000))
            << "the copy's writes held";
        EXPECT_FALSE(completed) << "the copy ended before its writes were held";
        // What the card shows of the bytes that arrived before the hold, while the copy waits.
        runEventsUntil(
            [&] {
                look();
                return bytes > fileSize / 4 && percent > 0 && named;
            },
            20000);
        EXPECT_GT(bytes, fileSize / 4) << "the card shows no bytes";
        EXPECT_GT(percent, 0) << "the card shows no progress";
        EXPECT_TRUE(named) << "the card shows no name";
        holdWritesFrom(std::nullopt);
        sshd.killSessions();
        EXPECT_TRUE(runEventsUntil([&] { return completed.has_value(); }, 60000)) << "the copy's end";
        EXPECT_EQ(completed, false);
        EXPECT_TRUE(droppedByTheManager(client));
        return record;
    };
    // The local file of the fixture, which the server sees in a folder of its own.
    const auto from = RemotePath::parent(local());
    if (const char* into = std::getenv(leaveIntoVariable)) {
        ASSERT_NE(copyCut(from, into), nullptr);
        return;
    }
    // A later run offers what an earlier one left (before this run connects: its store is the earlier
    // run's from then on).
    ScratchDir support;
    const std::string later = dir / "later";
    ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
    const auto store = cutInAnEarlierRun(later, support);
    ASSERT_GT(sizeOf(later + "/big.bin"), 0) << "the first run left the copy short";
    ASSERT_LT(sizeOf(later + "/big.bin"), fileSize);
    ASSERT_FALSE(sftp::UnfinishedUploads(store).in(later).empty());
    auto provider = serverProvider(later);
    ASSERT_NE(provider, nullptr);
    auto offered = provider->leftovers(remoteFolder(later));
    ASSERT_EQ(offered.size(), 1u) << "the partial copy is not offered after a restart";
    EXPECT_EQ(offered[0].plannedSize, fileSize);

    // In this run.
    const std::string into = dir / "into";
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    auto* record = copyCut(from, into);
    ASSERT_NE(record, nullptr);
    const std::string copy = into + "/big.bin";
    const auto left = sizeOf(copy);
    ASSERT_GT(left, 0);
    ASSERT_LT(left, fileSize);

    provider = serverProvider(into);
    ASSERT_NE(provider, nullptr);
    offered = provider->leftovers(remoteFolder(into));
    ASSERT_EQ(offered.size(), 1u) << "the partial copy is not offered";
    EXPECT_EQ(offered[0].location, remoteFolder(copy));
    EXPECT_EQ(offered[0].size, left);
    EXPECT_EQ(offered[0].plannedSize, fileSize);

    questions.conflicts.clear();
    OperationRecord* again = nullptr;
    ASSERT_NO_FATAL_FAILURE(retryToItsEnd(*record, again));
    EXPECT_EQ(again->state(), State::succeeded);
    EXPECT_TRUE(questions.conflicts.empty());
    EXPECT_TRUE(same(local(), copy));
    EXPECT_EQ(namesIn(into), "big.bin\n");
    EXPECT_TRUE(provider->leftovers(remoteFolder(into)).empty());
}

TEST_F(UnfinishedUpload, ACopyWithinTheServerCutByAKillIsOfferedAndRetriedAsAnUploadIs)
{
    copyCutByAKillIsOfferedAndRetried();
}

class ServerCopy : public UnfinishedUpload {
protected:
    ServerCopy() : UnfinishedUpload(true) {}
};

TEST_F(ServerCopy, ACopyByTheServerCutByAKillIsOfferedAndRetriedAsAnUploadIs)
{
    copyCutByAKillIsOfferedAndRetried();
}

} // namespace
