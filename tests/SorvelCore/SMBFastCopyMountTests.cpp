// The fast copy's work through the mount, on a local folder standing in for the mount: which items
// need the attribute pass, the pass with its time and its retry after ENOENT, the listing refresh,
// the removal of what a stopped copy left with its retries and its one log event, and the look at
// whether an item still stands as a copy left it.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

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

namespace {

// What a copy records of an item as it sends it: the ranges of `bytes` (a file's contents, a link's
// target), with the item's stat as it was at the source.
sorvel::CopiedObject recorded(const std::string& path, const std::string& bytes)
{
    sorvel::SentBytes sent;
    constexpr std::size_t chunk = 65'536;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const auto part = std::string_view(bytes).substr(offset, chunk);
        sent.acknowledged(sorvel::SentBytes::take(
            static_cast<std::int64_t>(offset),
            std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size())));
    }
    sorvel::CopiedObject object{path, path, {}, sent.samples()};
    ::lstat(path.c_str(), &object.st);
    return object;
}

std::string patterned(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed) ^ (i >> 9));
    }
    return bytes;
}

} // namespace

// An item stands as the copy left it only while it holds what was sent: a file of as many other bytes
// anywhere a range was taken, one cut or grown, a folder, a link, a link elsewhere or nothing at the
// name are no longer the copy's. Small files are one range; large ones a few, far apart.
TEST(SMBFastCopyMount, AnItemStandsAsCopiedOnlyWhileItHoldsWhatWasSent)
{
    sorvel::testing::ScratchDir dir;
    const auto flipped = [](std::string bytes, std::size_t at) {
        bytes[at] = static_cast<char>(~bytes[at]);
        return bytes;
    };
    const std::string small = patterned(1000, 1);
    const std::string large = patterned(3 * 1024 * 1024 + 17, 2);
    struct Case {
        const char* what;
        std::string sent;
        // What stands at the name when it is looked at: a file of these bytes, or another kind.
        std::optional<std::string> now;
        enum class Other { none, folder, link, missing } other = Other::none;
        bool stands;
    };
    const Case cases[] = {
        {"a small file as sent", small, small, Case::Other::none, true},
        {"an empty file as sent", "", std::string(), Case::Other::none, true},
        {"a small file of as many other bytes", small, flipped(small, 500), Case::Other::none, false},
        {"a small file cut short", small, small.substr(0, 999), Case::Other::none, false},
        {"a small file grown", small, small + "x", Case::Other::none, false},
        {"an empty file where one was sent", small, std::string(), Case::Other::none, false},
        {"a large file as sent", large, large, Case::Other::none, true},
        {"a large file changed at its start", large, flipped(large, 10), Case::Other::none, false},
        {"a large file changed at its end", large, flipped(large, large.size() - 10), Case::Other::none,
         false},
        {"a folder at the name", small, std::nullopt, Case::Other::folder, false},
        {"a link at the name", small, std::nullopt, Case::Other::link, false},
        {"nothing at the name", small, std::nullopt, Case::Other::missing, false},
    };
    std::vector<SMBFastCopy::LookedAt> items;
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        const std::string path = dir / ("item" + std::to_string(index));
        sorvel::testing::writeFile(path, c.sent);
        auto object = recorded(path, c.sent);
        std::filesystem::remove(path);
        if (c.now) {
            sorvel::testing::writeFile(path, *c.now);
        } else if (c.other == Case::Other::folder) {
            std::filesystem::create_directory(path);
        } else if (c.other == Case::Other::link) {
            std::filesystem::create_symlink(dir / "elsewhere", path);
        }
        items.emplace_back(path, std::move(object));
    }
    // A link is the copy's while it points where the one copied did.
    const std::string link = dir / "link";
    std::filesystem::create_symlink("target/of/the/link", link);
    items.emplace_back(link, recorded(link, "target/of/the/link"));
    const std::string moved = dir / "moved-link";
    std::filesystem::create_symlink("target/of/the/link", moved);
    items.emplace_back(moved, recorded(moved, "target/of/the/link"));
    std::filesystem::remove(moved);
    std::filesystem::create_symlink("target/of/another", moved);

    const auto answers = SMBFastCopy::standAsCopied(items, 3, std::chrono::seconds(10));
    ASSERT_EQ(answers.size(), items.size());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(answers[index], std::optional(cases[index].stands)) << cases[index].what;
    }
    EXPECT_EQ(answers[std::size(cases)], std::optional(true)) << "a link as made";
    EXPECT_EQ(answers[std::size(cases) + 1], std::optional(false)) << "a link pointing elsewhere";
    EXPECT_TRUE(SMBFastCopy::standAsCopied({}, 3, std::chrono::seconds(10)).empty());
}
