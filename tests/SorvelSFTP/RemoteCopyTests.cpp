// Copies within one server through the server provider against OpenSSH's sftp-server, by "copy-data"
// and streamed (the relay hides "copy-data"), compared with what `cp -a` makes of the same tree; and
// through relays that answer reads short, answer them with nothing, or list names no path can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Copy/RemoteCopier.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "tests/SorvelSFTP/ProviderFixture.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace tools = sorvel::testing;

namespace {

// i * 131 alone repeats every 256 bytes; i / 4099 shifts the pattern further on, so a chunk
// written at the wrong offset shows. With seed 1, byte 0 is 17 and byte 32768 is 24, where without
// that term both would be 17.
std::string patterned(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 131 + seed * 17 + i / 4099) & 0xFF);
    }
    return data;
}

// Every entry's relative path, type, permissions and, for all but links, modification time.
std::string attributes(const std::string& root)
{
    // %P is relative to the root, so trees under different roots can give the same text. The
    // root's own line has an empty name, which puts its mode and time into the comparison too.
    // find's comma runs both expressions; links match the second, which prints their target in
    // place of a time.
    auto listed = tools::runTool({"find", root, "!", "-type", "l", "-printf", "%P %y %m %T@\n", ",", "-type", "l",
                                  "-printf", "%P %y %l\n"});
    EXPECT_EQ(listed.status, 0) << listed.output;
    std::vector<std::string> lines;
    std::string line;
    for (char c : listed.output) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // find lists in the order the folder gives, which can differ between a tree and its copy.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines) {
        text += l + "\n";
    }
    return text;
}

// Collects the running totals a copy reports. The handler keeps a pointer to this object, which
// must therefore outlive the copy. The lock lets reports come from several threads; seen is read
// without it once the copy has returned.
struct Totals {
    std::mutex mutex;
    std::vector<std::int64_t> seen;
    FileProvider::CopyProgress handler()
    {
        return [this](std::int64_t total) {
            std::lock_guard lock(mutex);
            seen.push_back(total);
        };
    }
};

class RemoteCopy : public ProviderFixture {
protected:
    RemoteCopy() : ProviderFixture() {}

    // Files of 0 bytes up to a few chunks, a link, a FIFO (skipped), folders 555 and 1777, an empty one.
    std::int64_t makeTree()
    {
        // Parents stand before their children, since mkdir makes one level. The special modes come
        // only after the files are in, because 0555 on src/locked would keep an ordinary user from
        // adding its file.
        for (auto folder : {"src", "src/a", "src/a/deep", "src/sticky", "src/locked", "src/empty"}) {
            ::mkdir((dir / folder).c_str(), 0750);
        }
        std::int64_t bytes = 0;
        struct File {
            const char* path;
            std::size_t size;
            mode_t mode;
        };
        // Each file gets its own seed, so contents that end up under another file's name show.
        // 1,100,003 is odd, so the big file's last chunk is short for any even chunk size.
        unsigned seed = 1;
        for (const File& f : {File{"src/zero", 0, 0600}, File{"src/small", 5, 0644}, File{"src/a/big", 1'100'003, 0640},
                              File{"src/a/deep/mid", 300'000, 0755}, File{"src/sticky/s", 70'000, 0444},
                              File{"src/locked/l", 12, 0600}}) {
            tools::writeFile(dir / f.path, patterned(f.size, seed++), f.mode);
            bytes += static_cast<std::int64_t>(f.size);
        }
        ::symlink("a/big", (dir / "src/to-big").c_str());
        ::symlink("nowhere", (dir / "src/a/dangling").c_str());
        ::mkfifo((dir / "src/a/fifo").c_str(), 0600);
        ::chmod((dir / "src/sticky").c_str(), 01777);
        ::chmod((dir / "src/locked").c_str(), 0555);
        ::chmod((dir / "src/a/deep").c_str(), 02711);
        // Times far from now, so that a copy that sets none shows.
        tools::runTool({"find", dir / "src", "-exec", "touch", "-h", "-d", "2001-02-03 04:05:06", "{}", "+"});
        // 0 + 5 + 1,100,003 + 300,000 + 70,000 + 12 = 1,470,020; links and the FIFO add nothing.
        // The times are set last, as adding entries moves a folder's time, and with -h, since
        // touch would otherwise follow the dangling link and create its target.
        return bytes;
    }
};

