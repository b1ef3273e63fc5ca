// Move to Trash and permanent deletion through the engine on real temporary trees: the pairs kept for
// the undo, volumes and providers without a Trash, items already gone, counted removal with progress,
// and the freedesktop Trash checked with gio.
#include <ftw.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Transfer/TransferControl.h"
#include "SorvelCore/Deletion/TrashAvailability.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelPlatform/Trash/Trash.h"
#include "tests/SorvelCore/LocalTestSupport.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"
#include "tests/Support/DesktopTrash.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

std::shared_ptr<TransferContext> lenient() { return TransferContext::make(std::make_shared<TransferControl>(), true, {}, {}); }

// Every snapshot the engine emits, for the phases and item counts it went through.
struct ProgressLog {
    std::mutex mutex;
    std::vector<TransferProgress> seen;
    FileOperationEngine::ProgressHandler handler()
    {
        return [this](const TransferProgress& p) {
            std::lock_guard lock(mutex);
            seen.push_back(p);
        };
    }
};

// A tree remover over the test provider: counts with find and removes depth first, naming each entry.
class CountingRemover : public TreeRemoving {
public:
    explicit CountingRemover(std::shared_ptr<TestFileProvider> inner) : inner_(std::move(inner)) {}

    RemovalPlan prepareRemoval(const FileLocation& location, const FoundHandler& found) override
    {
        ++plans;
        if (!inner_->exists(location)) {
            throw SorvelError::notFound(location.path());
        }
        auto count = std::stoll(shell("find " + quoted(location.path()) + " | wc -l"));
        found(count);
        return {location, count, {}};
    }
    RemovalOutcome remove(const RemovalPlan& plan, const DeletedHandler& deleted) override
    {
        static thread_local const DeletedHandler* current = nullptr;
        current = &deleted;
        RemovalOutcome outcome;
        ::nftw(plan.location.path().c_str(),
               [](const char* path, const struct stat*, int, struct FTW*) {
                   ::remove(path);
                   (*current)(path);
                   return 0;
               },
               16, FTW_DEPTH | FTW_PHYS);
        outcome.itemRemoved = true;
        return outcome;
    }

    std::string providerID() const override { return inner_->providerID(); }
    ProviderCapabilities capabilities() const override { return inner_->capabilities(); }
    std::vector<FileItem> list(const FileLocation& f, bool h) override { return inner_->list(f, h); }
    FileItem stat(const FileLocation& l) override { return inner_->stat(l); }
    bool exists(const FileLocation& l) noexcept override { return inner_->exists(l); }
    void createDirectory(const FileLocation& l) override { inner_->createDirectory(l); }
    void move(const FileLocation& s, const FileLocation& d) override { inner_->move(s, d); }
    void copy(const FileLocation& s, const FileLocation& d, const CopyProgress& p) override { inner_->copy(s, d, p); }
    void removeItem(const FileLocation& l) override { inner_->removeItem(l); }
    std::optional<FileLocation> moveToTrash(const FileLocation& l) override { return inner_->moveToTrash(l); }
    std::optional<SpaceInfo> spaceInfo(const FileLocation& l) override { return inner_->spaceInfo(l); }

    int plans = 0;

private:
    std::shared_ptr<TestFileProvider> inner_;
};

FileOperationEngine engineOver(std::shared_ptr<FileProvider> provider)
{
    return FileOperationEngine([provider](const FileLocation&) { return provider; },
                               [](const QUuid&) { return nullptr; });
}

class DeletionTest : public ::testing::Test {
protected:
    FileItem item(const std::string& relative) { return provider->stat(FileLocation::local(tree / relative)); }
    FileItem gone(const std::string& relative)
    {
        FileItem::Init init;
        init.location = FileLocation::local(tree / relative);
        init.kind = FileKind::regular;
        return FileItem(std::move(init));
    }

    EngineTree tree;
    std::shared_ptr<TestFileProvider> provider = TestFileProvider::local(tree.trash());
    FileOperationEngine engine = engineOver(provider);
};

TEST_F(DeletionTest, TrashKeepsEveryPairForTheUndo)
{
    tree.file("a.txt", "a");
    tree.file("dir/b.txt", "b");
    LogRecorder log;
    auto result = engine.trash({item("a.txt"), item("dir")}, nullptr, {});
    ASSERT_TRUE(result.undo);
    ASSERT_EQ(result.undo->trashPairs.size(), 2u);
    EXPECT_EQ(result.undo->trashPairs[0].original, FileLocation::local(tree / "a.txt"));
    EXPECT_EQ(result.undo->trashPairs[1].original, FileLocation::local(tree / "dir"));
    EXPECT_EQ(result.items, 2);
    EXPECT_FALSE(tree.exists("a.txt"));
    EXPECT_FALSE(tree.exists("dir"));
    auto events = log.withAction("operation.trash");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back().params->at("trashed"), "2");

    auto none = engine.trash({}, nullptr, {});
    EXPECT_FALSE(none.undo);
    EXPECT_EQ(none.items, 0);
}

