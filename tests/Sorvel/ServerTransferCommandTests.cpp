// The copy and move command across a server, as a pane starts it: the operation centre's engine
// reaches the server through the provider registry, which holds the real SFTP provider and transfer
// service over OpenSSH's sftp-server. The files arrive, a move leaves nothing behind, and the undo
// step takes the change back; undoing a copy onto the server, which has no Trash, is refused and told
// instead of deleting the copy for good.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/ChildSFTPServer.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using core::FileOperationKind;
using State = OperationRecord::State;

namespace {

// One connection to a child sftp-server, registered as the program registers a connected server.
class ServerTransferCommandTest : public OperationsTest {
protected:
    ServerTransferCommandTest()
        : child(ChildSFTPServer::Options{{"-d", tree.path()}, {}, false, {}}),
          client(std::make_shared<sftp::SFTPClient>(child.channel(), 16))
    {
        ProviderStore::shared().registerServer(
            server, std::make_shared<sftp::SFTPFileProvider>(server, client),
            std::make_shared<sftp::SFTPTransferService>(client, nullptr, TransferSettings{}));
        operationServices().resolveProvider = [](const FileLocation& location) {
            return ProviderStore::shared().provider(location);
        };
        ::mkdir((tree / "local").c_str(), 0755);
        ::mkdir((tree / "remote").c_str(), 0755);
    }
    ~ServerTransferCommandTest() override
    {
        ProviderStore::shared().unregister(server);
        client->shutdown();
    }

    // The same place on this machine as a local or a server location.
    FileLocation local(const std::string& name) { return FileLocation::local(tree / name); }
    FileLocation remote(const std::string& name) { return FileLocation::remote(server, tree / name); }
    FileItem item(const FileLocation& location)
    {
        return ProviderStore::shared().provider(location)->stat(location);
    }

    std::optional<bool> run(FileOperationKind kind, const FileItem& source, const FileLocation& destination)
    {
        std::optional<bool> completed;
        center.transfer(kind, {source}, destination, &sheetWindow, &chain,
                        OperationCenter::TransferOrigin::app, {}, [&](bool ok) { completed = ok; });
        EXPECT_TRUE(runEventsUntil([&] { return completed.has_value(); }));
        return completed;
    }

    ScratchDir tree;
    QUuid server = QUuid::createUuid();
    ChildSFTPServer child;
    std::shared_ptr<sftp::SFTPClient> client;
    OperationCenter center;
    UndoChain chain;
    QObject sheetWindow;
};

TEST_F(ServerTransferCommandTest, CopiesAndMovesToAndFromTheServerArriveAndUndoTakesThemBack)
{
    struct Case {
        const char* name;
        FileOperationKind kind;
        bool fromServer;
        bool undoRefused;
    };
    const Case cases[] = {
        {"copy up", FileOperationKind::copy, false, true},
        {"copy down", FileOperationKind::copy, true, false},
        {"move up", FileOperationKind::move, false, false},
        {"move down", FileOperationKind::move, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = c.fromServer ? "remote" : "local";
        const std::string to = c.fromServer ? "local" : "remote";
        ::mkdir((tree / (from + "/docs")).c_str(), 0755);
        writeFile(tree / (from + "/docs/a.txt"), "alpha");
        writeFile(tree / (from + "/docs/b.bin"), std::string(300000, 'b'));
        const auto source = c.fromServer ? remote(from + "/docs") : local(from + "/docs");
        const auto destination = c.fromServer ? local(to) : remote(to);

        ASSERT_EQ(run(c.kind, item(source), destination), true);
        auto* record = center.records().front();
        EXPECT_EQ(record->state(), State::succeeded);
        EXPECT_TRUE(record->issues().empty());
        EXPECT_EQ(record->serverID(), server);
        EXPECT_EQ(readFile(tree / (to + "/docs/a.txt")), "alpha");
        EXPECT_EQ(readFile(tree / (to + "/docs/b.bin")), std::string(300000, 'b'));
        EXPECT_EQ(exists(tree / (from + "/docs")), c.kind == FileOperationKind::copy);

        ASSERT_TRUE(chain.canUndo());
        const auto told = banners.reports.size() + banners.pushed.size();
        auto undo = chain.undo();
        ASSERT_TRUE(runEventsUntil([&] { return undo->isFinished(); }));
        EXPECT_EQ(exists(tree / (to + "/docs/a.txt")), c.undoRefused);
        EXPECT_EQ(banners.reports.size() + banners.pushed.size(), told + (c.undoRefused ? 1 : 0));
        ASSERT_TRUE(exists(tree / (from + "/docs/b.bin")));
        EXPECT_EQ(readFile(tree / (from + "/docs/a.txt")), "alpha");
        runTool({"rm", "-rf", tree / (from + "/docs"), tree / (to + "/docs")});
    }
}

} // namespace
