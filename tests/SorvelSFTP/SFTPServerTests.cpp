// The client against OpenSSH's sftp-server, over pipes to a child and over sshd's "sftp" subsystem:
// what the server announces, a 100,000-entry listing against `ls -a`, names that are not UTF-8, files
// written and read back, overwriting renames with and without "posix-rename@openssh.com", links checked
// with readlink and stat, refusals, and requests out when the server goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "tests/SorvelSFTP/SFTPPeer.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
using sorvel::testing::ScratchDir;
namespace tools = sorvel::testing;

namespace {

// Each TEST_P below gets its own peer for the transport in its parameter, an empty scratch folder
// and the clients it opens through connect(). Members are destroyed in reverse order: the clients
// first, then the folder, then the peer that serves them.
class SFTPServer : public ::testing::TestWithParam<Transport> {
protected:
    SFTPServer() : peer(GetParam()) {}

    std::shared_ptr<SFTPClient> connect(ServerVariant variant = ServerVariant::plain, bool asNobody = false)
    {
        // The fixture keeps a second reference so that TearDown can end the session even when an
        // ASSERT leaves the test body early. A test may also shut its client down itself: a
        // repeated shutdown is allowed.
        auto client = std::make_shared<SFTPClient>(peer.open(variant, asNobody), 16);
        clients.push_back(client);
        return client;
    }
    void TearDown() override
    {
        for (auto& client : clients) {
            client->shutdown();
        }
    }

    std::string path(const std::string& name) const { return dir / name; }

    SFTPPeer peer;
    ScratchDir dir;
    std::vector<std::shared_ptr<SFTPClient>> clients;
};

// Copies by range, so zero bytes and bytes above 0x7F survive and a file can be compared whole.
std::string bytesText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Test data in which a misplaced chunk shows. The first term repeats every 256 bytes and the
// second adds one per 4096-byte block, so blocks differ up to 1 MiB. Bytes 0, 1 and 2 are 0, 131
// and 6; byte 4096 is 1, where the first term alone would give 0 again.
Bytes pattern(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>((i * 131 + i / 4096) & 0xFF);
    }
    return data;
}

std::string readLocal(const std::string& path)
{
    return tools::readFile(path);
}

} // namespace