// A suite is instantiated by the name of its fixture, so a class of its own lets these tests run
// over pipes alone while RemoteCopy runs over both transports.
class RemoteCopyStreamed : public RemoteCopy {
protected:
    RemoteCopyStreamed() : RemoteCopy() {}
};

} // namespace

TEST_P(RemoteCopy, ATreeCopiedWithinTheServerEqualsWhatCpMakesOfIt)
{
    for (auto variant : {ServerVariant::plain, ServerVariant::withoutCopyData}) {
        bool serverSide = variant == ServerVariant::plain;
        SCOPED_TRACE(serverSide ? "copy-data" : "streamed");
        auto session = std::make_shared<SFTPClient>(peer.open(variant, false, home.path()), 16);
        SFTPFileProvider copying(providerServerID, session);
        // Without this check a relay that failed to hide the extension would let the second pass
        // quietly take the same path as the first.
        ASSERT_EQ(session->supports("copy-data"), serverSide);
        tools::runTool({"rm", "-rf", dir / "src", dir / "ref", dir / "dst"});
        auto bytes = makeTree();
        ASSERT_EQ(tools::runTool({"cp", "-a", dir / "src", dir / "ref"}).status, 0);
        // The copy skips the FIFO; so must the reference, and keep its folder's time.
        ::unlink((dir / "ref/a/fifo").c_str());
        tools::runTool({"touch", "-r", dir / "src/a", dir / "ref/a"});

        tools::LogRecorder log;
        Totals totals;
        copying.copy(at("src"), at("dst"), totals.handler());
        session->shutdown();

        // diff compares contents and, without following them, link targets, but neither modes nor
        // times; attributes() adds those.
        auto diff = tools::runTool({"diff", "-r", "--no-dereference", dir / "ref", dir / "dst"});
        EXPECT_EQ(diff.status, 0) << diff.output;
        EXPECT_EQ(attributes(dir / "dst"), attributes(dir / "ref"));
        EXPECT_EQ(tools::runTool({"stat", "-c", "%a %Y", dir / "dst/locked", dir / "dst/sticky"}).output,
                  tools::runTool({"stat", "-c", "%a %Y", dir / "ref/locked", dir / "ref/sticky"}).output);
        // Equality with the reference would also hold if cp had lost the same bits, so the modes
        // are checked against fixed values as well.
        EXPECT_EQ(tools::runTool({"stat", "-c", "%a", dir / "dst/locked", dir / "dst/sticky"}).output, "555\n1777\n");

        auto action = log.withAction("provider.copy");
        ASSERT_FALSE(action.empty());
        EXPECT_EQ(action.front().params->at("serverSide"), serverSide ? "true" : "false");
        auto copied = log.withMessage("copied");
        ASSERT_EQ(copied.size(), 1u);
        EXPECT_EQ(copied[0].params->at("bytes"), std::to_string(bytes));
        ASSERT_FALSE(totals.seen.empty());
        // The largest total must be the full 1,470,020 bytes. The order of the reports is required
        // of the streamed copy only, so the last one seen is not relied on here.
        EXPECT_EQ(*std::max_element(totals.seen.begin(), totals.seen.end()), bytes);
        if (!serverSide) {
            EXPECT_TRUE(std::is_sorted(totals.seen.begin(), totals.seen.end()));
        }
    }
}

