// An upload of a new file onto the loopback sshd whose sessions are killed midway: the file is written
// at its own name, so what arrived stays there under it. The record names it with the bytes it got,
// the folder's next listing offers it as the other left-over items are offered, and Retry of the
// record replaces it without a conflict question or a data loss warning, since nothing of the user's
// stood there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "Sorvel/Servers/ConnectionProviderRegistry.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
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

class UnfinishedUpload : public OperationsTest {
protected:
    UnfinishedUpload()
    {
        ssh::KnownHostsStore store(std::nullopt, ssh::KnownHostsStore::defaultAppFile());
        for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
            store.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey(type)));
        }
        // The file goes by SFTP writes, the way that writes a new file at its own name.
        SettingsStore::standard().set(SettingsKey::sshTarMode, std::string("never"));
        AppStateStore::shared().upsertServer(server);
        ProviderResolution::install(std::make_shared<ConnectionProviderRegistry>(registry, manager));
        operationServices().markConnectionLost = [this](const QUuid& id) { manager.markLost(id); };
        EXPECT_EQ(runTool({"sh", "-c", "head -c " + std::to_string(fileSize) + " /dev/urandom > '" + local() + "'"})
                      .status,
                  0);
    }
    ~UnfinishedUpload() override
    {
        manager.disconnectAll();
        ProviderResolution::install(previousRegistry_);
        SettingsStore::standard().remove(SettingsKey::sshTarMode);
        AppStateStore::shared().update([](AppState& state) { state.servers.clear(); });
    }

    std::string local() const { return dir / "big.bin"; }
    FileLocation remoteFolder(const std::string& name) const { return FileLocation::remote(server.id, dir / name); }
    FileItem localItem() const { return ProviderResolution::resolveProvider(FileLocation::local(local()))->stat(FileLocation::local(local())); }
    std::shared_ptr<sftp::SFTPFileProvider> serverProvider()
    {
        std::shared_ptr<FileProvider> provider;
        auto task = spawn([&] { provider = ProviderResolution::resolveProvider(remoteFolder("")); });
        EXPECT_TRUE(runEventsUntil([&] { return task.isFinished(); })) << "the server's provider";
        task.get();
        return std::dynamic_pointer_cast<sftp::SFTPFileProvider>(provider);
    }
    // The failed upload asks the manager to check its connection, which drops it off the UI thread a
    // moment later; until then a resolution would still hand out the dead connection's provider.
    bool droppedByTheManager(const std::shared_ptr<ssh::SSHClient>& lost)
    {
        return runEventsUntil([&] {
            const auto live = manager.connection(server.id);
            return !live || live->ssh != lost;
        });
    }
    bool same(const std::string& a, const std::string& b) { return runTool({"cmp", "-s", a, b}).status == 0; }

    std::shared_ptr<ProviderRegistry> previousRegistry_ = ProviderResolution::installed();
    ScratchDir dir;
    LoopbackSSHD sshd;
    InstalledServerPrompts prompts;
    ServerConfig server{QUuid::createUuid(), "Loopback", "127.0.0.1", sshd.port(), LoopbackSSHD::user(),
                        SSHAuthMethod::publicKey(sshd.clientKeyPath()), std::nullopt};
    // The program's registry: the operation engine finds server providers there.
    ProviderStore& registry = ProviderStore::shared();
    ConnectionManager manager{registry,
                              std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::Backend::memoryOnly)};
    OperationCenter center;
    UndoChain chain;
    QObject sheetWindow;
};