TEST_P(SFTPServer, TheServerAnnouncesItsExtensionsAndLimits)
{
    // Made before connect(), so that messages logged while the session is set up are recorded too.
    sorvel::testing::LogRecorder log;
    auto client = connect();
    EXPECT_EQ(client->version(), 3u);
    for (const char* name : {"posix-rename@openssh.com", "statvfs@openssh.com", "hardlink@openssh.com",
                             "fsync@openssh.com", "limits@openssh.com", "copy-data", "home-directory"}) {
        EXPECT_TRUE(client->supports(name)) << name;
    }
    // An extension's value is the text the server sent with its name, here a version number, and
    // is compared as a string.
    EXPECT_EQ(client->extensions().at("statvfs@openssh.com"), "2");
    EXPECT_TRUE(client->limits().fromServer);
    // 261,120 is 256 KiB less 1 KiB. Both chunk sizes must follow the server's figure; fromServer
    // above tells it from the defaults.
    EXPECT_EQ(client->limits().maxReadLength, 261'120u);
    EXPECT_EQ(client->limits().readChunkSize(), 261'120);
    EXPECT_EQ(client->limits().writeChunkSize(), 261'120);
    EXPECT_GT(client->limits().maxOpenHandles, 0u);
    EXPECT_TRUE(log.withMessage("limits@openssh.com reply unusable, using defaults").empty());

    // sftp-server answers "home-directory" for the empty user name with a failure, so the client takes
    // the session's starting folder: the account's home over sshd, the child's working folder over pipes.
    passwd* user = ::getpwuid(::getuid());
    // getpwuid returns null when the account has no passwd entry; the next line would then read
    // through it.
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(client->homeDirectory(), GetParam() == Transport::sshd ? std::string(user->pw_dir) : client->realpath("."));
    EXPECT_GT(client->ping(), 0.0);
    EXPECT_TRUE(client->lastRTT());
}

TEST_P(SFTPServer, AHundredThousandEntryListingEqualsLsByBytes)
{
    std::set<std::string> created;
    for (int i = 0; i < 100'000; ++i) {
        // Every thousandth name, 100 of them, ends in the single byte E9, which is not valid UTF-8
        // there. O_EXCL below makes a repeated name an error instead of a silently shorter
        // listing.
        std::string name = "entry-" + std::to_string(i) + (i % 1000 == 0 ? " caf\xE9" : "");
        int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
        created.insert(name);
    }
    auto client = connect();
    auto entries = client->listDirectory(dir.path());
    std::vector<std::string> listed;
    for (const auto& entry : entries) {
        listed.push_back(entry.filename);
    }
    // The server returns entries in no promised order, so both lists are sorted by the same byte
    // comparison before they are compared.
    std::sort(listed.begin(), listed.end());

    // Literal quoting and the C locale make ls print the names' raw bytes; escapes in its output
    // would differ from what the client returns. Splitting at newlines works because no name made
    // here holds one.
    auto ls = tools::runTool({"ls", "-a", "-1", "--quoting-style=literal", dir.path()}, {{"LC_ALL", "C"}});
    ASSERT_EQ(ls.status, 0);
    std::vector<std::string> expected;
    std::size_t start = 0;
    for (std::size_t end; (end = ls.output.find('\n', start)) != std::string::npos; start = end + 1) {
        expected.push_back(ls.output.substr(start, end - start));
    }
    std::sort(expected.begin(), expected.end());
    // The 100,000 files plus "." and "..", which `ls -a` prints and the client's listing must
    // therefore keep as well.
    ASSERT_EQ(expected.size(), 100'002u);
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(std::find(listed.begin(), listed.end(), "entry-0 caf\xE9") != listed.end());
}

TEST_P(SFTPServer, ANameThatIsNotUTF8ListsStatsAndOpens)
{
    // A hex escape takes in as many hex digits as follow it. The "s", "." and "w" after E9 in
    // these names end it; a letter from a to f there would become part of the number.
    const std::string name = "r\xE9sum\xE9.txt";
    tools::writeFile(path(name), "latin-1");
    auto client = connect();
    auto entries = client->listDirectory(dir.path());
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.filename == name; });
    ASSERT_NE(found, entries.end());
    // The path is built from the name as listed, not from the constant, so the bytes make the full
    // trip from server to client and back. The size is the seven bytes of "latin-1".
    EXPECT_EQ(client->stat(path(found->filename)).size, 7u);
    auto handle = client->open(path(found->filename), SFTPOpenFlags::read);
    EXPECT_EQ(bytesText(*client->read(handle, 0, 100)), "latin-1");
    client->close(handle);
    client->rename(path(name), path("n\xE9w"), false);
    EXPECT_EQ(readLocal(path("n\xE9w")), "latin-1");
}

TEST_P(SFTPServer, AFileWrittenInPipelinedChunksReadsBackTheSame)
{
    auto client = connect();
    // Three full chunks and a short one of 12,345 bytes, 795,705 in all. That is below the 1 MiB
    // after which pattern() repeats, and the four chunks begin with the bytes 0, 63, 127 and 191,
    // so swapped chunks are noticed.
    const Bytes data = pattern(3 * 261'120 + 12'345);
    const std::string file = path("data.bin");
    auto handle = client->open(file, {SFTPOpenFlags::write, SFTPOpenFlags::create, SFTPOpenFlags::truncate});
    auto chunk = static_cast<std::size_t>(client->limits().writeChunkSize());
    std::vector<std::shared_ptr<SFTPPending>> writes;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + chunk)));
        // start() does not wait for the reply, so the next write can go out while this one is
        // pending. Each request carries its own offset, and the order of the replies does not
        // matter.
        writes.push_back(client->connection()->start(SFTPRequest::write(handle, at, std::move(piece))));
    }
    for (auto& write : writes) {
        // Waiting here comes before fsync, fstat and close: a refused write has to show up as its
        // own status, and the size is meaningful only after the last write.
        EXPECT_EQ(write->value().statusCode(), SFTPStatusCode::ok);
    }
    EXPECT_TRUE(client->fsync(handle));
    EXPECT_EQ(client->fstat(handle).size, data.size());
    client->close(handle);
    EXPECT_EQ(readLocal(file), bytesText(data));

    Bytes back;
    auto reading = client->open(file, SFTPOpenFlags::read);
    // The next offset is the number of bytes received so far, so a read shorter than asked for
    // leaves no gap. An empty result marks the end of the file and ends the loop.
    while (auto piece = client->read(reading, back.size(), 261'120)) {
        back.insert(back.end(), piece->begin(), piece->end());
    }
    client->close(reading);
    EXPECT_EQ(back, data);

    // The server copies a file itself.
    auto from = client->open(file, SFTPOpenFlags::read);
    auto to = client->open(path("copy.bin"), {SFTPOpenFlags::write, SFTPOpenFlags::create});
    // With a length of 0 the server copies from the offset to the end of the source, so the client
    // need not know the size.
    client->copyData(from, 0, 0, to, 0);
    client->close(from);
    client->close(to);
    EXPECT_EQ(readLocal(path("copy.bin")), bytesText(data));

    SFTPAttributes mode;
    // The other attributes stay unset, so setstat changes the mode alone. The mask below drops the
    // file type bits: 0100600 becomes 0600.
    mode.permissions = 0600;
    client->setstat(file, mode);
    EXPECT_EQ(*client->stat(file).permissions & 07777, 0600u);
    // The word "struct" is needed, since statvfs also names a function. The two fields compared do
    // not change as files are written, unlike the counts of free blocks.
    struct statvfs local {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &local), 0);
    auto remote = client->statvfs(dir.path());
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->blocks, local.f_blocks);
    EXPECT_EQ(remote->fragmentSize, local.f_frsize);
}