TEST_P(RemoteCopy, NothingIsCopiedOntoAnExistingItemOrFromAnotherSource)
{
    makeTree();
    ::mkdir((dir / "folder").c_str(), 0755);
    tools::writeFile(dir / "file", "keep");
    ::symlink("nowhere", (dir / "dangling").c_str());
    // Twelve pairs, among them src/small onto itself and src onto a file inside it. The dangling
    // link counts as an existing item, which a check that follows links would miss.
    for (std::string target : {"folder", "file", "dangling", "src/small"}) {
        for (std::string source : {"src", "src/small", "src/to-big"}) {
            // The listing covers folder times, so even a temporary file made and removed again
            // would show. It holds no contents, which is why the file's text is read separately
            // after the loop.
            std::string before = attributes(dir.path());
            tools::LogRecorder log;
            try {
                provider->copy(at(source), at(target), {});
                ADD_FAILURE() << source << " copied onto " << target;
            } catch (const SorvelError& error) {
                EXPECT_EQ(error, SorvelError::alreadyExists(RemotePath::lastComponent(target)));
            }
            EXPECT_EQ(attributes(dir.path()), before) << target;
        }
    }
    EXPECT_EQ(tools::readFile(dir / "file"), "keep");
    std::string expected = "location not on server " + provider->providerID();
    for (auto copy : std::vector<std::function<void()>>{
             [&] { provider->copy(FileLocation::local(dir / "src"), at("new"), {}); },
             [&] { provider->copy(at("src"), FileLocation::remote(QUuid::createUuid(), dir / "new"), {}); }}) {
        tools::LogRecorder log;
        try {
            copy();
            ADD_FAILURE() << "copied across sources";
        } catch (const SorvelError& error) {
            EXPECT_EQ(error, SorvelError::unsupported(expected));
        }
        // The refusal must come before the copy is logged as an action.
        EXPECT_TRUE(log.withAction("provider.copy").empty());
    }
    EXPECT_FALSE(tools::exists(dir / "new"));
    // A single file, and a link as a link.
    provider->copy(at("src/a/big"), at("big-copy"), {});
    EXPECT_EQ(tools::runTool({"cmp", dir / "src/a/big", dir / "big-copy"}).status, 0);
    provider->copy(at("src/to-big"), at("link-copy"), {});
    EXPECT_EQ(tools::runTool({"readlink", dir / "link-copy"}).output, "a/big\n");
}

INSTANTIATE_TEST_SUITE_P(, RemoteCopy, ::testing::Values(Transport::pipes, Transport::sshd), transportName);

TEST_P(RemoteCopyStreamed, ReadsAnsweredShortStillGiveTheWholeFile)
{
    // A read may return fewer bytes than asked for before the end of the file, so the copier has
    // to ask again for the rest. Taking a short reply as complete would leave a gap or a file cut
    // short.
    makeTree();
    auto session = std::make_shared<SFTPClient>(peer.open(ServerVariant::halvesReads, false, home.path()), 16);
    SFTPFileProvider copying(providerServerID, session);
    copying.copy(at("src"), at("dst"), {});
    session->shutdown();
    for (auto file : {"zero", "small", "a/big", "a/deep/mid", "sticky/s", "locked/l"}) {
        EXPECT_EQ(tools::runTool({"cmp", dir / ("src/" + std::string(file)), dir / ("dst/" + std::string(file))}).status,
                  0)
            << file;
    }
}