TEST_F(DeletionTest, WithoutATrashEveryItemFails)
{
    tree.file("a", "a");
    tree.file("b", "b");
    auto noTrash = engineOver(TestFileProvider::local());
    auto result = noTrash.trash({item("a"), item("b")}, lenient(), {});
    EXPECT_FALSE(result.undo);
    ASSERT_EQ(result.issues.size(), 2u);
    EXPECT_EQ(result.issues[0].stage, TransferIssue::Stage::trash);
    EXPECT_EQ(result.issues[0].operation, TransferIssue::Operation::trash);

    try {
        noTrash.trash({item("a"), item("b")}, nullptr, {});
        FAIL() << "no failure";
    } catch (const OperationFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("This location has no Trash. Delete the items instead."),
                  std::string::npos);
        EXPECT_FALSE(failure.partialResult()->undo);
    }
    EXPECT_TRUE(tree.exists("a"));
}

TEST_F(DeletionTest, AnItemAlreadyGoneIsPassedOverOnlyWhenGoingOnAfterErrors)
{
    tree.file("here", "h");
    ProgressLog progress;
    auto result = engine.trash({gone("vanished"), item("here")}, lenient(), progress.handler());
    EXPECT_TRUE(result.issues.empty());
    EXPECT_EQ(result.items, 1);
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.back().itemsDone, 2);

    tree.file("again", "a");
    try {
        engine.trash({item("again"), gone("vanished")}, nullptr, {});
        FAIL() << "no failure";
    } catch (const OperationFailure& failure) {
        ASSERT_TRUE(failure.partialResult()->undo) << "the item trashed before can still be undone";
        EXPECT_EQ(failure.partialResult()->undo->trashPairs.size(), 1u);
    }
}

TEST(TrashAvailabilityTest, AsksOncePerFolderAndOnlyForLocalItems)
{
    auto local = [](const std::string& path) {
        FileItem::Init init;
        init.location = FileLocation::local(path);
        return FileItem(std::move(init));
    };
    FileItem::Init remote;
    remote.location = FileLocation::remote(QUuid::createUuid(), "/srv/x");
    std::vector<FileItem> items{local("/v/a/1"), FileItem(remote), local("/w/2"), local("/v/a/3")};
    std::vector<std::string> asked;
    auto without = TrashAvailability::itemsWithoutTrash(items, [&](const std::string& folder) {
        asked.push_back(folder);
        return folder != "/v/a";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"/v/a", "/w"}));
    ASSERT_EQ(without.size(), 2u);
    EXPECT_EQ(without[0].location.path(), "/v/a/1");
    EXPECT_EQ(without[1].location.path(), "/v/a/3");

    EXPECT_TRUE(TrashAvailability::volumeHasTrash(std::filesystem::temp_directory_path().string()));
}

// The answer agrees with what the Trash can really do: none on the system's memory-backed /dev/shm,
// where nothing is made; one on a FUSE volume, whose Trash then takes the item.
TEST(TrashAvailabilityTest, AgreesWithWhatTheTrashCanDo)
{
    ScratchDir shm("/dev/shm");
    writeFile(shm / "f", "x");
    EXPECT_FALSE(TrashAvailability::volumeHasTrash(shm.path()));
    EXPECT_THROW(LocalFileProvider::shared().moveToTrash(FileLocation::local(shm / "f")), SorvelError);
    EXPECT_TRUE(exists(shm / "f"));

    FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    writeFile(volume / "f", "x");
    EXPECT_TRUE(TrashAvailability::volumeHasTrash(volume.path()));
    auto inTrash = LocalFileProvider::shared().moveToTrash(FileLocation::local(volume / "f"));
    ASSERT_TRUE(inTrash);
    EXPECT_FALSE(exists(volume / "f"));
    EXPECT_TRUE(exists(inTrash->path()));
}

TEST_F(DeletionTest, PermanentDeletionCountsTheTreeFirst)
{
    tree.file("big/a/1", "1");
    tree.file("big/a/2", "2");
    tree.file("big/b/3", "3");
    tree.file("single", "s");
    const auto entries = tree.findCount("big");
    LogRecorder log;
    ProgressLog progress;
    auto result = engine.deletePermanently({item("big"), item("single")}, nullptr, progress.handler());
    EXPECT_EQ(result.items, entries + 1);
    EXPECT_FALSE(result.undo);
    EXPECT_FALSE(tree.exists("big"));
    EXPECT_FALSE(tree.exists("single"));
    EXPECT_EQ(progress.seen.front().phase, TransferPhase::planning);
    EXPECT_EQ(progress.seen.back().itemsTotal, entries + 1);
    EXPECT_EQ(progress.seen.back().itemsDone, entries + 1);
    auto events = log.withAction("operation.deletePermanently");
    auto counted = std::find_if(events.begin(), events.end(), [](const LogEvent& e) { return e.message == "counted"; });
    ASSERT_NE(counted, events.end());
    EXPECT_EQ(counted->params->at("entries"), std::to_string(entries + 1));
    EXPECT_EQ(events.back().params->at("deleted"), std::to_string(entries + 1));
}

