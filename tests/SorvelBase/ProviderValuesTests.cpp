// The values the provider interfaces exchange, and a small provider that shows the interfaces can be
// implemented and used through their base classes.
#include <map>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/ProblemProbing.h"
#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelBase/Providers/SSHChannels.h"

using namespace sorvel;

TEST(ProviderValues, Capabilities)
{
    ProviderCapabilities some{ProviderCapabilities::trash, ProviderCapabilities::symlinks};
    EXPECT_EQ(some.rawValue, 65);
    EXPECT_TRUE(some.contains(ProviderCapabilities::trash));
    EXPECT_FALSE(some.contains(ProviderCapabilities::watch));
    EXPECT_FALSE(some.contains(ProviderCapabilities::trash | ProviderCapabilities::watch));
    EXPECT_EQ(ProviderCapabilities::local().rawValue, 127);
    EXPECT_EQ(ProviderCapabilities::sftp().rawValue, 64);
    some.remove(ProviderCapabilities::trash);
    EXPECT_EQ(some, ProviderCapabilities::sftp());
    some.insert(ProviderCapabilities::tags);
    EXPECT_EQ(some.intersected(ProviderCapabilities::local()), some);
    EXPECT_EQ(some.united(ProviderCapabilities{ProviderCapabilities::trash}).rawValue, 67);
    EXPECT_TRUE(ProviderCapabilities().isEmpty());
}

TEST(ProviderValues, SpaceAndRemoval)
{
    EXPECT_EQ((SpaceInfo{0, 0}), (SpaceInfo{0, 0}));
    EXPECT_NE((SpaceInfo{10, 5}), (SpaceInfo{10, 4}));
    EXPECT_EQ(std::hash<SpaceInfo>()({10, 5}), std::hash<SpaceInfo>()({10, 5}));
    EXPECT_EQ((RemovalOutcome{3, 1, false}), (RemovalOutcome{3, 1, false}));
    EXPECT_NE((RemovalOutcome{3, 1, false}), (RemovalOutcome{3, 1, true}));
    RemovalPlan plan{FileLocation::local("/f"), 1, {}};
    EXPECT_FALSE(plan.payload.has_value());
}

namespace {

// A provider over an in-memory map of paths to sizes.
class MemoryProvider final : public TreeRemoving {
public:
    std::map<std::string, std::int64_t> files;

    std::string providerID() const override { return "memory"; }
    ProviderCapabilities capabilities() const override { return ProviderCapabilities::sftp(); }
    std::vector<FileItem> list(const FileLocation&, bool) override { return {}; }
    FileItem stat(const FileLocation& location) override
    {
        auto it = files.find(location.path());
        if (it == files.end()) {
            throw SorvelError::notFound(location.path());
        }
        return FileItem({.location = location, .size = it->second});
    }
    bool exists(const FileLocation& location) noexcept override { return files.contains(location.path()); }
    void createDirectory(const FileLocation&) override {}
    void move(const FileLocation&, const FileLocation&) override {}
    void copy(const FileLocation& source, const FileLocation& destination,
              const CopyProgress& progress) override
    {
        files[destination.path()] = stat(source).size.value_or(0);
        if (progress) {
            progress(files[destination.path()]);
        }
    }
    void removeItem(const FileLocation& location) override { files.erase(location.path()); }
    std::optional<FileLocation> moveToTrash(const FileLocation&) override { return std::nullopt; }
    std::optional<SpaceInfo> spaceInfo(const FileLocation&) override { return std::nullopt; }
    RemovalPlan prepareRemoval(const FileLocation& location, const FoundHandler& found) override
    {
        found(1);
        return {location, 1, std::string("memo")};
    }
    RemovalOutcome remove(const RemovalPlan& plan, const DeletedHandler& deleted) override
    {
        bool removed = files.erase(plan.location.path()) == 1;
        if (removed) {
            deleted(plan.location.path());
        }
        return {removed ? 1 : 0, removed ? 0 : plan.entryCount, removed};
    }
};

} // namespace

TEST(ProviderValues, InterfacesServeThroughTheirBases)
{
    MemoryProvider memory;
    memory.files["/a"] = 42;
    FileProvider& provider = memory;
    std::int64_t copied = 0;
    provider.copy(FileLocation::local("/a"), FileLocation::local("/b"), [&](std::int64_t n) { copied = n; });
    EXPECT_EQ(copied, 42);
    EXPECT_THROW(provider.stat(FileLocation::local("/missing")), SorvelError);
    EXPECT_EQ(provider.moveToTrash(FileLocation::local("/a")), std::nullopt);
    EXPECT_TRUE(provider.exists(FileLocation::local("/a")));

    TreeRemoving& remover = memory;
    auto plan = remover.prepareRemoval(FileLocation::local("/a"), [](std::int64_t) {});
    EXPECT_EQ(std::any_cast<std::string>(plan.payload), "memo");
    std::vector<std::string> gone;
    EXPECT_EQ(remover.remove(plan, [&](const std::string& p) { gone.push_back(p); }),
              (RemovalOutcome{1, 0, true}));
    EXPECT_EQ(gone, std::vector<std::string>{"/a"});
    EXPECT_EQ(remover.remove(plan, [](const std::string&) {}), (RemovalOutcome{0, 1, false}));
}
