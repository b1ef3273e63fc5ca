// Helpers of the pane model's tests: folders made in a scratch folder, a pane whose listings the test
// can wait for, and a server whose folders are a scratch folder served through the local provider
// (server connections arrive later; the pane reaches a server only through ProviderRegistry, so this
// is the registry a connected server would be).
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

inline void makeFolder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

// The names of a list of items (a vector, or one of the pane's views of its listing).
template <typename Items> std::vector<std::string> namesOf(const Items& items)
{
    std::vector<std::string> names;
    for (const auto& item : items) {
        names.push_back(item.name);
    }
    return names;
}

// Waits until the pane has applied `count` listings in all since it was made, and nothing it started
// waits any more.
inline bool waitForListings(app::PaneModel& pane, std::uint64_t count)
{
    return runEventsUntil([&] { return pane.generation() >= count && !pane.isLoading(); });
}

// A scratch folder, the log, and panes that write nothing into the application state.
class PaneTest : public ::testing::Test {
protected:
    ~PaneTest() override { core::DirectoryListingCache::shared().removeAll(); }

    // A place in the scratch folder; "" is the folder itself.
    FileLocation at(const std::string& name) const { return FileLocation::local(name.empty() ? dir.path() : dir / name); }

    // A pane at `location` that has listed nothing yet.
    static std::unique_ptr<app::PaneModel> paneAt(const FileLocation& location, int index = 0)
    {
        app::PaneSnapshot snapshot;
        snapshot.location = location;
        auto pane = std::make_unique<app::PaneModel>(index, snapshot);
        pane->setPersists(false);
        return pane;
    }
    // A pane whose first listing has been applied.
    static std::unique_ptr<app::PaneModel> listedPaneAt(const FileLocation& location, int index = 0)
    {
        auto pane = paneAt(location, index);
        pane->reload(true);
        EXPECT_TRUE(waitForListings(*pane, 1));
        return pane;
    }

    ScratchDir dir;
    LogRecorder log;
};

// The folders of one server, kept in a local folder: "/a/b" on the server is root + "/a/b".
class FolderServer : public FileProvider {
public:
    FolderServer(QUuid id, std::string root) : id_(id), root_(std::move(root)) {}

    const QUuid& id() const { return id_; }
    FileLocation at(const std::string& path) const { return FileLocation::remote(id_, path); }

    // While held, every listing waits in the provider until release().
    void hold()
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    int running() const { return running_; }
    int peak() const { return peak_; }
    int listings() const { return listings_; }

    std::string providerID() const override { return uuidText(id_); }
    ProviderCapabilities capabilities() const override { return ProviderCapabilities::local(); }
    std::vector<FileItem> list(const FileLocation& folder, bool includeHidden) override
    {
        ++listings_;
        int now = ++running_;
        for (int seen = peak_; now > seen && !peak_.compare_exchange_weak(seen, now);) {
        }
        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [&] { return !held_; });
        }
        struct Leave {
            std::atomic<int>& running;
            ~Leave() { --running; }
        } leave{running_};
        auto items = core::LocalFileProvider::shared().list(local(folder), includeHidden);
        for (auto& item : items) {
            item.location = FileLocation::remote(id_, folder.appending(item.name).path());
        }
        return items;
    }
    FileItem stat(const FileLocation& location) override
    {
        auto item = core::LocalFileProvider::shared().stat(local(location));
        item.location = location;
        return item;
    }
    bool exists(const FileLocation& location) noexcept override
    {
        return core::LocalFileProvider::shared().exists(local(location));
    }
    void createDirectory(const FileLocation&) override { unsupported(); }
    void move(const FileLocation&, const FileLocation&) override { unsupported(); }
    void copy(const FileLocation&, const FileLocation&, const CopyProgress&) override { unsupported(); }
    void removeItem(const FileLocation&) override { unsupported(); }
    std::optional<FileLocation> moveToTrash(const FileLocation&) override { return std::nullopt; }
    std::optional<SpaceInfo> spaceInfo(const FileLocation& location) override
    {
        return core::LocalFileProvider::shared().spaceInfo(local(location));
    }

private:
    FileLocation local(const FileLocation& remote) const
    {
        return FileLocation::local(remote.path() == "/" ? root_ : root_ + remote.path());
    }
    [[noreturn]] static void unsupported() { throw SorvelError::unsupported("change on a test server"); }

    QUuid id_;
    std::string root_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    std::atomic<int> running_{0};
    std::atomic<int> peak_{0};
    std::atomic<int> listings_{0};
};

// The registry of connected servers: a server listed in `reachable` connects on request.
class TestRegistry : public app::ProviderRegistry {
public:
    std::shared_ptr<FileProvider> provider(const QUuid& serverID) override
    {
        std::lock_guard guard(lock_);
        auto found = connected_.find(serverID);
        return found == connected_.end() ? nullptr : found->second;
    }
    std::shared_ptr<FileProvider> connect(const ServerConfig& config) override
    {
        std::lock_guard guard(lock_);
        ++connects;
        auto found = reachable.find(config.id);
        if (found == reachable.end()) {
            throw SorvelError::system(ErrorIdentity{IssueDomain::ssh, static_cast<std::int64_t>(SSHIssueCode::unreachable),
                                                    "The server cannot be reached.", std::nullopt, {}});
        }
        connected_[config.id] = found->second;
        return found->second;
    }
    void markConnected(const std::shared_ptr<FolderServer>& server) { markConnected(server->id(), server); }
    void markConnected(const QUuid& serverID, std::shared_ptr<FileProvider> provider)
    {
        std::lock_guard guard(lock_);
        connected_[serverID] = std::move(provider);
    }

    std::map<QUuid, std::shared_ptr<FileProvider>> reachable;
    std::atomic<int> connects{0};

private:
    std::mutex lock_;
    std::map<QUuid, std::shared_ptr<FileProvider>> connected_;
};

// Installs a registry for one test and removes it after.
class InstalledRegistry {
public:
    InstalledRegistry() : registry(std::make_shared<TestRegistry>()) { app::ProviderResolution::install(registry); }
    ~InstalledRegistry() { app::ProviderResolution::install(nullptr); }
    InstalledRegistry(const InstalledRegistry&) = delete;
    InstalledRegistry& operator=(const InstalledRegistry&) = delete;

    std::shared_ptr<TestRegistry> registry;
};

} // namespace sorvel::testing
