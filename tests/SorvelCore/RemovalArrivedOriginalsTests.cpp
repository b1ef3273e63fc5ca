// Removing the originals of a move between volumes after the real copy engine ran: only what the copy
// reported as arrived and what stands at the destination with the same type and size goes.
#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/Removal/CopiedOriginals.h"
#include "tests/SorvelCore/ArchiveTestSupport.h"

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

} // namespace

TEST(RemovalCopiedOriginals, AFailedFileKeepsItsChainAndEverythingElseGoes)
{
    TempFolder temp;
    const auto src = temp / "src";
    makeSource(src);
    const auto outcome = copyGoingOn(src, temp / "dst", src + "/docs/deep/two");
    ASSERT_EQ(outcome.failedSources, std::vector<std::string>{src + "/docs/deep/two"});

    EXPECT_TRUE(CopiedOriginals::remove(src, temp / "dst", outcome).empty());
    EXPECT_EQ(findAll(src),
              (std::set<std::string>{src, src + "/docs", src + "/docs/deep", src + "/docs/deep/two"}));
}

TEST(RemovalCopiedOriginals, ACopyThatIsNotThereOrNotTheSameKeepsTheOriginal)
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

    EXPECT_TRUE(CopiedOriginals::remove(src, dst, outcome).empty());
    EXPECT_EQ(findAll(src), (std::set<std::string>{src, src + "/a.txt", src + "/docs", src + "/docs/one",
                                                   src + "/pics", src + "/pics/p.png", src + "/link"}));
}

TEST(RemovalCopiedOriginals, WholeCopiesFailedRootsAndVanishedSources)
{
    TempFolder temp;
    const auto src = temp / "src";
    makeSource(src);
    auto outcome = copyGoingOn(src, temp / "dst");
    auto failedRoot = outcome;
    failedRoot.rootFailed = true;
    EXPECT_TRUE(CopiedOriginals::remove(src, temp / "dst", failedRoot).empty());
    EXPECT_EQ(findAll(src).size(), 10u) << "nothing arrived, nothing goes";

    EXPECT_TRUE(LocalFileProvider::removeCopiedOriginals(src, temp / "dst", outcome).empty());
    EXPECT_FALSE(exists(src));
    EXPECT_EQ(findAll(temp / "dst").size(), 10u);
    EXPECT_TRUE(CopiedOriginals::remove(src, temp / "dst", outcome).empty()) << "a source already gone";

    writeFile(temp / "single", "x");
    EXPECT_TRUE(CopiedOriginals::remove(temp / "single", temp / "no-copy", std::set<std::string>{}).empty());
    EXPECT_TRUE(exists(temp / "single"));
}

// A destination that reaches the source itself (a folder linked or mounted a second time) holds no
// copy: what stands there is the original, and removing it would lose the only one.
TEST(RemovalCopiedOriginals, TheOriginalSeenAgainAtTheDestinationIsNoCopy)
{
    TempFolder temp;
    const auto src = temp / "src";
    makeSource(src);
    ASSERT_EQ(::symlink("src", (temp / "alias").c_str()), 0);
    const auto before = findAll(src);

    EXPECT_TRUE(
        CopiedOriginals::remove(src + "/a.txt", temp / "alias/a.txt", std::set<std::string>{}).empty());
    EXPECT_TRUE(CopiedOriginals::remove(src + "/docs", temp / "alias/docs", std::set<std::string>{}).empty());
    EXPECT_EQ(findAll(src), before);
}