TEST_P(RemoteCopyStreamed, ACancelledCopyRemovesThePartialFileAndKeepsWhatWasDone)
{
    makeTree();
    // Short reads make the big file's copy long enough to be cut off in its middle.
    auto session = std::make_shared<SFTPClient>(peer.open(ServerVariant::halvesReads, false, home.path()), 16);
    SFTPFileProvider copying(providerServerID, session);
    copying.copy(at("src/small"), at("done"), {});
    std::atomic<bool> go{false};
    Task<void>* self = nullptr;
    // The task needs its own handle to cancel itself, and self is set only after spawn has
    // returned. It therefore spins on go, which is set after self: the atomic store makes the
    // pointer visible, so the progress handler does not meet null.
    auto copy = spawn([&] {
        while (!go) {
            std::this_thread::yield();
        }
        copying.copy(at("src/a/big"), at("big-copy"), [&](std::int64_t) { self->cancel(); });
    });
    self = &copy;
    go = true;
    try {
        copy.get();
        ADD_FAILURE() << "the copy ran to its end";
    } catch (...) {
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
    EXPECT_FALSE(tools::exists(dir / "big-copy"));
    EXPECT_EQ(tools::readFile(dir / "done"), tools::readFile(dir / "src/small"));
    // The session is still sound: both handles were closed, and it copies on.
    copying.copy(at("src/a/big"), at("big-copy"), {});
    EXPECT_EQ(tools::runTool({"cmp", dir / "src/a/big", dir / "big-copy"}).status, 0);
    session->shutdown();
}

TEST_P(RemoteCopyStreamed, AReadAnsweredWithNothingFailsTheCopyAndLeavesNoPartialFile)
{
    makeTree();
    // An empty data reply is neither progress nor an end of file; a copier that merely asked again
    // for the remaining bytes could loop forever.
    auto session = std::make_shared<SFTPClient>(peer.open(ServerVariant::sendsEmptyData, false, home.path()), 16);
    SFTPFileProvider copying(providerServerID, session);
    try {
        copying.copy(at("src/a/big"), at("big-copy"), {});
        ADD_FAILURE() << "copied from a server that sends nothing";
    } catch (const SorvelError& error) {
        // The path in the error is the destination, though the empty reply answered a read of the
        // source.
        SFTPError expected(SFTPStatusCode::badMessage, "empty data reply before end of file", dir / "big-copy", false,
                           SFTPError::Origin::client);
        EXPECT_EQ(error, SorvelError::system(expected.issueIdentity()));
    }
    EXPECT_FALSE(tools::exists(dir / "big-copy"));
    // A file with no bytes asks nothing that could come back empty.
    copying.copy(at("src/zero"), at("zero-copy"), {});
    EXPECT_EQ(tools::readFile(dir / "zero-copy"), "");
    session->shutdown();
}

TEST_P(RemoteCopyStreamed, NamesNoPathCanTakeFailACopyAndKeepTheirFolderInARemoval)
{
    for (auto variant :
         {ServerVariant::namesAnEntryWithASlash, ServerVariant::namesAnEntryEmpty, ServerVariant::namesAnEntryTwice}) {
        SCOPED_TRACE(static_cast<int>(variant));
        tools::runTool({"rm", "-rf", dir / "src", dir / "dst"});
        makeTree();
        auto session = std::make_shared<SFTPClient>(peer.open(variant, false, home.path()), 16);
        SFTPFileProvider hostile(providerServerID, session);
        try {
            hostile.copy(at("src"), at("dst"), {});
            ADD_FAILURE() << "copied a listing with a name no path can take";
        } catch (const SorvelError& error) {
            // The three kinds of bad name give the same error, which carries the folder that was
            // listed and not the name.
            SFTPError expected(SFTPStatusCode::badMessage, "invalid name in listing", dir / "src", false,
                               SFTPError::Origin::client);
            EXPECT_EQ(error, SorvelError::system(expected.issueIdentity()));
        }
        // Only the root was made, as it was made: nothing under a name the server chose.
        EXPECT_EQ(tools::runTool({"find", dir / "dst", "-mindepth", "1"}).output, "");

        std::vector<TransferIssue> issues;
        // The context collects reported issues and answers a fatal one with skip. issues is
        // declared first because the callback holds a reference to it, and binding stays in scope
        // through the removal.
        auto context = TransferContext::make(
            std::make_shared<TransferControl>(), true, [&](const TransferIssue& issue) { issues.push_back(issue); },
            [](const TransferIssue&) { return FatalDecision::skip; });
        auto binding = TransferContext::bind(context);
        auto outcome = hostile.remove(hostile.prepareRemoval(at("src"), {}), {});
        EXPECT_FALSE(outcome.itemRemoved);
        // src counts once as a whole, with one issue to match; what lies beneath it is not counted
        // singly.
        EXPECT_EQ(outcome.kept, 1);
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].sourcePath, dir / "src");
        EXPECT_TRUE(tools::exists(dir / "src/a/big"));
        session->shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(, RemoteCopyStreamed, ::testing::Values(Transport::pipes), transportName);
