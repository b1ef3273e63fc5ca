// File-copy primitives: data through clone, range copy or reads and writes, metadata with attributes
// and ACLs.
#include <cerrno>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "SorvelPlatform/Copy/FileCopy.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "tests/Support/LoopVolume.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::platform;
using namespace sorvel::testing;

namespace {

std::string bigContent()
{
    std::string content;
    for (int i = 0; content.size() < 3 * 1024 * 1024; ++i) {
        content += "line " + std::to_string(i) + "\n";
    }
    return content;
}

DataCopyResult copyPath(const std::string& from, const std::string& to, DataCopyOptions options = {})
{
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd destination(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return copyData(source.get(), destination.get(), options);
}

// The bytes `du -B1` says a file takes on its disk.
std::string diskUsage(const std::string& path)
{
    std::string out = runTool({"du", "-B1", path}).output;
    return out.substr(0, out.find('\t'));
}

// Whether any extent of the file is shared with another file (a clone), as FIEMAP reports it once
// the file's data is on disk.
bool sharesExtents(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    constexpr unsigned maxExtents = 256;
    std::vector<unsigned char> storage(sizeof(struct fiemap) + maxExtents * sizeof(struct fiemap_extent));
    auto* map = reinterpret_cast<struct fiemap*>(storage.data());
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = maxExtents;
    EXPECT_EQ(::ioctl(fd.get(), FS_IOC_FIEMAP, map), 0) << path;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) {
            return true;
        }
    }
    return false;
}

} // namespace

// On a volume whose range copies share extents (btrfs), only a copy that may clone shares them: one
// that may not writes the data anew, so changing either file in place can never reach the other.
TEST(CopyData, OnACopyOnWriteVolumeOnlyACopyThatMayCloneSharesExtents)
{
    LoopVolume volume({"mkfs.btrfs", "-q"}, "160M");
    ASSERT_TRUE(volume.ready()) << volume.failure();
    const std::string content = bigContent();
    writeFile(volume / "src", content);
    runTool({"sync", volume / "src"});

    DataCopyResult cloned = copyPath(volume / "src", volume / "cloned");
    EXPECT_EQ(cloned.method, DataMethod::clone);
    EXPECT_TRUE(sharesExtents(volume / "cloned"));

    DataCopyResult copied = copyPath(volume / "src", volume / "copied", {.allowClone = false, .progress = {}});
    EXPECT_EQ(copied.method, DataMethod::readWrite);
    EXPECT_EQ(copied.bytes, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(readFile(volume / "copied"), content);
    EXPECT_FALSE(sharesExtents(volume / "copied"));
}

TEST(CopyData, CopiesWholeContentWithinAndAcrossVolumes)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    std::string content = bigContent();
    writeFile(here / "src", content);

    for (const std::string& destination : {here / "same", other / "across"}) {
        DataCopyResult result = copyPath(here / "src", destination);
        EXPECT_EQ(result.bytes, static_cast<std::int64_t>(content.size())) << destination;
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(readFile(destination), content) << destination;
    }
    DataCopyResult noClone = copyPath(here / "src", here / "noclone", {.allowClone = false, .progress = {}});
    EXPECT_NE(noClone.method, DataMethod::clone);
    EXPECT_EQ(readFile(here / "noclone"), content);
}

