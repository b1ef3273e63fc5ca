// Removing the originals of a move after the real copy engine ran: only what arrived, whose copy is
// there whole, and whose original is still the object that was copied (identity, size, modification
// and change time) goes; a changed original is kept and named.
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "tests/SorvelCore/ArchiveTestSupport.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::core::testing;

namespace {

void makeSource(const std::string& root)
{
    for (const char* folder : {"", "/docs", "/docs/deep", "/pics"}) {
        makeFolder(root + folder);
    }
    for (const char* file : {"/a.txt", "/docs/one", "/docs/deep/two", "/docs/._one", "/pics/p.png"}) {
        writeFile(root + file, std::string("content of ") + file);
    }
    ASSERT_EQ(::symlink("a.txt", (root + "/link").c_str()), 0);
}

LocalCopyOutcome copyGoingOn(const std::string& src, const std::string& dst, const std::string& failing = {})
{
    CancelFlag cancel;
    auto context = TransferContext::make(
        std::make_shared<TransferControl>(), true, [](const TransferIssue&) {},
        [](const TransferIssue&) { return FatalDecision::skip; });
    CopyFailureInjector injector([failing](const std::string& path) -> std::optional<int> {
        return !failing.empty() && path == failing ? std::optional(EIO) : std::nullopt;
    });
    return LocalCopy::copySync(src, dst, false, cancel, context, &injector);
}

void run(const std::vector<std::string>& argv)
{
    ASSERT_EQ(sorvel::testing::runTool(argv).status, 0) << argv.front();
}

} // namespace

TEST(RemovalArrivedOriginals, AFailedFileKeepsItsChainAndEverythingElseGoes)
{
    TempFolder temp;
    const auto src = temp / "src";
    makeSource(src);
    const auto outcome = copyGoingOn(src, temp / "dst", src + "/docs/deep/two");
    ASSERT_EQ(outcome.failedSources, std::vector<std::string>{src + "/docs/deep/two"});

    EXPECT_EQ(ArrivedOriginals::remove(outcome.arrived), ArrivedOriginals::Result{});
    EXPECT_EQ(findAll(src),
              (std::set<std::string>{src, src + "/docs", src + "/docs/deep", src + "/docs/deep/two"}));
}

TEST(RemovalArrivedOriginals, ACopyThatIsNotThereOrNotTheSameKeepsTheOriginal)
{
    TempFolder temp;
    const auto src = temp / "src";
    const auto dst = temp / "dst";
    makeSource(src);
    const auto outcome = copyGoingOn(src, dst);
    ASSERT_TRUE(outcome.failedSources.empty());

    ASSERT_EQ(::unlink((dst + "/a.txt").c_str()), 0);         // gone from the destination
    ASSERT_EQ(::truncate((dst + "/docs/one").c_str(), 3), 0); // cut short
    ASSERT_EQ(::unlink((dst + "/pics/p.png").c_str()), 0);    // replaced by something else
    makeFolder(dst + "/pics/p.png");
    ASSERT_EQ(::unlink((dst + "/link").c_str()), 0); // a link to somewhere else
    ASSERT_EQ(::symlink("elsewhere", (dst + "/link").c_str()), 0);

    auto result = ArrivedOriginals::remove(outcome.arrived);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(std::set<std::string>(result.kept.begin(), result.kept.end()),
              (std::set<std::string>{src + "/a.txt", src + "/docs/one", src + "/pics/p.png", src + "/link"}));
    EXPECT_EQ(findAll(src), (std::set<std::string>{src, src + "/a.txt", src + "/docs", src + "/docs/one",
                                                   src + "/pics", src + "/pics/p.png", src + "/link"}));
}

