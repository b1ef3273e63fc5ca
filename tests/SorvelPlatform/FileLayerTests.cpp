// The extended-attribute, directory-reading and inotify layers against the real file system and the
// attr tools.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelPlatform/Dirent/DirectoryReader.h"
#include "SorvelPlatform/Watch/Inotify.h"
#include "SorvelPlatform/Xattr/ExtendedAttributes.h"
#include "tests/SorvelPlatform/ToolRunner.h"

using namespace sorvel::platform;
using sorvel::testing::runTool;
using sorvel::testing::shellQuote;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    explicit TempDir(const fs::path& base = fs::temp_directory_path())
    {
        std::string pattern = (base / "sorvel-platform-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name, const std::string& content = "x") const
    {
        std::string p = path_ + "/" + name;
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        [[maybe_unused]] auto n = ::write(fd, content.data(), content.size());
        ::close(fd);
        return p;
    }

private:
    std::string path_;
};

// ext4 keeps all attributes of an inode in one block; tmpfs takes values beyond 4096 bytes.
fs::path roomyAttributes()
{
    return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

} // namespace

TEST(PlatformXattr, NamesValuesAndTheSecondRoad)
{
    TempDir dir(roomyAttributes());
    auto file = dir.file("a");
    EXPECT_EQ(Xattr::linuxName("com.apple.quarantine"), "user.com.apple.quarantine");
    EXPECT_EQ(Xattr::linuxName("user.xdg.tags"), "user.xdg.tags");
    EXPECT_EQ(Xattr::portableName("user.com.apple.quarantine"), "com.apple.quarantine");
    EXPECT_EQ(Xattr::portableName("user.xdg.tags"), "user.xdg.tags");

    ASSERT_EQ(Xattr::set(file, "user.empty", {}), 0);
    EXPECT_EQ(Xattr::get(file, "user.empty"), Xattr::Bytes{});
    Xattr::Bytes big(5000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(Xattr::set(file, "user.big", big), 0);
    EXPECT_EQ(Xattr::get(file, "user.big"), big);
    // getfattr sees what we wrote.
    auto shown = runTool("getfattr --only-values -n user.big " + shellQuote(file));
    EXPECT_EQ(shown.out, std::string(big.begin(), big.end()));

    int error = 0;
    EXPECT_FALSE(Xattr::get(file, "user.missing", &error));
    EXPECT_EQ(error, ENODATA);
    EXPECT_EQ(Xattr::remove(file, "user.missing"), 0);
    EXPECT_EQ(Xattr::remove(file, "user.empty"), 0);
    auto names = Xattr::list(file);
    EXPECT_EQ(names, std::vector<std::string>{"user.big"});
    EXPECT_TRUE(Xattr::list(dir.path() + "/nothing").empty());
    EXPECT_EQ(Xattr::set(dir.path() + "/nothing", "user.a", {1}), ENOENT);
}

TEST(PlatformXattr, LongNameListsAndLinksAreNotFollowed)
{
    TempDir dir(roomyAttributes());
    auto file = dir.file("a");
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        std::string name =
            "user.attribute-with-a-rather-long-name-number-" + std::to_string(i) + std::string(40, 'x');
        ASSERT_EQ(Xattr::set(file, name, {1}), 0);
        expected.push_back(name);
    }
    auto names = Xattr::list(file);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    auto link = dir.path() + "/link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(Xattr::get(link, expected[0]));
    EXPECT_TRUE(Xattr::list(link).empty());
    // Linux keeps user attributes off links.
    EXPECT_EQ(Xattr::set(link, "user.a", {1}), EPERM);
}

TEST(PlatformDirectoryReader, EntriesAndStatx)
{
    TempDir dir;
    for (int i = 0; i < 3000; ++i)
        dir.file("f" + std::to_string(i), std::string(static_cast<std::size_t>(i % 10), 'z'));
    ASSERT_EQ(mkdir((dir.path() + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("missing-target", (dir.path() + "/dangling").c_str()), 0);
    int error = 0;
    auto fd = DirectoryReader::open(dir.path(), error);
    ASSERT_TRUE(fd) << error;
    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(DirectoryReader::readAll(fd.get(), entries), 0);
    EXPECT_EQ(entries.size(), 3002u);
    for (const auto& e : entries)
        EXPECT_TRUE(e.name != "." && e.name != "..");

    StatxRecord st;
    ASSERT_EQ(DirectoryReader::statxAt(fd.get(), "f7", false, st), 0);
    EXPECT_EQ(st.size, 7u);
    EXPECT_TRUE(S_ISREG(st.mode));
    EXPECT_EQ(DirectoryReader::statxAt(fd.get(), "dangling", true, st), ENOENT);
    ASSERT_EQ(DirectoryReader::statxAt(fd.get(), "dangling", false, st), 0);
    EXPECT_TRUE(S_ISLNK(st.mode));
    EXPECT_EQ(DirectoryReader::readLinkAt(fd.get(), "dangling"), "missing-target");
    EXPECT_FALSE(DirectoryReader::readLinkAt(fd.get(), "f1"));

    auto notDir = DirectoryReader::open(dir.path() + "/f1", error);
    EXPECT_FALSE(notDir);
    EXPECT_EQ(error, ENOTDIR);
}

TEST(PlatformInotify, EventsAndInterrupt)
{
    TempDir dir;
    Inotify inotify;
    int wd = inotify.addWatch(dir.path(), IN_CREATE | IN_DELETE | IN_MOVE_SELF);
    ASSERT_GE(wd, 0);
    EXPECT_LT(inotify.addWatch(dir.path() + "/none", IN_CREATE), 0);
    dir.file("new");
    auto events = inotify.wait(std::chrono::milliseconds(2000));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].name, "new");
    EXPECT_TRUE(events[0].mask & IN_CREATE);

    inotify.interrupt();
    events = inotify.wait(std::nullopt);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(inotify.interrupted());
}