// What the kernel cannot copy by itself goes through one buffer a thread keeps from file to file: a
// file with holes whose data may not be shared, a smaller one after a larger one, and a pipe (no size
// known) each get their own bytes and nothing left over from the one before; whole files between
// volumes, which the kernel copies, come out whole in between.
TEST(CopyData, ABufferKeptFromFileToFileCarriesNothingOver)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    auto withHole = [&](const std::string& name, const std::string& data, off_t size) {
        writeFile(other / name, data);
        EXPECT_EQ(::truncate((other / name).c_str(), size), 0);
    };
    withHole("large", bigContent(), 6 << 20);
    withHole("small", std::string(70'000, 'q'), 1 << 20);
    writeFile(other / "whole", std::string(300'000, 'w'));
    int copies = 0;
    for (const std::string name : {"large", "small", "whole", "small"}) {
        const std::string to = here / (name + "-" + std::to_string(++copies));
        DataCopyResult result = copyPath(other / name, to, {.allowClone = false, .progress = {}});
        EXPECT_EQ(result.method, DataMethod::readWrite) << name;
        EXPECT_EQ(readFile(to), readFile(other / name)) << name;
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    UniqueFd readEnd(pipeFds[0]);
    {
        UniqueFd writeEnd(pipeFds[1]);
        ASSERT_EQ(::write(writeEnd.get(), "piped", 5), 5);
    }
    UniqueFd destination(::open((here / "piped").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_EQ(copyData(readEnd.get(), destination.get()).bytes, 5);
    EXPECT_EQ(readFile(here / "piped"), "piped");
}

TEST(CopyData, ProgressNeverDecreasesAndCanStop)
{
    ScratchDir dir;
    writeFile(dir / "src", bigContent());
    std::int64_t last = 0;
    bool decreased = false;
    DataCopyResult result =
        copyPath(dir / "src", dir / "dst", {.allowClone = false, .progress = [&](std::int64_t b) {
                                                decreased |= b < last;
                                                last = b;
                                                return false;
                                            }});
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(decreased);
    EXPECT_GT(last, 0);
}

TEST(CopyData, EmptyFile)
{
    ScratchDir dir;
    writeFile(dir / "empty", "");
    DataCopyResult result = copyPath(dir / "empty", dir / "copy");
    EXPECT_EQ(result.bytes, 0);
    EXPECT_TRUE(exists(dir / "copy"));
}

TEST(CopyData, HolesStayHolesAsWithCpA)
{
    // 256 MiB with one 4-byte extent in the middle, and one with data at both ends around a hole.
    ScratchDir here;
    ScratchDir other("/dev/shm");
    struct Case {
        const char* name;
        std::vector<std::pair<off_t, std::string>> data;
        off_t size;
    };
    for (const Case& c : std::vector<Case>{{"middle", {{128 << 20, "data"}}, off_t{256} << 20},
                                           {"ends", {{0, "head"}, {(64 << 20) - 4, "tail"}}, off_t{64} << 20}}) {
        SCOPED_TRACE(c.name);
        const std::string source = here / c.name;
        UniqueFd fd(::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_EQ(::ftruncate(fd.get(), c.size), 0);
        for (const auto& [offset, text] : c.data) {
            ASSERT_EQ(::pwrite(fd.get(), text.data(), text.size(), offset), static_cast<ssize_t>(text.size()));
        }
        fd.reset();
        for (const std::string& folder : {here.path(), other.path()}) {
            for (bool clone : {true, false}) {
                const std::string ours = folder + "/" + c.name + (clone ? ".ours-clone" : ".ours");
                const std::string theirs = folder + "/" + c.name + ".cp";
                DataCopyResult result = copyPath(source, ours, {.allowClone = clone, .progress = {}});
                EXPECT_EQ(result.bytes, c.size);
                ASSERT_EQ(runTool({"cp", "-a", "--reflink=never", source, theirs}).status, 0);
                EXPECT_EQ(runTool({"cmp", source, ours}).status, 0) << ours;
                EXPECT_EQ(diskUsage(ours), diskUsage(theirs)) << ours;
                ::unlink(ours.c_str());
                ::unlink(theirs.c_str());
            }
        }
    }
}

TEST(CopyMetadata, ModeTimesAttributesAndAcl)
{
    ScratchDir dir;
    writeFile(dir / "src", "x");
    ASSERT_EQ(::setxattr((dir / "src").c_str(), "user.colour", "blue", 4, 0), 0);
    ASSERT_EQ(runTool({"setfacl", "-m", "u:nobody:r", dir / "src"}).status, 0);
    ::chmod((dir / "src").c_str(), 0640);
    struct timespec times[2] = {{1000, 123456789}, {2000, 987654321}};
    ::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "src").c_str(), &st), 0);
    UniqueFd source(::open((dir / "src").c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd destination(::open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    MetadataResult result = copyMetadata(source.get(), destination.get(), st);
    EXPECT_EQ(result.firstErrno, 0) << result.firstName;

    struct stat copied {};
    ASSERT_EQ(::stat((dir / "dst").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, st.st_mode & 07777);
    EXPECT_EQ(copied.st_mtim.tv_sec, 2000);
    EXPECT_EQ(copied.st_mtim.tv_nsec, 987654321);
    char value[16] = {};
    EXPECT_EQ(::getxattr((dir / "dst").c_str(), "user.colour", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
    EXPECT_NE(runTool({"getfacl", "-c", dir / "dst"}).output.find("user:nobody:r--"), std::string::npos);
}

// A user who cannot give the copy the source's owner gets no set-user-ID or set-group-ID program of
// someone else's in their name: the bits go, as with cp -p, and the rest of the mode stays.
TEST(CopyMetadata, SetIdBitsDroppedWhenTheOwnerCannotBeKept)
{
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    writeFile(dir / "src", "#!/bin/sh\n");
    ASSERT_EQ(::chown((dir / "src").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((dir / "src").c_str(), 06755), 0);
    ::mkfifo((dir / "fifo").c_str(), 0644);
    ASSERT_EQ(::chown((dir / "fifo").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((dir / "fifo").c_str(), 06644), 0);

    pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        struct stat st {};
        ::stat((dir / "src").c_str(), &st);
        UniqueFd source(::open((dir / "src").c_str(), O_RDONLY | O_CLOEXEC));
        UniqueFd destination(::open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!source || !destination) {
            ::_exit(3);
        }
        copyMetadata(source.get(), destination.get(), st);
        struct stat node {};
        ::lstat((dir / "fifo").c_str(), &node);
        if (::mkfifo((dir / "fifo-copy").c_str(), 0600) != 0) {
            ::_exit(4);
        }
        copyMetadataAt(dir / "fifo", dir / "fifo-copy", node);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    ASSERT_EQ(runTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cp", "-p", dir / "src",
                       dir / "cp-copy"})
                  .status,
              0);
    struct stat ours {};
    struct stat theirs {};
    struct stat node {};
    ASSERT_EQ(::stat((dir / "dst").c_str(), &ours), 0);
    ASSERT_EQ(::stat((dir / "cp-copy").c_str(), &theirs), 0);
    ASSERT_EQ(::lstat((dir / "fifo-copy").c_str(), &node), 0);
    EXPECT_EQ(ours.st_uid, 65534u);
    EXPECT_EQ(ours.st_mode & 07777, 0755u);
    EXPECT_EQ(ours.st_mode & 07777, theirs.st_mode & 07777);
    EXPECT_EQ(node.st_mode & 07777, 0644u);
}

TEST(CopyMetadata, SymbolicLinkTimesWithoutFollowing)
{
    ScratchDir dir;
    ASSERT_EQ(::symlink("nowhere", (dir / "src").c_str()), 0);
    struct timespec times[2] = {{1000, 5}, {3000, 7}};
    ::utimensat(AT_FDCWD, (dir / "src").c_str(), times, AT_SYMLINK_NOFOLLOW);
    ASSERT_EQ(::symlink("nowhere", (dir / "dst").c_str()), 0);
    struct stat st {};
    ::lstat((dir / "src").c_str(), &st);
    EXPECT_EQ(copyMetadataAt(dir / "src", dir / "dst", st).firstErrno, 0);
    struct stat copied {};
    ::lstat((dir / "dst").c_str(), &copied);
    EXPECT_EQ(copied.st_mtim.tv_sec, 3000);
    EXPECT_EQ(copied.st_mtim.tv_nsec, 7);
}