TEST_P(SFTPServer, AnOverwritingRenameReplacesTheTargetWithAndWithoutPosixRename)
{
    // Both passes use the same folder, so the second relies on the clean-up at the end of the
    // first: a leftover "folder" would make mkdir fail.
    for (auto variant : {ServerVariant::plain, ServerVariant::withoutPosixRename}) {
        sorvel::testing::LogRecorder log;
        auto client = connect(variant);
        bool posix = variant == ServerVariant::plain;
        EXPECT_EQ(client->supports("posix-rename@openssh.com"), posix);
        tools::writeFile(path("new"), "new");
        tools::writeFile(path("old"), "old");
        ::symlink("elsewhere", path("link").c_str());
        ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);

        // Without overwrite an existing target is reported, not replaced.
        auto refused = sftpErrorOf([&] { client->rename(path("new"), path("old"), false); });
        EXPECT_TRUE(refused.alreadyExists());
        // A refusal because of the target names the target, not the source.
        EXPECT_EQ(refused.path(), path("old"));
        EXPECT_EQ(readLocal(path("old")), "old");

        client->rename(path("new"), path("old"), true);
        EXPECT_EQ(readLocal(path("old")), "new");
        EXPECT_FALSE(tools::exists(path("new")));
        // Counted after a single overwriting rename. The renames further down may log the same
        // messages again, so these checks must stay ahead of them.
        EXPECT_EQ(log.withMessage("using posix-rename@openssh.com").size(), posix ? 1u : 0u);
        EXPECT_EQ(log.withMessage("destination exists, removing before rename (no posix-rename)").size(),
                  posix ? 0u : 1u);

        // A link in the way is replaced itself, not its target.
        client->rename(path("old"), path("link"), true);
        struct stat st {};
        // lstat looks at the item itself. The link pointed at "elsewhere", which does not exist,
        // so a regular file here means that the link was replaced.
        ASSERT_EQ(::lstat(path("link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(readLocal(path("link")), "new");

        // An empty folder in the way: posix-rename refuses a file over a folder; the fallback removes it.
        tools::writeFile(path("file"), "f");
        if (posix) {
            EXPECT_THROW(client->rename(path("file"), path("folder"), true), SFTPError);
            ::rmdir(path("folder").c_str());
        } else {
            client->rename(path("file"), path("folder"), true);
            EXPECT_EQ(readLocal(path("folder")), "f");
        }
        // Nothing set aside is left behind.
        for (const auto& entry : client->listDirectory(dir.path())) {
            EXPECT_EQ(entry.filename.find(".sorvel-old-"), std::string::npos) << entry.filename;
        }
        // Which names are left depends on the variant: "file" stays where the rename was refused,
        // and "folder" is a plain file where it succeeded. Unlinking a missing name does no harm.
        for (const char* name : {"link", "folder", "file"}) {
            ::unlink(path(name).c_str());
        }
        client->shutdown();
    }
}

TEST_P(SFTPServer, LinksAreMadeAsReadlinkAndStatSeeThem)
{
    auto client = connect();
    tools::writeFile(path("target"), "t");
    client->symlink("target", path("soft"));
    // An outside tool reads the link, so a client that mixed up the two paths both when writing
    // and when reading could not pass unnoticed.
    auto readlink = tools::runTool({"readlink", path("soft")});
    EXPECT_EQ(readlink.output, "target\n");
    EXPECT_EQ(client->readlink(path("soft")), "target");
    EXPECT_TRUE(client->lstat(path("soft")).isSymlink());
    EXPECT_TRUE(client->stat(path("soft")).isRegularFile());

    auto exists = sftpErrorOf([&] { client->symlink("other", path("soft")); });
    EXPECT_TRUE(exists.alreadyExists());
    EXPECT_EQ(exists.path(), path("soft"));
    EXPECT_EQ(client->readlink(path("soft")), "target");

    client->hardlink(path("target"), path("hard"));
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(path("target").c_str(), &a), 0);
    ASSERT_EQ(::stat(path("hard").c_str(), &b), 0);
    // The same inode number and a link count of 2 show a second name for one file, not a copy.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(b.st_nlink, 2u);
}

TEST_P(SFTPServer, RefusalsCarryTheServersCodeAndThePath)
{
    auto client = connect();
    ASSERT_EQ(::mkdir(path("d").c_str(), 0755), 0);
    auto exists = sftpErrorOf([&] { client->mkdir(path("d")); });
    // Version 3 of the protocol has no code for an existing item. The server says only "failure",
    // and alreadyExists() comes from a further look at the path, as
    // FolderCreationTellsAnExistingItemApart plays through.
    EXPECT_EQ(exists.code(), SFTPStatusCode::failure);
    EXPECT_TRUE(exists.alreadyExists());
    // This error carries the last path component alone, while the permissionDenied one in
    // SFTPServerAsNobody carries the full path.
    EXPECT_EQ(exists.sorvelError(), SorvelError::alreadyExists("d"));

    auto missing = sftpErrorOf([&] { client->remove(path("missing")); });
    EXPECT_EQ(missing.code(), SFTPStatusCode::noSuchFile);
    EXPECT_EQ(missing.path(), path("missing"));
    EXPECT_EQ(missing.origin(), SFTPError::Origin::server);
    // lstatIfExists turns "no such file" into an empty result instead of throwing.
    EXPECT_FALSE(client->connection()->lstatIfExists(path("missing")));
    EXPECT_EQ(sftpErrorOf([&] { client->listDirectory(path("missing")); }).code(), SFTPStatusCode::noSuchFile);

    client->mkdir(path("d/e"));
    client->rmdir(path("d/e"));
    EXPECT_FALSE(tools::exists(path("d/e")));
    // The session goes on after each refusal.
    EXPECT_EQ(client->realpath(path("d/..")), dir.path());
}

TEST_P(SFTPServer, RequestsOutWhenTheServerGoesAwayFailWithCode7)
{
    std::shared_ptr<SFTPClient> client;
    if (peer.transport() == Transport::pipes) {
        client = connect();
        auto& child = peer.lastChild();
        // Stopped, the server reads nothing: three requests wait in its pipe when it is killed.
        child.kill(SIGSTOP);
        std::vector<std::shared_ptr<SFTPPending>> out;
        for (int i = 0; i < 3; ++i) {
            out.push_back(client->connection()->start(SFTPRequest::realpath(".")));
        }
        // A framed realpath of "." takes 14 bytes: 4 for the length, 1 for the type, 4 for the id,
        // 4 for the string length and 1 for the dot. With 42 bytes unread, all three requests are
        // in the pipe before the kill, which also ends a stopped process.
        ASSERT_TRUE(waitUntil([&] { return child.channel()->unread() == 3 * 14; }));
        child.kill(SIGKILL);
        for (auto& pending : out) {
            EXPECT_EQ(sftpErrorOf([&] { pending->value(); }), SFTPError::connectionLost("channel closed by peer"));
        }
    } else {
        // Over sshd this branch signals no child, so the server variant ends the session itself
        // after the third request.
        client = connect(ServerVariant::hangsUpAfterThreeRealpaths);
        std::vector<std::shared_ptr<SFTPPending>> out;
        for (int i = 0; i < 3; ++i) {
            out.push_back(client->connection()->start(SFTPRequest::realpath(".")));
        }
        for (auto& pending : out) {
            EXPECT_EQ(sftpErrorOf([&] { pending->value(); }), SFTPError::connectionLost("channel closed by peer"));
        }
    }
    // Checked without polling: the slots of failed requests must be free by the time their waits
    // return.
    EXPECT_EQ(client->connection()->limiter().inUse(), 0);
    EXPECT_EQ(sftpErrorOf([&] { client->realpath("."); }), SFTPError::connectionLost("channel closed by peer"));
}

// The empty prefix keeps the names short, and transportName supplies the part after the slash.
// Each TEST_P runs once per transport, the 100,000-file listing included.
INSTANTIATE_TEST_SUITE_P(, SFTPServer, ::testing::Values(Transport::pipes, Transport::sshd), transportName);

TEST(SFTPServerAsNobody, APermissionRefusalIsCode3WithThePath)
{
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // Mode 0600 shuts the other user out of the file, while 0755 on the folder lets that user
    // reach it. The refusal is thus about the file itself and not about the way to it.
    tools::writeFile(dir / "private", "secret", 0600);
    SFTPPeer peer(Transport::pipes);
    SFTPClient client(peer.open(ServerVariant::plain, true), 16);
    auto denied = sftpErrorOf([&] { client.open(dir / "private", SFTPOpenFlags::read); });
    EXPECT_EQ(denied.code(), SFTPStatusCode::permissionDenied);
    EXPECT_EQ(denied.path(), dir / "private");
    EXPECT_EQ(denied.sorvelError(), SorvelError::permissionDenied(dir / "private"));
    auto readOnly = sftpErrorOf([&] { client.mkdir(dir / "new"); });
    EXPECT_EQ(readOnly.code(), SFTPStatusCode::permissionDenied);
    // The folder is not writable for this user, and "permission denied" must not be taken for an
    // existing item.
    EXPECT_FALSE(readOnly.alreadyExists());
    client.shutdown();
}
