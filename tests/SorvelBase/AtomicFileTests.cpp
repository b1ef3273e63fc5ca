// Whole-file replacement: the new content with the asked mode, nothing left beside it, and a failure
// that leaves the old file as it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Paths/AtomicFile.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
namespace support = sorvel::testing;

TEST(AtomicFile, ReplacesTheWholeFileWithTheGivenMode)
{
    support::ScratchDir dir;
    std::string path = dir / "doc.json";
    support::writeFile(path, "old content that is longer", 0644);
    AtomicFile::write(path, "new", 0600);
    EXPECT_EQ(support::readFile(path), "new");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    AtomicFile::write(path, std::string(1 << 20, 'x'), 0640);
    EXPECT_EQ(support::readFile(path).size(), 1u << 20);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(support::runTool({"ls", "-A", dir.path()}).output, "doc.json\n");
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary)
{
    support::ScratchDir dir;
    // A folder in the file's place cannot be replaced by a file.
    std::string path = dir / "doc.json";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    support::writeFile(path + "/inside", "kept");
    try {
        AtomicFile::write(path, "new");
        FAIL() << "replaced a folder";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(support::readFile(path + "/inside"), "kept");
    EXPECT_EQ(support::runTool({"ls", "-A", dir.path()}).output, "doc.json\n");
    EXPECT_THROW(AtomicFile::write(dir / "missing/doc.json", "new"), SorvelError);
}
