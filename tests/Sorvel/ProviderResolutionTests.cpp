// Which provider serves a location: local folders and the applications view the local provider, a
// connected server its registered provider, a remembered server connected once on demand, and an
// unknown server the "Item not found" error. Resolution runs off the UI thread as the pane runs it.
#include <gtest/gtest.h>

#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Concurrency/Task.h"
#include "tests/Sorvel/PaneTestSupport.h"
#include "tests/Sorvel/SFTPFolderServer.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// The SorvelError a failed resolution threw.
SorvelError thrownError(const Outcome<std::shared_ptr<FileProvider>>& outcome)
{
    // A resolution that succeeds counts as a failure of the test, but ADD_FAILURE only records it
    // and does not leave the function, so an error still has to be returned.
    if (outcome.succeeded()) {
        ADD_FAILURE() << "resolved";
        return SorvelError::io("resolved");
    }
    // The stored exception can be read only by throwing it again. One that is not a SorvelError is
    // not caught here and leaves the function.
    try {
        std::rethrow_exception(outcome.error());
    } catch (const SorvelError& error) {
        return error;
    }
}

class ProviderResolutionTest : public ::testing::Test {
protected:
    // As the pane does it: on a worker, while the main thread runs its events.
    Outcome<std::shared_ptr<FileProvider>> resolveOffMainThread(const FileLocation& location)
    {
        // The location is captured by value, as the worker must not depend on the caller's
        // reference. A failure comes back inside the Outcome, where thrownError reads it.
        auto task = spawn([location] {
            return Outcome<std::shared_ptr<FileProvider>>::of([&] { return ProviderResolution::resolveProvider(location); });
        });
        // Calling get() at once would block the main thread, and a step the resolution hands to
        // that thread could then never run.
        EXPECT_TRUE(runEventsUntil([&] { return task.isFinished(); }));
        return task.get();
    }

    // Only puts the server into the shared state; nothing is connected by it.
    ServerConfig remember(const QUuid& id)
    {
        ServerConfig config{id, "Build box", "build.example", 22, "ann", SSHAuthMethod::agent(), std::nullopt};
        AppStateStore::shared().upsertServer(config);
        return config;
    }

    void TearDown() override
    {
        // The store is shared by the whole process, so a server left in it would still be
        // remembered in the next test.
        AppStateStore::shared().update([](AppState& state) { state.servers.clear(); });
    }

    ScratchDir dir;
    InstalledRegistry installed;
};

TEST_F(ProviderResolutionTest, LocalLocationsAndTheApplicationsViewGetTheLocalProvider)
{
    for (const auto& location : {FileLocation::local("/tmp"), FileLocation::applications()}) {
        auto outcome = resolveOffMainThread(location);
        ASSERT_TRUE(outcome.succeeded());
        // Compared by address: it must be the shared provider itself, not an equal one.
        EXPECT_EQ(outcome.value().get(), &core::LocalFileProvider::shared());
    }
    EXPECT_EQ(installed.registry->connects, 0);
}

TEST_F(ProviderResolutionTest, ConnectedServerGetsItsProviderWithoutConnecting)
{
    SFTPFolderServer server(dir.path());
    // The server is not put into the store here, so the provider has to come from the registry's
    // connected servers.
    installed.registry->markConnected(server.id(), server.provider());
    auto outcome = resolveOffMainThread(server.at("/"));
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.value(), server.provider());
    EXPECT_EQ(installed.registry->connects, 0);
}

TEST_F(ProviderResolutionTest, RememberedServerConnectsOnceAndIsRegisteredAfter)
{
    SFTPFolderServer server(dir.path());
    remember(server.id());
    // Makes the connection attempt succeed. The first pass connects and the second finds the
    // provider registered, so the count ends at 1, not 2.
    installed.registry->reachable[server.id()] = server.provider();
    for (int i = 0; i < 2; ++i) {
        auto outcome = resolveOffMainThread(server.at("/home/ann"));
        ASSERT_TRUE(outcome.succeeded());
        EXPECT_EQ(outcome.value(), server.provider());
    }
    EXPECT_EQ(installed.registry->connects, 1);
}

TEST_F(ProviderResolutionTest, FailedConnectionPassesItsErrorOn)
{
    auto id = QUuid::createUuid();
    // Remembered but given no entry in reachable, so the attempt to connect is made and fails.
    remember(id);
    auto error = thrownError(resolveOffMainThread(FileLocation::remote(id, "/")));
    EXPECT_EQ(error.issueIdentity().domain, IssueDomain::ssh);
    EXPECT_EQ(error.issueIdentity().code, static_cast<std::int64_t>(SSHIssueCode::unreachable));
}

TEST_F(ProviderResolutionTest, ServerNoLongerRememberedIsNotFound)
{
    // A fresh id that is neither remembered nor connected.
    auto error = thrownError(resolveOffMainThread(FileLocation::remote(QUuid::createUuid(), "/srv")));
    EXPECT_EQ(error.kind(), SorvelError::Kind::notFound);
    EXPECT_STREQ(error.what(), "Item not found: server");
    EXPECT_EQ(installed.registry->connects, 0);
}

TEST_F(ProviderResolutionTest, WithoutServerConnectionsARememberedServerIsNotConnected)
{
    // Takes away the connections the fixture installed. The server is still remembered, which
    // tells this error from the "not found" one.
    ProviderResolution::install(nullptr);
    auto id = QUuid::createUuid();
    remember(id);
    auto error = thrownError(resolveOffMainThread(FileLocation::remote(id, "/")));
    EXPECT_EQ(error.issueIdentity().code, static_cast<std::int64_t>(SorvelIssueCode::serverNotConnected));
}

} // namespace
