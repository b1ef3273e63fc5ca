// The local-write kit: renames that never replace (by path and beside folder descriptors, also on an
// exFAT volume through FUSE), the exchange of two items, the working names, new files that no one sees before
// they are placed, the copy of one file, the document write and read and the check of names from outside.
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/WriterlessFifo.h"

using namespace sorvel;
using namespace sorvel::platform;
using namespace sorvel::testing;

namespace {

std::string names(const std::string& folder)
{
    return runTool({"sh", "-c", "ls -A \"$1\" | LC_ALL=C sort", "sh", folder}).output;
}

// A tmpfs of a few pages in a scratch folder, for a destination that runs full.
class TinyVolume {
public:
    TinyVolume() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") == 0; }
    ~TinyVolume()
    {
        if (mounted_) {
            ::umount(dir_.path().c_str());
        }
    }
    bool mounted() const { return mounted_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    ScratchDir dir_;
    bool mounted_ = false;
};

} // namespace

namespace {
int refuseFlag(int, const char*, int, const char*, unsigned)
{
    errno = EINVAL;
    return -1;
}
} // namespace

TEST(RenameNoReplace, NeverReplacesWithOrWithoutTheFlag)
{
    for (Renameat2Function call : {static_cast<Renameat2Function>(nullptr), &refuseFlag}) {
        ScratchDir dir;
        writeFile(dir / "a", "A");
        writeFile(dir / "b", "B");
        EXPECT_EQ(renameNoReplace(dir / "a", dir / "b", call), EEXIST);
        EXPECT_EQ(readFile(dir / "a"), "A");
        EXPECT_EQ(readFile(dir / "b"), "B");
        EXPECT_EQ(renameNoReplace(dir / "a", dir / "c", call), 0);
        EXPECT_FALSE(exists(dir / "a"));
        EXPECT_EQ(readFile(dir / "c"), "A");
        EXPECT_EQ(renameNoReplace(dir / "missing", dir / "d", call), ENOENT);
    }
}

TEST(RenameNoReplace, FolderWithoutTheFlagIsUnsupported)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    EXPECT_EQ(renameNoReplace(dir / "folder", dir / "other", &refuseFlag), ENOTSUP);
    EXPECT_TRUE(exists(dir / "folder"));
    EXPECT_EQ(renameNoReplace(dir / "folder", dir / "other"), 0);
}

// Two items trade places, a folder and a file included, on ext4, on tmpfs and on exFAT through FUSE,
// which refuses the exchange and changes nothing.
TEST(ExchangeItems, TradesPlacesOrChangesNothing)
{
    ScratchDir ext4;
    ScratchDir tmpfs("/dev/shm");
    FuseVolume exfat;
    ASSERT_TRUE(exfat.ready()) << exfat.failure();
    struct Row {
        std::string what;
        std::string folder;
        bool refused;
    };
    for (const auto& row : {Row{"ext4", ext4.path(), false}, Row{"tmpfs", tmpfs.path(), false},
                            Row{"exFAT", exfat.path(), true}}) {
        SCOPED_TRACE(row.what);
        const auto folder = row.folder + "/folder";
        const auto file = row.folder + "/file";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        writeFile(folder + "/inside", "in the folder");
        writeFile(file, "F");
        const int code = exchangeItems(folder, file);
        EXPECT_EQ(isExchangeRefused(code), row.refused) << code;
        EXPECT_EQ(code == 0, !row.refused);
        EXPECT_EQ(readFile((row.refused ? folder : file) + "/inside"), "in the folder");
        EXPECT_EQ(readFile(row.refused ? file : folder), "F");
        // A name that is not there: nothing moves, and it is not taken for a refusal.
        const int missing = exchangeItems(file, row.folder + "/missing");
        EXPECT_EQ(missing, ENOENT);
        EXPECT_TRUE(exists(file));
    }
    ScratchDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    EXPECT_TRUE(isExchangeRefused(exchangeItems(dir / "a", dir / "b", &refuseFlag)));
    EXPECT_EQ(readFile(dir / "a"), "A");
    EXPECT_FALSE(isExchangeRefused(ENOENT));
}

TEST(RenameNoReplace, AcrossVolumesIsEXDEV)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    writeFile(here / "a", "A");
    EXPECT_EQ(renameNoReplace(here / "a", other / "a"), EXDEV);
    EXPECT_TRUE(exists(here / "a"));
}

