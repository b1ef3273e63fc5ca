// The provider registry: which provider serves a location and which transfer service a server, under
// look-ups from many threads while servers register and unregister (also run by `make test-tsan`), and
// the engine wired to both look-ups. The registered services are real SFTP providers over OpenSSH's
// sftp-server.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Sorvel/Panes/ProviderStore.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "tests/Support/ChildSFTPServer.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::app {

namespace {

using sorvel::testing::ChildSFTPServer;
using sorvel::testing::ScratchDir;

// One connection's provider and transfer service over a child sftp-server showing `folder`.
struct Server {
    explicit Server(const std::string& folder, QUuid serverID = QUuid::createUuid())
        : id(serverID), child(ChildSFTPServer::Options{{"-d", folder}, {}, false, {}}), client(std::make_shared<sftp::SFTPClient>(child.channel(), 16)),
          provider(std::make_shared<sftp::SFTPFileProvider>(id, client)),
          transfer(std::make_shared<sftp::SFTPTransferService>(client, nullptr, TransferSettings{}))
    {
    }
    ~Server() { client->shutdown(); }

    QUuid id;
    ChildSFTPServer child;
    std::shared_ptr<sftp::SFTPClient> client;
    std::shared_ptr<FileProvider> provider;
    std::shared_ptr<RemoteTransferring> transfer;
};

FileProvider* local()
{
    return &core::LocalFileProvider::shared();
}

TEST(ProviderStore, LocalLocationsAndTheApplicationsViewGetTheLocalProvider)
{
    ProviderStore store;
    EXPECT_EQ(store.provider(FileLocation::local("/tmp")).get(), local());
    EXPECT_EQ(store.provider(FileLocation::applications()).get(), local());
    EXPECT_EQ(store.provider(FileLocation::remote(QUuid::createUuid(), "/")), nullptr);
    EXPECT_EQ(store.engine()->provider(FileLocation::local("/")).get(), local());
}

TEST(ProviderStore, RegisteringReplacesBothEntriesAndUnregisteringEndsBoth)
{
    ScratchDir dir;
    Server first(dir.path());
    // The same server connected again.
    Server second(dir.path(), first.id);
    ProviderStore store;
    const auto location = FileLocation::remote(first.id, dir.path());

    store.registerServer(first.id, first.provider, first.transfer);
    EXPECT_EQ(store.provider(location), first.provider);
    EXPECT_EQ(store.transfer(first.id), first.transfer);
    EXPECT_EQ(store.engine()->transferService(first.id), first.transfer);
    // The engine reaches the server through the registry.
    ::close(::open((dir / "listed").c_str(), O_CREAT | O_WRONLY, 0644));
    auto items = store.engine()->provider(location)->list(location, false);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "listed");

    store.registerServer(first.id, second.provider, second.transfer);
    EXPECT_EQ(store.provider(location), second.provider);
    EXPECT_EQ(store.transfer(first.id), second.transfer);

    // Unregistering a server that was never registered changes nothing.
    store.unregister(QUuid::createUuid());
    EXPECT_EQ(store.provider(location), second.provider);

    store.unregister(first.id);
    EXPECT_EQ(store.provider(location), nullptr);
    EXPECT_EQ(store.transfer(first.id), nullptr);
    try {
        store.engine()->provider(location);
        ADD_FAILURE() << "no error for a server that is not registered";
    } catch (const core::OperationError& error) {
        EXPECT_EQ(error.kind(), core::OperationError::Kind::noProvider);
        EXPECT_EQ(error.payload(), dir.path());
    }
    // What was looked up before stays usable.
    EXPECT_EQ(second.provider->list(location, false).size(), 1u);
}

// Look-ups on eight threads while one server registers and unregisters over and over: each sees the
// server's two services both or neither, and the local provider throughout.
TEST(ProviderStore, LookUpsFromManyThreadsSeeBothEntriesOrNeither)
{
    ScratchDir dir;
    Server server(dir.path());
    ProviderStore store;
    const auto location = FileLocation::remote(server.id, "/");
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::atomic<long> seen{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                auto provider = store.provider(location);
                auto transfer = store.transfer(server.id);
                auto engineTransfer = store.engine()->transferService(server.id);
                if ((provider && provider != server.provider) || (transfer && transfer != server.transfer) ||
                    (engineTransfer && engineTransfer != server.transfer) ||
                    store.provider(FileLocation::local("/")).get() != local()) {
                    ++mismatches;
                }
                seen += provider ? 1 : 0;
            }
        });
    }
    for (int round = 0; round < 2000; ++round) {
        store.registerServer(server.id, server.provider, server.transfer);
        store.unregister(server.id);
    }
    store.registerServer(server.id, server.provider, server.transfer);
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(store.provider(location), server.provider);
}

} // namespace

} // namespace sorvel::app
