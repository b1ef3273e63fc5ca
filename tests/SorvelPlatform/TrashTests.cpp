// The freedesktop Trash, checked against the desktop's own tools: gio (through a private session bus,
// tests/Support/DesktopTrash.h) and trash-cli. HOME and XDG_DATA_HOME point into a scratch folder, so the real Trash is never touched.
#include <cerrno>
#include <cstdlib>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>

#include <gtest/gtest.h>

#include "SorvelBase/Model/RemotePath.h"

#include "SorvelPlatform/Trash/Trash.h"
#include "tests/Support/DesktopTrash.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::platform;
using namespace sorvel::testing;

namespace {

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHome_ = getenvOr("HOME");
        savedData_ = getenvOr("XDG_DATA_HOME");
        ::mkdir((dir_ / "home").c_str(), 0700);
        ::mkdir((dir_ / "data").c_str(), 0700);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override
    {
        restore("HOME", savedHome_);
        restore("XDG_DATA_HOME", savedData_);
    }

    std::map<std::string, std::string> env() const
    {
        return {{"HOME", dir_ / "home"}, {"XDG_DATA_HOME", dir_ / "data"}, {"LC_ALL", "C.UTF-8"}};
    }

    ScratchDir dir_;

private:
    static std::optional<std::string> getenvOr(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> savedHome_;
    std::optional<std::string> savedData_;
};

} // namespace

TEST_F(TrashTest, TrashedItemsAreListedAndRestoredByGio)
{
    std::string name = "report 100% final.txt";
    writeFile(dir_ / name, "content");
    TrashedItem item = Trash::moveToTrash(dir_ / name);
    EXPECT_EQ(item.trashedPath, dir_ / "data/Trash/files/" + name);
    EXPECT_EQ(item.originalPath, dir_ / name);
    EXPECT_FALSE(exists(dir_ / name));
    std::string info = readFile(item.infoPath);
    EXPECT_NE(info.find("Path=" + Trash::encodePath(dir_ / name) + "\n"), std::string::npos);
    EXPECT_NE(info.find("report%20100%25%20final.txt"), std::string::npos);

    ASSERT_TRUE(gioListsInTheTrash({dir_ / name}, "the trashed file", env()));

    ToolResult trashList = runTool({"trash-list"}, env());
    ASSERT_EQ(trashList.status, 0) << trashList.output;
    EXPECT_NE(trashList.output.find(dir_ / name), std::string::npos) << trashList.output;

    ToolResult restored = gioTrash({"--restore", "trash:///" + Trash::encodePath(name)}, env());
    ASSERT_EQ(restored.status, 0) << restored.output;
    EXPECT_EQ(readFile(dir_ / name), "content");
    EXPECT_TRUE(trashOnDisk(dir_ / "data/Trash").originals.empty());
}

TEST_F(TrashTest, RestoresWhatGioTrashed)
{
    ::mkdir((dir_ / "folder").c_str(), 0755);
    std::string odd = "caf\xe9 \xff.txt"; // not UTF-8
    writeFile(dir_ / ("folder/" + odd), "bytes");
    ToolResult trashed = runTool({"gio", "trash", dir_ / "folder"}, env());
    ASSERT_EQ(trashed.status, 0) << trashed.output;
    ASSERT_FALSE(exists(dir_ / "folder"));

    std::string inTrash = dir_ / "data/Trash/files/folder";
    EXPECT_EQ(Trash::itemInTrash(inTrash).originalPath, dir_ / "folder");
    EXPECT_EQ(Trash::restore(inTrash), dir_ / "folder");
    EXPECT_EQ(readFile(dir_ / "folder/" + odd), "bytes");
    EXPECT_FALSE(exists(dir_ / "data/Trash/info/folder.trashinfo"));
}

