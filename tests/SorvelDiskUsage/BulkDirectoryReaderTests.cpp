// The bulk reader on real folders: what each entry decodes to, lent names, the extension rule and the
// errors of opening and examining.
#include "SorvelDiskUsage/Scan/BulkDirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include <gtest/gtest.h>

#include "tests/Support/ScratchDir.h"

namespace sorvel::diskusage {
namespace {

using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;

// The extension is what follows the last dot, so archive.tar.GZ gives gz. A name whose only dot is
// its first or its last byte has none. The length limit counts bytes after the dot, and the
// returned text is lowered and valid UTF-8 even where the name is not.
TEST(SorvelDiskUsageBulkEntry, ExtensionRule)
{
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    const std::vector<Case> cases{
        {"archive.tar.GZ", "gz"},
        {".profile", std::nullopt},
        {"ends.", std::nullopt},
        {"ab", std::nullopt},
        {"a.b", "b"},
        {"x.ABCDEFGHIJKLMNO", "abcdefghijklmno"},   // 15 bytes: the longest that counts
        {"x.ABCDEFGHIJKLMNOP", std::nullopt},       // 16 bytes after the dot
        {std::string("photo.J\xC3\x89PG"), "j\xC3\x89pg"}, // only ASCII letters are lowered
        {std::string("bad.\xFF"), "\xEF\xBF\xBD"},  // invalid bytes decode with replacement
        {"no_dot_at_all", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BulkEntry::lowercasedExtension(c.name), c.extension);
    }
}

TEST(SorvelDiskUsageBulkEntry, ObjectTypesAboveBadHaveNoValue)
{
    // Raw value 8 is the last one that maps to a type; 9 and 10 give an empty optional instead of
    // a type outside the enumeration.
    EXPECT_EQ(bulkObjectTypeFromRaw(2), BulkObjectType::directory);
    EXPECT_EQ(bulkObjectTypeFromRaw(8), BulkObjectType::bad);
    EXPECT_FALSE(bulkObjectTypeFromRaw(9));
    EXPECT_FALSE(bulkObjectTypeFromRaw(10));
}

TEST(SorvelDiskUsageBulkDirectoryReader, DecodesEveryKindOfEntry)
{
    ScratchDir dir;
    writeFile(dir / "small.txt", std::string(5000, 'x'));
    // A second name for the same inode raises the link count of small.txt to 2, which the checks
    // on that entry rely on.
    ASSERT_EQ(::link((dir / "small.txt").c_str(), (dir / "second-link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (dir / "to-sub").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string invalid = "name-\xFF\xFE";
    writeFile(dir / invalid, "");
    int sparse = ::open((dir / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(sparse, 0);
    // ftruncate sets the length to 64 MiB without writing data, so a file system that supports
    // holes allocates far less than the length.
    ASSERT_EQ(::ftruncate(sparse, 64 << 20), 0);
    ::close(sparse);

    auto fd = BulkDirectoryReader::openDirectory(dir.path());
    BulkDirectoryReader reader(4096); // small enough to need several batches per listing
    std::map<std::string, BulkEntry> seen;
    std::vector<std::string> copiedNames;
    reader.read(fd.get(), [&](const BulkEntry& entry) {
        copiedNames.emplace_back(entry.nameBytes);
        // The key is an own copy of the raw name bytes, so an entry is found by its exact bytes
        // even when they are not valid UTF-8.
        seen[std::string(entry.nameBytes)] = entry;
    });
    // The seven are small.txt, second-link, sub, to-sub, pipe, the invalid name and sparse. The
    // entries "." and ".." must not be handed out.
    ASSERT_EQ(seen.size(), 7u);

    struct stat st{};
    ASSERT_EQ(::lstat((dir / "small.txt").c_str(), &st), 0);
    const BulkEntry& small = seen.at("small.txt");
    EXPECT_TRUE(small.isRegularFile());
    EXPECT_EQ(small.linkCount, 2u);
    EXPECT_EQ(small.dataLength, 5000);
    // st_blocks counts units of 512 bytes, whatever block size the file system itself uses.
    EXPECT_EQ(small.allocatedSize, st.st_blocks * 512);
    EXPECT_EQ(small.fileID, st.st_ino);
    EXPECT_EQ(small.deviceID, st.st_dev);
    EXPECT_EQ(small.error, 0u);
    EXPECT_FALSE(small.isMountPoint);

    const BulkEntry& sub = seen.at("sub");
    EXPECT_TRUE(sub.isDirectory());
    // Directories are reported with one link and no size, whatever the file system stores for
    // them, so a folder adds nothing by itself to a sum over entries.
    EXPECT_EQ(sub.linkCount, 1u);
    EXPECT_EQ(sub.allocatedSize, 0);
    EXPECT_EQ(sub.dataLength, 0);

    EXPECT_TRUE(seen.at("to-sub").isSymlink());
    EXPECT_EQ(seen.at("pipe").objectType, BulkObjectType::fifo);
    // Each of the two invalid bytes becomes one U+FFFD in name(), while nameBytes keeps the
    // original bytes.
    EXPECT_EQ(seen.at(invalid).name(), "name-\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(seen.at("sparse").dataLength, 64 << 20);
    EXPECT_LT(seen.at("sparse").allocatedSize, 64 << 20);
}

TEST(SorvelDiskUsageBulkDirectoryReader, EntryGoneBeforeItsExaminationCarriesTheError)
{
    ScratchDir dir;
    auto fd = BulkDirectoryReader::openDirectory(dir.path());
    // No such file was ever made, so the examination inside decode fails just as it would for a
    // file deleted after the listing.
    platform::LentDirectoryEntry gone{"vanished", 42, DT_REG};
    BulkEntry entry = BulkDirectoryReader::decode(fd.get(), gone);
    // The failure travels in the entry as an errno value and is not thrown. The name and the type
    // come from the listing and survive it.
    EXPECT_EQ(entry.error, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(entry.nameBytes, "vanished");
    EXPECT_EQ(entry.objectType, BulkObjectType::regular);
}

TEST(SorvelDiskUsageBulkDirectoryReader, OpenRefusesLinksFilesAndMissingFolders)
{
    ScratchDir dir;
    writeFile(dir / "file", "x");
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    // The link points to a real folder, so a refusal can only come from the link itself and not
    // from its target.
    ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
    // With O_DIRECTORY, Linux answers a link it may not follow with ENOTDIR.
    const std::vector<std::pair<std::string, int>> cases{
        {"link", ENOTDIR}, {"file", ENOTDIR}, {"missing", ENOENT}};
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        // The thrown error is caught by hand because its code is compared too; reaching the line
        // after the call means the path was opened.
        try {
            BulkDirectoryReader::openDirectory(dir / name);
            ADD_FAILURE() << "opened";
        } catch (const BulkReadError& error) {
            EXPECT_EQ(error.code(), code);
            EXPECT_FALSE(error.isPermissionDenied());
        }
    }
    // Both EACCES and EPERM count as a denied permission; the loop above shows that ENOTDIR and
    // ENOENT do not.
    EXPECT_TRUE(BulkReadError(EACCES).isPermissionDenied());
    EXPECT_TRUE(BulkReadError(EPERM).isPermissionDenied());
    EXPECT_EQ(BulkReadError(ENOENT).description(), "errno " + std::to_string(ENOENT) + " (No such file or directory)");
}

} // namespace
} // namespace sorvel::diskusage