TEST_F(UnfinishedUpload, AFileCutShortUnderItsNameIsNamedOfferedAndReplacedByRetryWithoutAQuestion)
{
    for (const double share : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(share);
        const std::string name = "into-" + std::to_string(static_cast<int>(share * 100));
        ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
        const std::string remote = dir / (name + "/big.bin");
        questions.conflicts.clear();
        questions.manifests.clear();

        // Connected, as a pane showing the server has it.
        ASSERT_NE(serverProvider(), nullptr);
        std::optional<bool> completed;
        center.transfer(core::FileOperationKind::copy, {localItem()}, remoteFolder(name), &sheetWindow, &chain,
                        OperationCenter::TransferOrigin::app, {}, [&](bool ok) { completed = ok; });
        auto* record = center.records().front();
        ASSERT_TRUE(runEventsUntil([&] { return sizeOf(remote) >= share * fileSize || completed; }, 60000))
            << "the upload reaching its share";
        ASSERT_FALSE(completed) << "the upload ended before the kill: " << (record->issues().empty() ? std::string("no issue") : record->issues().front().issue.message) << " size " << sizeOf(remote);
        // Held where it is while the sessions go: the writes already sent arrive, no more are read.
        record->pause();
        ASSERT_TRUE(runEventsUntil([&] { return record->progress().isPaused; })) << "the upload held at its gate";
        const auto client = manager.connection(server.id)->ssh;
        sshd.killSessions();
        ASSERT_TRUE(runEventsUntil([&] { return !client->isConnected(); })) << "the client seeing its server gone";
        record->resume();
        ASSERT_TRUE(runEventsUntil([&] { return completed.has_value(); }, 60000)) << "the upload's end";
        EXPECT_EQ(completed, false);
        ASSERT_TRUE(droppedByTheManager(client)) << "the manager dropping the lost connection";

        // On the server: the file short under its own name, and nothing else.
        const auto left = sizeOf(remote);
        EXPECT_GT(left, 0);
        EXPECT_LT(left, fileSize);
        EXPECT_EQ(namesIn(dir / name), "big.bin\n");
        EXPECT_EQ(sizeOf(local()), fileSize);

        // The record names it, with the bytes it got.
        std::optional<TransferIssue> named;
        for (const auto& explained : record->issues()) {
            if (explained.issue.sourcePath == remote) {
                named = explained.issue;
            }
        }
        ASSERT_TRUE(named) << "an issue naming " << remote;
        EXPECT_EQ(named->destinationPath, remote);
        // The bytes the server acknowledged; writes it took without answering may come on top.
        const auto soFar = std::stoll(named->facts.at("bytesDoneInFile"));
        EXPECT_GE(left, share * fileSize);
        EXPECT_GT(soFar, 0);
        EXPECT_LE(soFar, left);
        EXPECT_NE(named->message.find(std::to_string(soFar) + " of its " + std::to_string(fileSize) + " bytes"),
                  std::string::npos)
            << named->message;
        const auto explanation =
            core::ErrorExplainer::quickExplanation(*named, core::ExplainPresentation::asking(false));
        EXPECT_EQ(explanation.title, "Unfinished item left on the server");
        // The window's technical line carries what arrived.
        EXPECT_NE(explanation.technical.find(std::to_string(soFar) + " of its " + std::to_string(fileSize) + " bytes"),
                  std::string::npos)
            << explanation.technical;

        // The folder's next listing offers it, on a new connection.
        auto provider = serverProvider();
        ASSERT_NE(provider, nullptr);
        auto offered = provider->leftovers(remoteFolder(name));
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].location, FileLocation::remote(server.id, remote));
        EXPECT_EQ(offered[0].kind, core::StaleSetAsides::Entry::Kind::partialCopy);
        EXPECT_EQ(offered[0].size, left);

        // Retry asks nothing and puts the whole file in its place.
        const auto records = center.records().size();
        center.retryFailed(*record, &sheetWindow, &chain);
        ASSERT_EQ(center.records().size(), records + 1);
        auto* again = center.records().front();
        ASSERT_TRUE(runEventsUntil([&] { return again->state() != State::running; }, 60000)) << "the retry's end";
        EXPECT_EQ(again->state(), State::succeeded);
        EXPECT_TRUE(questions.conflicts.empty());
        EXPECT_TRUE(questions.manifests.empty());
        EXPECT_TRUE(same(local(), remote));
        EXPECT_EQ(namesIn(dir / name), "big.bin\n");
        EXPECT_TRUE(provider->leftovers(remoteFolder(name)).empty());
        // The old record's word about the short file is answered: it offers its removal no more.
        for (const auto& explained : record->issues()) {
            if (explained.issue.sourcePath == remote) {
                EXPECT_TRUE(explained.retried);
            }
        }
    }
}

// What stands there no longer being the short file the upload left (the user put a file of the full
// size there since) is asked about as any other conflict.
TEST_F(UnfinishedUpload, AFileReplacedSinceIsAskedAboutOnRetry)
{
    ASSERT_EQ(::mkdir((dir / "into").c_str(), 0755), 0);
    const std::string remote = dir / "into/big.bin";
    ASSERT_NE(serverProvider(), nullptr);
    std::optional<bool> completed;
    center.transfer(core::FileOperationKind::copy, {localItem()}, remoteFolder("into"), &sheetWindow, &chain,
                    OperationCenter::TransferOrigin::app, {}, [&](bool ok) { completed = ok; });
    auto* record = center.records().front();
    ASSERT_TRUE(runEventsUntil([&] { return sizeOf(remote) >= fileSize / 4 || completed; }, 60000));
    ASSERT_FALSE(completed);
    record->pause();
    const auto client = manager.connection(server.id)->ssh;
    sshd.killSessions();
    ASSERT_TRUE(runEventsUntil([&] { return !client->isConnected(); }));
    record->resume();
    ASSERT_TRUE(runEventsUntil([&] { return completed.has_value(); }, 60000));
    ASSERT_LT(sizeOf(remote), fileSize);
    ASSERT_TRUE(droppedByTheManager(client)) << "the manager dropping the lost connection";

    ASSERT_EQ(runTool({"sh", "-c", "head -c " + std::to_string(fileSize) + " /dev/zero > '" + remote + "'"}).status, 0);
    questions.conflictAnswer = [](const std::vector<core::ConflictInfo>&) { return std::nullopt; };
    center.retryFailed(*record, &sheetWindow, &chain);
    auto* again = center.records().front();
    ASSERT_TRUE(runEventsUntil([&] { return again->state() != State::running; }, 60000));
    ASSERT_EQ(questions.conflicts.size(), 1u) << (again->issues().empty() ? std::string("no issue") : again->issues().front().issue.message);
    EXPECT_EQ(questions.conflicts[0].at(0).existing.location, FileLocation::remote(server.id, remote));
    EXPECT_EQ(sizeOf(remote), fileSize);
    EXPECT_EQ(runTool({"cmp", "-s", remote, "/dev/zero", "-n", std::to_string(fileSize)}).status, 0);
}

} // namespace
