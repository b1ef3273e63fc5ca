// The fast copy's work through the mount, on a local folder standing in for the mount: which items
// need the attribute pass, the pass with its time and its retry after ENOENT, the listing refresh,
// and the removal of what a stopped copy left with its retries and its one log event.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "SorvelCore/Network/SMBFastCopy/SMBFastCopyMount.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::core;

namespace {

void setXattr(const std::string& path, const std::string& name)
{
    ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), "v", 1, 0), 0) << name << ": " << std::strerror(errno);
}

std::size_t entriesIn(const std::string& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

} // namespace

TEST(SMBFastCopyMount, WhichItemsNeedTheAttributePass)
{
    sorvel::testing::ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> attributes;
        bool expected;
    };
    for (const Case& c : {Case{"none", {}, false}, Case{"provenance", {"user.com.apple.provenance"}, false},
                          Case{"both", {"user.com.apple.provenance", "user.com.apple.macl"}, false},
                          Case{"other", {"user.com.apple.macl", "user.note"}, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        sorvel::testing::writeFile(path, "x");
        for (const auto& attribute : c.attributes) {
            setXattr(path, attribute);
        }
        EXPECT_EQ(SMBFastCopy::hasExtendedAttributes(path), c.expected);
    }
    EXPECT_FALSE(SMBFastCopy::hasExtendedAttributes(dir / "missing"));
    // A link is asked about itself, not its target.
    ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "link").c_str()), 0);
    EXPECT_FALSE(SMBFastCopy::hasExtendedAttributes(dir / "link"));
}

TEST(SMBFastCopyMount, AttributesThenTimeAndTheRetryAfterENOENT)
{
    sorvel::testing::ScratchDir dir;
    const std::string source = dir / "source";
    const std::string destination = dir / "destination";
    sorvel::testing::writeFile(source, "x");
    setXattr(source, "user.note");
    sorvel::testing::writeFile(destination, "x");
    const timespec before[2] = {{1'000'000'000, 0}, {1'100'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, destination.c_str(), before, 0), 0);

    EXPECT_EQ(SMBFastCopy::applyAttributesThroughMount(source, destination, 1'600'000'000.5), 0);
    char value[8] = {};
    EXPECT_EQ(::lgetxattr(destination.c_str(), "user.note", value, sizeof value), 1);
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 500'000'000);
    EXPECT_EQ(info.st_atim.tv_sec, 1'000'000'000);

    // A destination that is not there: refreshed once, tried once more, ENOENT; the refresh folder
    // is gone again and nothing else changed.
    const std::size_t entries = entriesIn(dir.path());
    EXPECT_EQ(SMBFastCopy::applyAttributesThroughMount(source, dir / "absent", 1.0), ENOENT);
    EXPECT_EQ(entriesIn(dir.path()), entries);
}

TEST(SMBFastCopyMount, RefreshLeavesNothingBehind)
{
    sorvel::testing::ScratchDir dir;
    std::filesystem::create_directories(dir / "a/b/c");
    sorvel::testing::writeFile(dir / "a/file", "x");
    sorvel::testing::LogRecorder log;
    SMBFastCopy::refreshTree(dir / "a");
    SMBFastCopy::refreshListing(dir.path() + "/");
    SMBFastCopy::refreshTree(dir / "a/file");
    SMBFastCopy::refreshListing(dir / "missing");
    EXPECT_EQ(entriesIn(dir / "a"), 2u);
    EXPECT_EQ(entriesIn(dir / "a/b"), 1u);
    EXPECT_EQ(entriesIn(dir / "a/b/c"), 0u);
    EXPECT_TRUE(log.withAction("smb2.refresh").empty());
}

TEST(SMBFastCopyMount, RemovalOfWhatAStoppedCopyLeft)
{
    sorvel::testing::ScratchDir dir;
    std::filesystem::create_directories(dir / "partial/inner");
    sorvel::testing::writeFile(dir / "partial/inner/file", "x");
    sorvel::testing::LogRecorder log;
    SMBFastCopy::removePartialThroughMount(dir / "partial");
    EXPECT_FALSE(std::filesystem::exists(dir / "partial"));
    SMBFastCopy::removePartialThroughMount(dir / "partial");
    EXPECT_EQ(entriesIn(dir.path()), 0u);
    EXPECT_TRUE(log.withAction("smb2.cancel.cleanup").empty());

    // A remover that keeps failing: EPERM and ENOTEMPTY are tried three times, anything else once;
    // each ends in one event with the path.
    sorvel::testing::writeFile(dir / "stays", "x");
    struct Case {
        int code;
        int attempts;
    };
    for (const Case c : {Case{EPERM, 3}, Case{ENOTEMPTY, 3}, Case{EIO, 1}}) {
        SCOPED_TRACE(c.code);
        sorvel::testing::LogRecorder events;
        int attempts = 0;
        SMBFastCopy::removePartialWith(dir / "stays", [&](const std::string& path) {
            ++attempts;
            return std::optional<std::pair<int, std::string>>({c.code, path});
        });
        EXPECT_EQ(attempts, c.attempts);
        const auto logged = events.withAction("smb2.cancel.cleanup");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].message, "partial copy left after a cancelled upload");
        ASSERT_TRUE(logged[0].params);
        EXPECT_EQ(logged[0].params->at("path"), dir / "stays");
        EXPECT_TRUE(logged[0].error);
    }
}
