// The program's store files (set-aside names, unfinished uploads) where what stands in their place
// cannot be used: a FIFO is kept aside unread, and where an ordinary user meets a file it cannot read
// (left by a run as root, say), one it can neither understand nor keep aside is never written over in
// that run, even once its folder lets the user write, and the log says it was left in place.
#include <cstdlib>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelCore/Local/SetAsideNames.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/WriterlessFifo.h"

namespace sorvel {
namespace {

using testing::ScratchDir;

// What a test does with one kind of store file.
struct Store {
    const char* name;
    const char* file;
    // A file that holds one item, and what its store logs when it reads as empty.
    std::string document;
    const char* unreadable;
    // One run of the program: reads the store (true where it holds nothing), then runs `between` and
    // notes a change (true where the run sees it).
    std::function<std::pair<bool, bool>(const std::string& file, const std::function<void()>& between)> run;
    // Whether a later run reads that change.
    std::function<bool(const std::string& file)> holdsChange;
};

const std::vector<Store>& stores()
{
    using sftp::UnfinishedUploads;
    static const std::vector<Store> all{
        {"set-aside names", "set-aside-names.json",
         "{\"version\":1,\"items\":[{\"location\":{\"local\":{\"path\":\"/a/.sorvel-replace-1\"}},"
         "\"name\":\"kept.txt\"}]}",
         "Set-aside names file unreadable; read as empty",
         [](const std::string& file, const std::function<void()>& between) {
             core::SetAsideNames store(file);
             const bool empty = !store.nameOf(FileLocation::local("/a/.sorvel-replace-1"));
             between();
             store.note(FileLocation::local("/a/.sorvel-replace-9"), "new.txt");
             return std::pair{empty, store.nameOf(FileLocation::local("/a/.sorvel-replace-9")) == "new.txt"};
         },
         [](const std::string& file) {
             return core::SetAsideNames(file).nameOf(FileLocation::local("/a/.sorvel-replace-9")) ==
                    "new.txt";
         }},
        {"unfinished uploads", "server.json",
         "{\"version\":1,\"items\":[{\"path\":\"/srv/kept.bin\",\"fullSize\":5}]}",
         "Unfinished uploads file unreadable; read as empty",
         [](const std::string& file, const std::function<void()>& between) {
             UnfinishedUploads store(file);
             const bool empty = store.in("/srv").empty();
             between();
             store.note("/srv/new.bin", 7);
             return std::pair{empty,
                              store.in("/srv") == std::vector<UnfinishedUploads::Item>{
                                                      {"/srv/new.bin", 7, std::nullopt, std::nullopt}}};
         },
         [](const std::string& file) {
             return UnfinishedUploads(file).in("/srv") ==
                    std::vector<UnfinishedUploads::Item>{{"/srv/new.bin", 7, std::nullopt, std::nullopt}};
         }},
    };
    return all;
}

// A store file of root's in a folder of the user's.
struct Case {
    const char* name;
    bool garbage; // else the store's own good document
    mode_t fileMode;
    mode_t folderMode;
    bool keptAside;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all{
        {"garbage in a folder the user cannot write", true, 0644, 0555, false},
        {"a file the user cannot read in a folder the user cannot write", false, 0000, 0555, false},
        {"a file the user cannot read in a folder the user can write", false, 0000, 0755, true},
    };
    return all;
}

const std::string garbage = "{\"version\":1,\"items\":[{\"path\"";

constexpr const char* casesVariable = "SORVEL_STORE_CASES";

std::string folderOf(const std::string& root, std::size_t store, std::size_t kind)
{
    return root + "/" + std::to_string(store) + "-" + std::to_string(kind);
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Nothing waits for a writer that never comes: the FIFO is moved aside as it stands and the store starts
// anew.
TEST(StoreFile, AFifoInTheStoresPlaceIsKeptAsideUnread)
{
    for (const auto& store : stores()) {
        SCOPED_TRACE(store.name);
        ScratchDir dir;
        const auto file = dir / store.file;
        testing::LogRecorder log;
        {
            testing::WriterlessFifo fifo(file);
            const auto [empty, served] = store.run(file, [] {});
            EXPECT_TRUE(empty);
            EXPECT_TRUE(served);
        }
        const auto logged = log.withMessage(store.unreadable);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].params->at("error").find("not a regular file; kept as " + file + ".unreadable-"),
                  std::string::npos)
            << logged[0].params->at("error");
        const auto names = namesIn(dir.path());
        // The store's new file, and after it the one kept aside under its name with a suffix.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(*names.begin(), store.file);
        const auto aside = *names.rbegin();
        struct stat info {};
        ASSERT_EQ(::lstat((dir / aside).c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << aside;
        EXPECT_TRUE(store.holdsChange(file));
    }
}

TEST(StoreFileAsAUser, AFileThatCanNeitherBeReadNorKeptAsideIsNeverWrittenOver)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making the store files of another user needs root";
    }
    ScratchDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    for (std::size_t s = 0; s < stores().size(); ++s) {
        for (std::size_t k = 0; k < cases().size(); ++k) {
            const auto& c = cases()[k];
            const auto folder = folderOf(root.path(), s, k);
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            testing::writeFile(folder + "/" + stores()[s].file, c.garbage ? garbage : stores()[s].document);
            ASSERT_EQ(::chmod((folder + "/" + stores()[s].file).c_str(), c.fileMode), 0);
            ASSERT_EQ(::chown(folder.c_str(), testing::nobody, testing::nobody), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        }
    }

    testing::ReachableProgram program;
    auto command = testing::asUserPrefix();
    command.insert(command.end(), {program.path(), "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=StoreFileAsAUser.DISABLED_OneRunAsNobody"});
    const auto child = testing::runTool(command, {{casesVariable, root.path()}});
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;

    for (std::size_t s = 0; s < stores().size(); ++s) {
        for (std::size_t k = 0; k < cases().size(); ++k) {
            const auto& store = stores()[s];
            const auto& c = cases()[k];
            SCOPED_TRACE(std::string(store.name) + ", " + c.name);
            const auto folder = folderOf(root.path(), s, k);
            const auto file = folder + "/" + store.file;
            const auto bytes = c.garbage ? garbage : store.document;
            if (c.keptAside) {
                EXPECT_EQ(testing::keptAside(file), std::vector<std::string>{bytes});
                EXPECT_EQ(namesIn(folder).size(), 2u) << "the store and the one kept aside";
                EXPECT_TRUE(store.holdsChange(file));
                continue;
            }
            // Byte for byte as it was, nothing beside it: neither kept aside nor a working file left.
            EXPECT_EQ(testing::readFile(file), bytes);
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u);
            EXPECT_EQ(info.st_mode & 07777, c.fileMode);
            EXPECT_EQ(namesIn(folder), std::set<std::string>{store.file});
        }
    }
}

// The run as nobody of the test above: each store is read, its folder then lets nobody write, and a
// change is noted.
TEST(StoreFileAsAUser, DISABLED_OneRunAsNobody)
{
    const char* root = std::getenv(casesVariable);
    if (root == nullptr) {
        GTEST_SKIP() << "runs only as the child of AFileThatCanNeitherBeReadNorKeptAsideIsNeverWrittenOver";
    }
    ASSERT_EQ(::getuid(), testing::nobody);
    for (std::size_t s = 0; s < stores().size(); ++s) {
        for (std::size_t k = 0; k < cases().size(); ++k) {
            const auto& store = stores()[s];
            const auto& c = cases()[k];
            SCOPED_TRACE(std::string(store.name) + ", " + c.name);
            const auto folder = folderOf(root, s, k);
            const auto file = folder + "/" + store.file;
            testing::LogRecorder log;
            const auto [empty, served] =
                store.run(file, [&] { ASSERT_EQ(::chmod(folder.c_str(), 0755), 0); });
            EXPECT_TRUE(empty);
            EXPECT_TRUE(served) << "the change still serves the run";
            const auto logged = log.withMessage(store.unreadable);
            ASSERT_EQ(logged.size(), 1u);
            ASSERT_TRUE(logged[0].params);
            EXPECT_EQ(logged[0].params->at("path"), file);
            const auto& error = logged[0].params->at("error");
            EXPECT_NE(error.find(c.keptAside ? "; kept as " + file + ".unreadable-"
                                             : "; left in place, not written over"),
                      std::string::npos)
                << error;
            if (!c.garbage) {
                EXPECT_NE(error.find("cannot read: Permission denied"), std::string::npos) << error;
            }
            // Nothing else went wrong: no write was tried on the file left in place.
            EXPECT_EQ(log.events().size(), 1u);
        }
    }
}

} // namespace
} // namespace sorvel