TEST_F(DeletionTest, TreeRemoverReportsEveryEntry)
{
    for (int i = 0; i < 50; ++i) {
        tree.file("t/d" + std::to_string(i % 5) + "/f" + std::to_string(i), "x");
    }
    const auto entries = tree.findCount("t");
    auto remover = std::make_shared<CountingRemover>(provider);
    auto removing = engineOver(remover);
    ProgressLog progress;
    auto result = removing.deletePermanently({item("t")}, nullptr, progress.handler());
    EXPECT_EQ(result.items, entries);
    EXPECT_EQ(remover->plans, 1) << "the plan of the counting phase is used";
    EXPECT_FALSE(tree.exists("t"));
    EXPECT_EQ(progress.seen.back().itemsDone, entries);
}

TEST_F(DeletionTest, PermanentDeletionOfAVanishedItem)
{
    tree.file("first", "1");
    auto remover = std::make_shared<CountingRemover>(provider);
    auto removing = engineOver(remover);
    LogRecorder log;
    ProgressLog progress;
    auto result = removing.deletePermanently({gone("vanished")}, lenient(), progress.handler());
    EXPECT_EQ(result.items, 0);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_EQ(progress.seen.back().itemsDone, 1);
    auto events = log.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const LogEvent& e) { return e.message == "Item to delete already gone"; }));

    try {
        removing.deletePermanently({item("first"), gone("vanished")}, nullptr, {});
        FAIL() << "no failure";
    } catch (const OperationFailure& failure) {
        EXPECT_EQ(failure.partialResult()->items, 1);
    }
    EXPECT_FALSE(tree.exists("first")) << "the earlier item was deleted before the failure";
}

// The local provider and its freedesktop Trash, checked with gio.
class FreedesktopTrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = {std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt,
                  std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt};
        ::mkdir((dir_ / "home").c_str(), 0700);
        ::mkdir((dir_ / "data").c_str(), 0700);
        ::mkdir((dir_ / "items").c_str(), 0755);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override
    {
        auto put = [](const char* name, const std::optional<std::string>& value) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        };
        put("HOME", saved_.first);
        put("XDG_DATA_HOME", saved_.second);
    }
    std::map<std::string, std::string> gioEnvironment() const
    {
        return {{"HOME", dir_ / "home"}, {"XDG_DATA_HOME", dir_ / "data"}};
    }

    ScratchDir dir_;
    std::pair<std::optional<std::string>, std::optional<std::string>> saved_;
};

TEST_F(FreedesktopTrashTest, ThousandItemsListedByGioAndBroughtBackByUndo)
{
    auto provider = std::make_shared<LocalFileProvider>();
    auto engine = engineOver(provider);
    std::vector<FileItem> items;
    std::set<std::string> originals;
    for (int i = 0; i < 1000; ++i) {
        auto path = dir_ / ("items/file " + std::to_string(i) + ".txt");
        std::ofstream(path) << i;
        items.push_back(provider->stat(FileLocation::local(path)));
        originals.insert(path);
    }
    auto result = engine.trash(items, nullptr, {});
    ASSERT_TRUE(result.undo);
    ASSERT_EQ(result.undo->trashPairs.size(), 1000u);

    auto disk = trashOnDisk(dir_ / "data/Trash");
    EXPECT_EQ(disk.originalPaths(), originals);
    EXPECT_TRUE(disk.consistent());
    EXPECT_TRUE(gioListsInTheTrash(originals, "the thousand trashed items", gioEnvironment()));

    auto redo = engine.undo(*result.undo);
    EXPECT_EQ(redo.kind, UndoRecord::Kind::copied);
    EXPECT_EQ(redo.created.size(), 1000u);
    for (const auto& path : originals) {
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
    }
    std::ifstream seventh(dir_ / "items/file 7.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(seventh), {}), "7");
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "data/Trash/info")) << "every .trashinfo went with its item";
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "data/Trash/files"));
    EXPECT_TRUE(gioListsInTheTrash({}, "an empty Trash after the undo", gioEnvironment()));
}

TEST_F(FreedesktopTrashTest, LocalTreeIsDeletedEntryByEntry)
{
    for (int i = 0; i < 30; ++i) {
        auto folder = dir_ / ("items/d" + std::to_string(i % 3));
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i)) << i;
    }
    auto count = runTool({"find", dir_ / "items"});
    const auto entries = std::count(count.output.begin(), count.output.end(), '\n');
    auto provider = std::make_shared<LocalFileProvider>();
    ProgressLog progress;
    auto result = engineOver(provider).deletePermanently({provider->stat(FileLocation::local(dir_ / "items"))},
                                                          nullptr, progress.handler());
    EXPECT_EQ(result.items, entries);
    EXPECT_EQ(progress.seen.back().itemsTotal, entries);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "items"));
}

} // namespace