// The original of a move that a program writes to while the move runs is newer than its copy: a rewrite
// in place of the same size, even one that sets the modification time back, or the file replaced by
// another of the same content, keeps it.
TEST(RemovalArrivedOriginals, AnOriginalChangedAfterItWasCopiedStays)
{
    struct Case {
        const char* name;
        std::vector<std::string> change; // run on the original after the copy
    };
    for (const auto& c : std::vector<Case>{
             {"rewritten in place", {"dd", "if=/dev/zero", "of=FILE", "bs=1", "count=4", "conv=notrunc"}},
             {"modes changed", {"chmod", "0600", "FILE"}},
             {"times set back", {"touch", "-d", "@1000", "FILE"}},
             {"replaced", {"sh", "-c", "cp -p FILE FILE.new && mv FILE.new FILE"}},
         }) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const auto src = temp / "src";
        makeFolder(src);
        writeFile(src + "/changed.bin", std::string(4096, 'c'));
        writeFile(src + "/untouched.bin", std::string(4096, 'u'));
        run({"touch", "-d", "@1000", src + "/changed.bin"});
        auto outcome = copyGoingOn(src, temp / "dst");
        ASSERT_EQ(outcome.arrived.size(), 3u);

        std::vector<std::string> change = c.change;
        for (auto& argument : change) {
            for (auto at = argument.find("FILE"); at != std::string::npos; at = argument.find("FILE")) {
                argument.replace(at, 4, src + "/changed.bin");
            }
        }
        run(change);
        auto result = ArrivedOriginals::remove(outcome.arrived);
        EXPECT_EQ(result.kept, std::vector<std::string>{src + "/changed.bin"});
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(findAll(src), (std::set<std::string>{src, src + "/changed.bin"}));
    }
}

// Two names of one file both go: every original is judged before the first is unlinked, which changes
// the change time the other name shows.
TEST(RemovalArrivedOriginals, BothNamesOfAHardLinkedOriginalGo)
{
    TempFolder temp;
    const auto src = temp / "src";
    makeFolder(src);
    writeFile(src + "/first", "shared");
    ASSERT_EQ(::link((src + "/first").c_str(), (src + "/second").c_str()), 0);
    auto outcome = copyGoingOn(src, temp / "dst");
    EXPECT_EQ(ArrivedOriginals::remove(outcome.arrived), ArrivedOriginals::Result{});
    EXPECT_FALSE(exists(src));
}

TEST(RemovalArrivedOriginals, FailedRootsAndVanishedSources)
{
    TempFolder temp;
    const auto src = temp / "src";
    makeSource(src);
    auto outcome = copyGoingOn(src, temp / "dst");
    auto nothingArrived = outcome;
    nothingArrived.arrived.clear();
    EXPECT_EQ(LocalFileProvider::removeCopiedOriginals(nothingArrived), ArrivedOriginals::Result{});
    EXPECT_EQ(findAll(src).size(), 10u) << "nothing arrived, nothing goes";

    EXPECT_EQ(LocalFileProvider::removeCopiedOriginals(outcome), ArrivedOriginals::Result{});
    EXPECT_FALSE(exists(src));
    EXPECT_EQ(findAll(temp / "dst").size(), 10u);
    EXPECT_EQ(ArrivedOriginals::remove(outcome.arrived), ArrivedOriginals::Result{}) << "a source already gone";
}

// A destination that reaches the source itself (a folder linked or mounted a second time) holds no
// copy: what stands there is the original, and removing it would lose the only one.
TEST(RemovalArrivedOriginals, TheOriginalSeenAgainAtTheDestinationIsNoCopy)
{
    TempFolder temp;
    const auto src = temp / "src";
    makeSource(src);
    ASSERT_EQ(::symlink("src", (temp / "alias").c_str()), 0);
    const auto before = findAll(src);
    std::vector<CopiedObject> arrived;
    for (const char* name : {"/a.txt", "/docs"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((src + name).c_str(), &st), 0);
        arrived.push_back({src + name, temp / "alias" + name, st, {}});
    }
    auto result = ArrivedOriginals::remove(arrived);
    EXPECT_EQ(result.kept, (std::vector<std::string>{src + "/a.txt", src + "/docs"}));
    EXPECT_EQ(findAll(src), before);
}

TEST(RemovalArrivedOriginals, TheCopiedStateSurvivesItsTextForm)
{
    TempFolder temp;
    writeFile(temp / "f", "x");
    struct stat st {};
    ASSERT_EQ(::lstat((temp / "f").c_str(), &st), 0);
    auto back = ArrivedOriginals::stateFromText(ArrivedOriginals::stateText(st));
    ASSERT_TRUE(back);
    EXPECT_TRUE(ArrivedOriginals::unchanged(st, *back));
    for (const char* bad : {"", "1:2:3", "1:2:3:4:5.6:7.8x", "a:b:c:d:e.f:g.h"}) {
        EXPECT_FALSE(ArrivedOriginals::stateFromText(bad)) << bad;
    }
}