TEST(RenameNoReplace, OnAFuseVolumeThatRefusesBothAFreeNameIsLookedUpFirst)
{
    FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    writeFile(volume / "a", "A");
    writeFile(volume / "b", "B");
    ASSERT_EQ(::mkdir((volume / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((volume / "taken").c_str(), 0755), 0);

    EXPECT_EQ(renameNoReplace(volume / "a", volume / "b"), EEXIST);
    EXPECT_EQ(readFile(volume / "b"), "B");
    EXPECT_EQ(renameNoReplace(volume / "folder", volume / "taken"), EEXIST);
    EXPECT_EQ(renameNoReplace(volume / "a", volume / "c"), 0);
    EXPECT_FALSE(exists(volume / "a"));
    EXPECT_EQ(readFile(volume / "c"), "A");
    EXPECT_EQ(renameNoReplace(volume / "folder", volume / "moved"), 0);
    EXPECT_TRUE(exists(volume / "moved"));
}

// The downloader and the Trash rename beside folder descriptors: the same rule, the FUSE one included.
TEST(RenameNoReplace, BesideFolderDescriptorsOnAFuseVolumeToo)
{
    ScratchDir dir;
    FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    for (const std::string& folder : {dir.path(), volume.path()}) {
        SCOPED_TRACE(folder);
        writeFile(folder + "/a", "A");
        writeFile(folder + "/b", "B");
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_EQ(renameNoReplaceAt(fd.get(), "a", fd.get(), "b"), EEXIST);
        EXPECT_EQ(readFile(folder + "/b"), "B");
        EXPECT_EQ(renameNoReplaceAt(fd.get(), "a", fd.get(), "c"), 0);
        EXPECT_EQ(readFile(folder + "/c"), "A");
        EXPECT_FALSE(exists(folder + "/a"));
    }
}

TEST(WorkingNames, EachKindHasOneSpellingThatNoUsersNameShares)
{
    const auto part = workingName(WorkingKind::part);
    const auto replaced = workingName(WorkingKind::replaced);
    const auto renamed = workingName(WorkingKind::renamed);
    EXPECT_TRUE(part.starts_with(".sorvel-part-"));
    EXPECT_TRUE(replaced.starts_with(".sorvel-replace-"));
    EXPECT_TRUE(renamed.starts_with(".sorvel-rename-"));
    EXPECT_EQ(part.size(), 13u + 36u);
    EXPECT_NE(part, workingName(WorkingKind::part));
    EXPECT_EQ(workingKindOf(part), WorkingKind::part);
    EXPECT_EQ(workingKindOf(replaced), WorkingKind::replaced);
    EXPECT_EQ(workingKindOf(renamed), WorkingKind::renamed);
    const std::string uuid = part.substr(13);
    std::string lower = uuid;
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string& other : {std::string("data.sorvelpart"), ".sorvel-part-" + lower, "x" + part,
                                     part + "x", std::string(".sorvel-part-"), ".sorvel-tmp-" + uuid}) {
        EXPECT_EQ(workingKindOf(other), std::nullopt) << other;
    }

    // A server's working names: the same rule in lower case, never taken for a local one or the reverse.
    for (const auto& [kind, prefix] : {std::pair{ServerWorkingKind::upload, ".sorvel-upload-"},
                                       std::pair{ServerWorkingKind::temporary, ".sorvel-tmp-"},
                                       std::pair{ServerWorkingKind::parked, ".sorvel-old-"}}) {
        const auto name = serverWorkingName(kind);
        EXPECT_TRUE(name.starts_with(prefix)) << name;
        EXPECT_EQ(name.size(), std::string(prefix).size() + 36u);
        EXPECT_EQ(serverWorkingKindOf(name), kind) << name;
        EXPECT_EQ(workingKindOf(name), std::nullopt) << name;
        EXPECT_NE(name, serverWorkingName(kind));
    }
    for (const std::string& other : {".sorvel-tmp-" + uuid, ".sorvel-old-" + lower + "x", part,
                                     std::string(".sorvel-upload-"), "a.sorvel-old-" + lower}) {
        EXPECT_EQ(serverWorkingKindOf(other), std::nullopt) << other;
    }
}

// Where the file system offers unnamed files the folder shows nothing while one is written; placing
// never replaces, and a taken name leaves the file whole for another name.
TEST(NewFile, IsSeenOnlyOncePlacedAndNeverReplaces)
{
    ScratchDir dir;
    writeFile(dir / "taken", "the user's");
    auto file = NewFile::create(AT_FDCWD, dir.path(), 0644);
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(file.isUnnamed());
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    EXPECT_EQ(names(dir.path()), "taken\n");
    EXPECT_EQ(file.place("taken"), EEXIST);
    EXPECT_EQ(readFile(dir / "taken"), "the user's");
    EXPECT_EQ(file.place("free"), 0);
    EXPECT_EQ(readFile(dir / "free"), "new");
    file.discard();
    EXPECT_EQ(names(dir.path()), "free\ntaken\n");

    // Dropped unplaced, it leaves nothing.
    {
        auto dropped = NewFile::create(AT_FDCWD, dir.path(), 0644);
        ASSERT_TRUE(dropped);
    }
    EXPECT_EQ(names(dir.path()), "free\ntaken\n");
}

// exFAT through FUSE has no unnamed files: the file lies under a hidden working name, which goes when
// it is placed or dropped, and nothing else in the folder is touched.
TEST(NewFile, WithoutUnnamedFilesItLiesUnderAWorkingNameOfItsOwn)
{
    FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    writeFile(volume / "data", "the user's");
    writeFile(volume / "data.sorvelpart", "also the user's");
    UniqueFd folder(::open(volume.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (auto naming : {NewFile::Naming::unnamedWhereSupported, NewFile::Naming::hidden}) {
        auto file = NewFile::create(folder.get(), volume.path(), 0600, naming);
        ASSERT_TRUE(file) << file.error();
        ASSERT_FALSE(file.isUnnamed());
        EXPECT_EQ(workingKindOf(file.workingName()), WorkingKind::part);
        EXPECT_TRUE(exists(volume / file.workingName()));
        ASSERT_EQ(::write(file.fd(), "new", 3), 3);
        EXPECT_EQ(file.place("data"), EEXIST);
        EXPECT_EQ(file.place("DATA"), EEXIST) << "exFAT compares names without case";
        file.discard();
    }
    EXPECT_EQ(names(volume.path()), "data\ndata.sorvelpart\n");
    EXPECT_EQ(readFile(volume / "data.sorvelpart"), "also the user's");

    auto file = NewFile::create(folder.get(), volume.path(), 0600);
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    EXPECT_EQ(file.place("other"), 0);
    EXPECT_EQ(readFile(volume / "other"), "new");
    EXPECT_EQ(names(volume.path()), "data\ndata.sorvelpart\nother\n");
}

TEST(CopyRegularFile, CarriesDataAndMetadataAndNeverReplaces)
{
    ScratchDir dir;
    writeFile(dir / "source", std::string(300'000, 's'), 0640);
    const struct timespec times[2] = {{1000, 5}, {2000, 7}};
    ::utimensat(AT_FDCWD, (dir / "source").c_str(), times, 0);
    auto copied = copyRegularFile(dir / "source", dir / "copy");
    ASSERT_EQ(copied.code, 0);
    EXPECT_EQ(copied.bytes, 300'000);
    EXPECT_EQ(readFile(dir / "copy"), readFile(dir / "source"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 7);

    writeFile(dir / "taken", "kept");
    auto refused = copyRegularFile(dir / "source", dir / "taken");
    EXPECT_EQ(refused.code, EEXIST);
    EXPECT_EQ(refused.side, FailedSide::destination);
    EXPECT_EQ(readFile(dir / "taken"), "kept");
    EXPECT_EQ(names(dir.path()), "copy\nsource\ntaken\n");
}

// A failure says which side it was and leaves nothing of the copy: a source that is a link (never
// followed), a destination volume that runs full, a copy stopped by its progress callback.
TEST(CopyRegularFile, AFailureNamesItsSideAndLeavesNothing)
{
    ScratchDir dir;
    writeFile(dir / "source", std::string(300'000, 's'));
    ::symlink("source", (dir / "link").c_str());
    auto fromLink = copyRegularFile(dir / "link", dir / "copy");
    EXPECT_EQ(fromLink.code, ELOOP);
    EXPECT_EQ(fromLink.side, FailedSide::source);

    FileCopyOptions stopping;
    stopping.allowClone = false;
    stopping.progress = [](std::int64_t) { return false; };
    auto stopped = copyRegularFile(dir / "source", dir / "copy", stopping);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(names(dir.path()), "link\nsource\n");

    TinyVolume tiny;
    ASSERT_TRUE(tiny.mounted());
    auto full = copyRegularFile(dir / "source", tiny / "copy");
    EXPECT_EQ(full.code, ENOSPC);
    EXPECT_EQ(full.side, FailedSide::destination);
    EXPECT_EQ(names(tiny / ""), "");
}

TEST(WriteDocument, ReplacesTheWholeFileWithTheGivenMode)
{
    ScratchDir dir;
    std::string path = dir / "doc.json";
    writeFile(path, "old content that is longer", 0644);
    writeDocument(path, "new", 0600);
    EXPECT_EQ(readFile(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    writeDocument(path, std::string(1 << 20, 'x'), 0640, Durability::unsynced);
    EXPECT_EQ(readFile(path).size(), 1u << 20);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(dir.path()), "doc.json\n");
}

// Its working file has a fresh hidden name of its own: what the program's earlier writers used as a
// temporary name (the document's name and the process id) is someone else's file here, and stays.
TEST(WriteDocument, NeverTouchesAnotherFileAndAFailureLeavesTheOldOne)
{
    ScratchDir dir;
    std::string path = dir / "doc.json";
    writeFile(path + ".sorvel-tmp-" + std::to_string(::getpid()), "not ours");
    writeDocument(path, "new");
    EXPECT_EQ(readFile(path + ".sorvel-tmp-" + std::to_string(::getpid())), "not ours");

    // A folder in the file's place cannot be replaced by a file.
    std::string folder = dir / "folder.json";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    writeFile(folder + "/inside", "kept");
    try {
        writeDocument(folder, "new");
        FAIL() << "replaced a folder";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.path(), folder);
    }
    EXPECT_EQ(readFile(folder + "/inside"), "kept");
    EXPECT_EQ(names(dir.path()),
              "doc.json\ndoc.json.sorvel-tmp-" + std::to_string(::getpid()) + "\nfolder.json\n");
    EXPECT_THROW(writeDocument(dir / "missing/doc.json", "new"), SorvelError);
}

// A document is read whole within its bound; anything but a regular file in its place is refused
// unread, so that neither a FIFO no one writes to nor a device that never ends holds the reader.
TEST(ReadDocument, ReadsARegularFileWholeWithinTheBoundAndNothingElse)
{
    ScratchDir dir;
    writeFile(dir / "doc.json", "0123456789");
    writeFile(dir / "empty.json", "");
    ASSERT_EQ(::mkdir((dir / "folder.json").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "doc.json").c_str(), (dir / "link.json").c_str()), 0);
    WriterlessFifo fifo(dir / "fifo.json");
    struct Case {
        const char* name;
        std::string path;
        std::size_t limit;
        int openFlags;
        int error;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"a file", dir / "doc.json", 64, 0, 0, "0123456789"},
        {"a file of the bound", dir / "doc.json", 10, 0, 0, "0123456789"},
        {"a file beyond the bound", dir / "doc.json", 9, 0, EFBIG, ""},
        {"an empty file", dir / "empty.json", 64, 0, 0, ""},
        {"no file", dir / "missing.json", 64, 0, ENOENT, ""},
        {"a link, not followed", dir / "link.json", 64, O_NOFOLLOW, ELOOP, ""},
        {"a folder", dir / "folder.json", 64, 0, EISDIR, ""},
        {"a FIFO no one writes to", dir / "fifo.json", 64, 0, EINVAL, ""},
        {"a device that never ends", "/dev/zero", 64, 0, EINVAL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readDocument(c.path, c.limit, c.openFlags);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.bytes, c.bytes);
    }
}

// One rule for names from outside; a name the user types must moreover not be blank.
TEST(NameCheck, RefusesExactlyTheNamesNoPathComponentCanBe)
{
    const std::string twoByteLetters = [] {
        std::string s;
        for (int i = 0; i < 128; ++i) {
            s += "\u00e9";
        }
        return s;
    }();
    struct Case {
        std::string name;
        bool outside;
        bool typed;
    };
    const Case cases[] = {
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"/", false, false},
        {std::string("a\0b", 3), false, false},
        {std::string(256, 'x'), false, false},
        {twoByteLetters, false, false},
        {"   ", true, false},
        {"\t\n", true, false},
        {"\u3000", true, false},
        {std::string(255, 'x'), true, true},
        {" . ", true, true},
        {"a:b", true, true},
        {".hidden", true, true},
        {"...", true, true},
        {"caf\xe9", true, true},
    };
    for (const auto& [name, outside, typed] : cases) {
        EXPECT_EQ(isAcceptableName(name), outside) << name;
        try {
            FileNameValidator::validate(name);
            EXPECT_TRUE(typed) << "accepted \"" << name << "\"";
        } catch (const SorvelError& e) {
            EXPECT_FALSE(typed) << name;
            EXPECT_EQ(e.kind(), SorvelError::Kind::invalidName);
            EXPECT_EQ(e.payload(), name);
        }
    }
}