TEST_F(TrashTest, SameNameTwiceTakesAFreeNameAndBothRestore)
{
    writeFile(dir_ / "a.txt", "first");
    TrashedItem first = Trash::moveToTrash(dir_ / "a.txt");
    writeFile(dir_ / "a.txt", "second");
    TrashedItem second = Trash::moveToTrash(dir_ / "a.txt");
    EXPECT_NE(first.trashedPath, second.trashedPath);
    EXPECT_EQ(readFile(second.trashedPath), "second");

    EXPECT_EQ(Trash::restore(second.trashedPath), dir_ / "a.txt");
    // The original place is taken again: a restore never replaces it.
    try {
        Trash::restore(first.trashedPath);
        FAIL() << "restored over an existing item";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(readFile(dir_ / "a.txt"), "second");
    EXPECT_EQ(Trash::restore(first.trashedPath, dir_ / "a copy.txt"), dir_ / "a copy.txt");
    EXPECT_EQ(readFile(dir_ / "a copy.txt"), "first");
}

TEST_F(TrashTest, MissingItemIsNotFound)
{
    try {
        Trash::moveToTrash(dir_ / "missing");
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

TEST_F(TrashTest, InfoPathEncodingRoundTrips)
{
    for (std::string path :
         {std::string("/a b/c%d"), std::string("/x/\xff\x01name"), std::string("/plain/name.txt")}) {
        EXPECT_EQ(Trash::decodePath(Trash::encodePath(path)), path);
    }
    EXPECT_EQ(Trash::decodePath("/bad%2"), std::nullopt);
    EXPECT_EQ(Trash::decodePath("/bad%zz"), std::nullopt);
}

// A ".trashinfo" is outside data (it comes with the volume, or from whatever wrote the Trash): its
// original path is resolved and must stay where the Trash records paths, or the item is not restorable.
TEST_F(TrashTest, OriginalPathsThatLeaveTheTrashTopAreNotRestorable)
{
    const std::string volume = dir_ / "volume";
    struct Case {
        std::string trash;
        std::string recorded;
        std::optional<std::string> original; // none: not restorable
    };
    const Case cases[] = {
        {volume + "/.Trash-0", "sub/./f", volume + "/sub/f"},
        {volume + "/.Trash-0", "sub/x/../f", volume + "/sub/f"},
        {volume + "/.Trash-0", "../outside", std::nullopt},
        {volume + "/.Trash-0", "sub/../../outside", std::nullopt},
        {volume + "/.Trash-0", "..", std::nullopt},
        {volume + "/.Trash-0", ".", std::nullopt},
        {volume + "/.Trash-0", Trash::encodePath(volume + "/sub/f"), volume + "/sub/f"},
        {volume + "/.Trash-0", Trash::encodePath(volume + "/../home/.bashrc"), std::nullopt},
        {volume + "/.Trash-0", "/etc/passwd", std::nullopt},
        {volume + "/.Trash-0", "sub/%00/f", std::nullopt},
        {volume + "/.Trash/0", "sub/f", volume + "/sub/f"},
        {volume + "/.Trash/0", "../f", std::nullopt},
        {dir_ / "data/Trash", "docs/a.txt", dir_ / "data/docs/a.txt"},
        {dir_ / "data/Trash", "../../../etc/cron.d/x", std::nullopt},
        {dir_ / "data/Trash", Trash::encodePath(dir_ / "home/a.txt"), dir_ / "home/a.txt"},
        {dir_ / "data/Trash", "/a/../../b", "/b"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(runTool({"mkdir", "-p", c.trash + "/files", c.trash + "/info"}).status, 0);
        const std::string name = "item" + std::to_string(n++);
        writeFile(c.trash + "/files/" + name, "x");
        writeFile(c.trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + c.recorded + "\nDeletionDate=2024-01-02T03:04:05\n");
        if (c.original) {
            EXPECT_EQ(Trash::itemInTrash(c.trash + "/files/" + name).originalPath, *c.original) << c.recorded;
            continue;
        }
        for (auto attempt : {0, 1}) {
            try {
                if (attempt == 0) {
                    Trash::itemInTrash(c.trash + "/files/" + name);
                } else {
                    Trash::restore(c.trash + "/files/" + name);
                }
                ADD_FAILURE() << c.recorded << " was taken for restorable";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), EINVAL) << c.recorded;
            }
        }
        EXPECT_TRUE(exists(c.trash + "/files/" + name)) << "a refused restore moves nothing";
    }
    EXPECT_FALSE(exists(dir_ / "outside"));
}

// Runs `body` in a forked child, in a private mount namespace with a fresh tmpfs at `mountPoint`; a
// mount point under /mnt (itself covered by a private tmpfs first) counts as a user's volume. Answers the
// child's exit status (90 when the volume could not be made).
template <typename Body> int inPrivateVolume(const std::string& mountPoint, Body body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || runTool({"mount", "--make-rprivate", "/"}).status != 0) {
            ::_exit(90);
        }
        if (mountPoint.starts_with("/mnt/") && runTool({"mount", "-t", "tmpfs", "none", "/mnt"}).status != 0) {
            ::_exit(90);
        }
        ::mkdir(mountPoint.c_str(), 0755);
        if (runTool({"mount", "-t", "tmpfs", "none", mountPoint}).status != 0) {
            ::_exit(90);
        }
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Other volumes get their own Trash at the mount's top: a tmpfs in a private mount namespace, under a
// user mount folder, so the test needs no real second disk.
TEST_F(TrashTest, OtherVolumeUsesTopDirectoryTrash)
{
    const std::string mountPoint = "/mnt/volume";
    int status = inPrivateVolume(mountPoint, [&] {
        std::string uid = std::to_string(::geteuid());
        auto check = [&](const std::string& expectedTrash, int code) {
            ::mkdir((mountPoint + "/sub").c_str(), 0755);
            writeFile(mountPoint + "/sub/f", "x");
            TrashedItem item = Trash::moveToTrash(mountPoint + "/sub/f");
            if (item.trashedPath != expectedTrash + "/files/f") {
                ::_exit(code);
            }
            if (readFile(item.infoPath).find("Path=sub/f\n") == std::string::npos) {
                ::_exit(code + 1);
            }
            if (Trash::restore(item.trashedPath) != mountPoint + "/sub/f" || !exists(mountPoint + "/sub/f")) {
                ::_exit(code + 2);
            }
            ::unlink((mountPoint + "/sub/f").c_str());
        };
        try {
            check(mountPoint + "/.Trash-" + uid, 10);
            ::mkdir((mountPoint + "/.Trash").c_str(), 01777);
            ::chmod((mountPoint + "/.Trash").c_str(), 01777);
            check(mountPoint + "/.Trash/" + uid, 20);
            // A read-only volume has no Trash at all.
            runTool({"umount", mountPoint});
            runTool({"mount", "-t", "tmpfs", "none", mountPoint});
            writeFile(mountPoint + "/f", "x");
            runTool({"mount", "-o", "remount,ro", mountPoint});
            try {
                Trash::moveToTrash(mountPoint + "/f");
                ::_exit(30);
            } catch (const std::system_error& e) {
                if (e.code().value() != ENOTSUP || !exists(mountPoint + "/f")) {
                    ::_exit(31);
                }
            }
        } catch (...) {
            ::_exit(40);
        }
    });
    EXPECT_EQ(status, 0);
}

// The system's own memory-backed mounts keep no Trash, as GIO has it: /dev/shm, and a tmpfs mounted
// anywhere but under a user mount folder. Nothing is made there, and the item stays.
TEST_F(TrashTest, SystemVolumesKeepNoTrash)
{
    ScratchDir shm("/dev/shm");
    writeFile(shm / "f", "x");
    EXPECT_NE(gioTrash({shm / "f"}, env()).status, 0) << "gio trashed an item of /dev/shm";
    const std::string uid = std::to_string(::geteuid());
    try {
        Trash::moveToTrash(shm / "f");
        ADD_FAILURE() << "trashed on /dev/shm";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOTSUP);
    }
    EXPECT_TRUE(exists(shm / "f"));
    EXPECT_FALSE(exists("/dev/shm/.Trash-" + uid));

    const std::string mountPoint = dir_ / "volume";
    int status = inPrivateVolume(mountPoint, [&] {
        writeFile(mountPoint + "/f", "x");
        try {
            Trash::moveToTrash(mountPoint + "/f");
            ::_exit(10);
        } catch (const std::system_error& e) {
            if (e.code().value() != ENOTSUP || !exists(mountPoint + "/f") || exists(mountPoint + "/.Trash-" + uid)) {
                ::_exit(11);
            }
        }
    });
    EXPECT_EQ(status, 0);
}

// An item reached through a link from another volume goes to the Trash at the top of its own volume,
// where gio and trash-cli look, with Path= relative to that top.
TEST_F(TrashTest, ItemReachedThroughALinkUsesItsOwnVolumesTopDirectory)
{
    const std::string mountPoint = "/mnt/volume";
    int status = inPrivateVolume(mountPoint, [&] {
        std::string uid = std::to_string(::geteuid());
        try {
            ::mkdir((mountPoint + "/sub").c_str(), 0755);
            writeFile(mountPoint + "/sub/f", "x");
            if (::symlink((mountPoint + "/sub").c_str(), (dir_ / "link").c_str()) != 0) {
                ::_exit(91);
            }
            TrashedItem item = Trash::moveToTrash(dir_ / "link/f");
            if (item.trashedPath != mountPoint + "/.Trash-" + uid + "/files/f") {
                ::_exit(10);
            }
            if (exists(mountPoint + "/sub/.Trash-" + uid)) {
                ::_exit(11);
            }
            if (readFile(item.infoPath).find("Path=sub/f\n") == std::string::npos) {
                ::_exit(12);
            }
            if (Trash::restore(item.trashedPath) != mountPoint + "/sub/f" || !exists(mountPoint + "/sub/f")) {
                ::_exit(13);
            }
        } catch (...) {
            ::_exit(40);
        }
        ::_exit(0);
    });
    EXPECT_EQ(status, 0);
}

// A FUSE volume (exFAT here) refuses exclusive renames and hard links; its Trash still takes items, and
// gives them back, by the look-up rename of such volumes.
TEST_F(TrashTest, AFuseVolumeTakesItemsIntoItsOwnTrash)
{
    FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    ::mkdir((volume / "sub").c_str(), 0755);
    writeFile(volume / "sub/f", "x");
    ::mkdir((volume / "folder").c_str(), 0755);
    const std::string trash = volume / (".Trash-" + std::to_string(::geteuid()));
    for (const std::string& item : {volume / "sub/f", volume / "folder"}) {
        TrashedItem trashed = Trash::moveToTrash(item);
        EXPECT_EQ(trashed.trashedPath, trash + "/files/" + sorvel::RemotePath::lastComponent(item));
        EXPECT_FALSE(exists(item));
        EXPECT_EQ(Trash::restore(trashed.trashedPath), item);
        EXPECT_TRUE(exists(item));
        EXPECT_FALSE(exists(trashed.infoPath));
    }
}
