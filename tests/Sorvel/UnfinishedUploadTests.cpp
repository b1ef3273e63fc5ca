// An upload of a new file onto the loopback sshd whose sessions are cut midway: the file is written at
// its own name, so what arrived stays there under it. The record names it with at least the bytes it
// got, the folder's listings offer it with what it holds so far (in this run and after a restart), an
// offer is checked again before it is acted on, and Retry of the record replaces it without a conflict
// question or a data loss warning, since nothing of the user's stood there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

#include <QPushButton>
#include <QToolButton>

#include "Sorvel/Issues/ErrorCenter.h"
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
    UnfinishedUpload()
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
    }

    // The program's own known_hosts, wherever it is now, trusts the server.
    void trust() const
    {
        ssh::KnownHostsStore store(std::nullopt, ssh::KnownHostsStore::defaultAppFile());
        for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
            store.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey(type)));
        }
    }
    std::string local() const { return dir / "big.bin"; }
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

    std::shared_ptr<ProviderRegistry> previousRegistry_ = ProviderResolution::installed();
    ScratchDir dir;
    // Its SFTP service behind the relay that can hold an upload's writes from a given offset on.
    LoopbackSSHD sshd{{"Subsystem sftp python3 " + std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py --hold-writes " +
                       (dir / "hold-writes") + " -- /usr/lib/openssh/sftp-server"}};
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

    center.retryFailed(*cut.record, &sheetWindow, &chain);
    auto* again = center.records().front();
    ASSERT_TRUE(runEventsUntil([&] { return again->state() != State::running; }, 120000)) << "the retry's end";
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
    struct Environment {
        std::string previous = std::getenv("SORVEL_APP_SUPPORT") ? std::getenv("SORVEL_APP_SUPPORT") : "";
        ~Environment() { ::setenv("SORVEL_APP_SUPPORT", previous.c_str(), 1); }
    } restored;
    ::setenv("SORVEL_APP_SUPPORT", support.path().c_str(), 1);
    trust();
    const std::string folder = dir / "into";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    runCurrentTestAgain({}, {{"SORVEL_APP_SUPPORT", support.path()},
                             {leaveIntoVariable, folder},
                             {serverVariable, uuidText(server.id)}});
    const auto& into = folder;
    const std::string remote = into + "/big.bin";
    ASSERT_GT(sizeOf(remote), 0) << "the first run left the file short";
    ASSERT_LT(sizeOf(remote), fileSize) << "the first run left the file short";
    const std::string store = support.path() + "/unfinished-uploads/" + uuidText(server.id) + ".json";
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

} // namespace
