// The fast copy onto an SMB share against Samba's smbd in a private network namespace, its mount
// standing in as the share's own folder (kernel cifs cannot load here): trees arrive with the same
// bytes, names and times, smbclient lists them; existing names, a full disk with its question, a
// cancellation, a lost connection and names SMB2 cannot carry; and two runs against the scripted
// server send the same requests in the same order.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/KeptTask.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/LocalPath.h"
#include "SorvelCore/Network/LateWrites.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMBFastCopy/SMBFastCopy.h"
#include "tests/SorvelCore/LocalCopyFixture.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"
#include "tests/SorvelCore/TestSupport/LoopbackSMBD.h"
#include "tests/SorvelCore/TestSupport/SMB2Failure.h"
#include "tests/SorvelCore/TestSupport/SMB2FakeServer.h"
#include "tests/SorvelCore/TestSupport/WatchedLocalProvider.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

// A file of `size` bytes of a pattern of its own, with a time SMB2 carries exactly (100 ns steps).
void makeFile(const std::string& path, std::size_t size, std::uint8_t seed)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 12)) & 0xFF);
    }
    writeFile(path, data);
    const timespec times[2] = {{1'500'000'000 + seed, 123'456'700}, {1'500'000'000 + seed, 123'456'700}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void makeFolder(const std::string& path)
{
    ::mkdir(path.c_str(), 0755);
}

void stampFolder(const std::string& path, int seconds)
{
    const timespec times[2] = {{1'400'000'000 + seconds, 0}, {1'400'000'000 + seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Every item below `root` by its path as bytes: its kind, a regular file's size and time, a
// folder's time, a link's target.
std::map<std::string, std::string> treeOf(const std::string& root, const std::string& below = "")
{
    std::map<std::string, std::string> out;
    DIR* dir = ::opendir((root + below).c_str());
    if (dir == nullptr) {
        return out;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    for (const auto& name : names) {
        const std::string rel = below + "/" + name;
        struct stat st {};
        ::lstat((root + rel).c_str(), &st);
        // To the 100 ns that SMB2 carries.
        const std::string time = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string((st.st_mtim.tv_nsec + 50) / 100);
        if (S_ISDIR(st.st_mode)) {
            out[rel] = "folder " + time;
            out.merge(treeOf(root, rel));
        } else if (S_ISREG(st.st_mode)) {
            out[rel] = "file " + std::to_string(st.st_size) + " " + time;
        } else if (S_ISLNK(st.st_mode)) {
            char target[256] = {};
            ::readlink((root + rel).c_str(), target, sizeof target - 1);
            out[rel] = std::string("link ") + target;
        } else {
            out[rel] = S_ISFIFO(st.st_mode) ? "fifo" : "other";
        }
    }
    return out;
}

// Every file below `share` whose source below `source` differs: an incomplete copy left behind.
std::vector<std::string> incompleteFiles(const std::string& source, const std::string& share)
{
    std::vector<std::string> out;
    for (const auto& [rel, kind] : treeOf(share)) {
        if (kind.starts_with("file") && !sameBytes(source + rel, share + rel)) {
            out.push_back(rel);
        }
    }
    return out;
}

SMBMountInfo workMount(const LoopbackSMBD& smbd)
{
    SMBMountInfo mount = mountOf("work", false);
    mount.mountPoint = smbd.work();
    return mount;
}

// The share seen through a relay in front of smbd.
SMBMountInfo relayedMount(const LoopbackSMBD& smbd, const SMB2FakeServer& relay)
{
    SMBMountInfo mount = workMount(smbd);
    mount.port = relay.port();
    return mount;
}

// Three loose root files, one small, one of a chunk and one streamed, and their copies' entries.
std::vector<SMBFastCopy::Entry> threeRootFiles(const ScratchDir& source, const LoopbackSMBD& smbd)
{
    makeFile(source / "a.txt", 10, 1);
    makeFile(source / "chunk.bin", 1024 * 1024, 2);
    makeFile(source / "big.bin", 3 * 1024 * 1024, 3);
    std::vector<SMBFastCopy::Entry> entries;
    for (const char* name : {"a.txt", "chunk.bin", "big.bin"}) {
        entries.push_back({source / name, smbd.work() + "/" + name});
    }
    return entries;
}

// Writes the file over with as many other bytes, as another program might; answers what it holds then.
std::string writeOver(const std::string& path)
{
    std::string bytes = readFile(path);
    for (auto& byte : bytes) {
        byte = static_cast<char>(~byte);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
}

// The seconds of "The server sent no final reply for N s", or -1 for another message.
double silentSeconds(const std::string& message)
{
    const std::string prefix = "The server sent no final reply for ";
    if (!message.starts_with(prefix) || !message.ends_with(" s")) {
        return -1;
    }
    return std::stod(message.substr(prefix.size()));
}

std::string kindsOf(const std::vector<TransferIssue>& issues)
{
    std::string out;
    for (const auto& issue : issues) {
        out += (out.empty() ? "" : ", ") + std::string(rawValue(issue.stage)) + " " + std::to_string(issue.code);
    }
    return out;
}

} // namespace

// A tree of folders, small, empty, chunk-sized and streamed files, a link, a FIFO, an "._" file
// beside its namesake and two spellings of one accented name, plus a loose root file: the share
// holds the same names as bytes, the same bytes and times; smbclient lists it; an attribute pass
// that fails gives one warning and the copy stands.
TEST(SMBFastCopySmbd, TreeArrivesAsItIs)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB2_10", "mandatory");
    ScratchDir source;
    const std::string photos = source / "Photos";
    makeFolder(photos);
    makeFolder(photos + "/2024");
    makeFolder(photos + "/2024/deep");
    makeFile(photos + "/2024/a.jpg", 4096, 1);
    makeFile(photos + "/2024/deep/b.raw", 5 * 1024 * 1024 + 3, 2);
    makeFile(photos + "/empty", 0, 3);
    makeFile(photos + "/chunk", 1024 * 1024, 4);
    makeFile(photos + "/x", 10, 5);
    makeFile(photos + "/._x", 20, 6);
    makeFile(photos + "/caf\xC3\xA9", 30, 7);   // composed
    makeFile(photos + "/cafe\xCC\x81", 40, 8);  // decomposed: another name on Linux
    makeFile(photos + "/tagged", 50, 9);
    for (int i = 0; i < 9; ++i) {
        makeFile(photos + "/2024/clip" + std::to_string(i), 2 * 1024 * 1024, static_cast<std::uint8_t>(10 + i));
    }
    ASSERT_EQ(::setxattr((photos + "/tagged").c_str(), "user.colour", "red", 3, 0), 0) << std::strerror(errno);
    ASSERT_EQ(::symlink("2024/a.jpg", (photos + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((photos + "/pipe").c_str(), 0644), 0);
    stampFolder(photos + "/2024/deep", 1);
    stampFolder(photos + "/2024", 2);
    stampFolder(photos, 3);
    makeFile(source / "loose.txt", 77, 30);

    std::mutex lock;
    std::vector<std::string> shown;
    const auto events = [&](const LocalCopyEvent& event) {
        std::lock_guard guard(lock);
        if (event.kind == LocalCopyEvent::Kind::file) {
            shown.push_back(event.file);
        }
    };
    // The real attribute pass, failing for one item.
    const SMBFastCopy::ApplyAttributes apply = [](const std::string& src, const std::string& dst, double mtime) {
        return src.ends_with("/2024") ? EIO : SMBFastCopy::applyAttributesThroughMount(src, dst, mtime);
    };
    ASSERT_EQ(::setxattr((photos + "/2024").c_str(), "user.note", "n", 1, 0), 0);
    LogRecorder log;
    CancelFlag cancel;
    const auto outcome =
        SMBFastCopy::copyEntries({{photos, smbd.work() + "/Photos"}, {source / "loose.txt", smbd.work() + "/loose.txt"}},
                                 workMount(smbd), credential, cancel, continuingContext(), events, apply);

    EXPECT_EQ(outcome.method, "smb2");
    EXPECT_EQ(kindsOf(outcome.issues), "");
    EXPECT_FALSE(outcome.rootFailed);
    auto expected = treeOf(source.path());
    EXPECT_EQ(treeOf(smbd.work()), expected);
    for (const auto& [rel, kind] : expected) {
        if (kind.starts_with("file")) {
            EXPECT_TRUE(sameBytes(source.path() + rel, smbd.work() + rel)) << rel;
        }
    }
    // Folders, files and special items, each once; the bytes of the files.
    EXPECT_EQ(outcome.items, static_cast<int>(expected.size()));
    EXPECT_EQ(outcome.bytes, 4096 + (5 * 1024 * 1024 + 3) + 1024 * 1024 + 10 + 20 + 30 + 40 + 50 +
                                 9 * 2 * 1024 * 1024 + 77);
    EXPECT_EQ(outcome.arrived.size(), expected.size());
    char value[8] = {};
    EXPECT_EQ(::getxattr((smbd.work() + "/Photos/tagged").c_str(), "user.colour", value, sizeof value), 3);
    EXPECT_STREQ(value, "red");
    {
        std::lock_guard guard(lock);
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Photos/2024/a.jpg"), shown.end());
        EXPECT_NE(std::find(shown.begin(), shown.end(), "loose.txt"), shown.end());
    }
    SorvelLogger::shared().flush();
    int warnings = 0;
    for (const auto& event : log.events()) {
        if (event.action == "smb2.attributes") {
            ++warnings;
            EXPECT_EQ(event.params->at("count"), "1");
        }
    }
    EXPECT_EQ(warnings, 1);

    const auto listed = runTool({"smbclient", "//127.0.0.1/work", "-p", std::to_string(smbPort), "-s", smbd.conf(),
                                 "-U", std::string(user) + "%" + password, "-c", "recurse; ls"});
    ASSERT_EQ(listed.status, 0) << listed.output;
    for (const char* name : {"Photos", "deep", "b.raw", "._x", "clip8", "loose.txt", "caf\xC3\xA9", "cafe\xCC\x81"}) {
        EXPECT_NE(listed.output.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
}

// 20,000 files of 4 KiB, nine of 2 MiB and two of 300 MiB over an unsigned 3.0 session.
TEST(SMBFastCopySmbd, LargeTree)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const std::string tree = source / "tree";
    makeFolder(tree);
    for (int folder = 0; folder < 20; ++folder) {
        const std::string sub = tree + "/d" + std::to_string(folder);
        makeFolder(sub);
        for (int i = 0; i < 1000; ++i) {
            makeFile(sub + "/f" + std::to_string(i), 4096, static_cast<std::uint8_t>(i));
        }
        stampFolder(sub, folder);
    }
    for (int i = 0; i < 9; ++i) {
        makeFile(tree + "/m" + std::to_string(i), 2 * 1024 * 1024, static_cast<std::uint8_t>(i));
    }
    for (int i = 0; i < 2; ++i) {
        makeFile(tree + "/big" + std::to_string(i), 300 * 1024 * 1024, static_cast<std::uint8_t>(i));
    }
    CancelFlag cancel;
    const auto outcome = SMBFastCopy::copyEntries({{tree, smbd.work() + "/tree"}}, workMount(smbd), credential, cancel,
                                                  continuingContext());
    EXPECT_EQ(kindsOf(outcome.issues), "");
    EXPECT_EQ(outcome.items, 1 + 20 + 20'000 + 9 + 2);
    EXPECT_EQ(treeOf(smbd.work() + "/tree"), treeOf(tree));
    EXPECT_EQ(incompleteFiles(tree, smbd.work() + "/tree"), std::vector<std::string>{});
}

// Names taken on the share fail alone with EEXIST (a root folder blocks all below it, unreported)
// and the rest go on; without a transfer context the first failure ends the copy and what is done
// stays.
TEST(SMBFastCopySmbd, ExistingNamesFailAlone)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    makeFolder(source / "Taken");
    makeFile(source / "Taken/inside", 10, 1);
    makeFile(source / "taken.txt", 10, 2);
    makeFolder(source / "Fresh");
    makeFile(source / "Fresh/a", 10, 3);
    makeFolder(smbd.work() + "/Taken");
    writeFile(smbd.work() + "/taken.txt", "there before");
    const std::vector<SMBFastCopy::Entry> entries = {{source / "Taken", smbd.work() + "/Taken"},
                                                     {source / "taken.txt", smbd.work() + "/taken.txt"},
                                                     {source / "Fresh", smbd.work() + "/Fresh"}};
    CancelFlag cancel;
    const auto outcome = SMBFastCopy::copyEntries(entries, workMount(smbd), credential, cancel, continuingContext());
    EXPECT_EQ(kindsOf(outcome.issues), "createFolder 17, writeDestination 17");
    EXPECT_EQ(outcome.failedSources, (std::vector<std::string>{source / "Taken", source / "taken.txt"}));
    EXPECT_TRUE(outcome.rootFailed);
    EXPECT_EQ(outcome.items, 2);
    EXPECT_EQ(readFile(smbd.work() + "/taken.txt"), "there before");
    EXPECT_FALSE(exists(smbd.work() + "/Taken/inside"));
    EXPECT_TRUE(sameBytes(source / "Fresh/a", smbd.work() + "/Fresh/a"));

    ::unlink((smbd.work() + "/Fresh/a").c_str());
    ::rmdir((smbd.work() + "/Fresh").c_str());
    try {
        SMBFastCopy::copyEntries({entries[2], entries[1]}, workMount(smbd), credential, cancel);
        ADD_FAILURE() << "no error";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::alreadyExists);
    }
    EXPECT_TRUE(sameBytes(source / "Fresh/a", smbd.work() + "/Fresh/a"));
    EXPECT_EQ(readFile(smbd.work() + "/taken.txt"), "there before");
}

// What SMB2 cannot serve unchanged is declined with `unsupported` before anything is written, so the
// caller copies the ordinary way; an empty list opens no connection at all.
TEST(SMBFastCopySmbd, DeclinedBeforeAnythingIsWritten)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    makeFolder(source / "odd");
    makeFile(source / "odd/fine", 10, 1);
    makeFile(source / "odd/latin1-\xE9", 10, 2);
    makeFolder(source / "slash");
    makeFile(source / "slash/a\\b", 10, 3);
    makeFile(source / "plain", 10, 4);
    SMBMountInfo closed = workMount(smbd);
    closed.port = 1; // nothing listens: a connection attempt would fail otherwise
    struct Case {
        const char* name;
        std::vector<SMBFastCopy::Entry> entries;
        bool connects;
    };
    const std::vector<Case> cases = {
        {"a name that is not UTF-8", {{source / "odd", smbd.work() + "/odd"}}, true},
        {"a name holding a backslash", {{source / "slash", smbd.work() + "/slash"}}, true},
        {"a destination name holding a backslash", {{source / "plain", smbd.work() + "/pl\\ain"}}, false},
        {"the mount point itself", {{source / "plain", smbd.work() + "/x"}, {source / "odd", smbd.work()}}, false},
        {"outside the mount", {{source / "plain", source / "elsewhere"}}, false},
    };
    const auto before = treeOf(smbd.work());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancelFlag cancel;
        const SMBMountInfo mount = c.connects ? workMount(smbd) : closed;
        EXPECT_EQ(smb2Failure([&] { SMBFastCopy::copyEntries(c.entries, mount, credential, cancel, continuingContext()); }),
                  "unsupported");
        EXPECT_EQ(treeOf(smbd.work()), before);
    }
    CancelFlag cancel;
    const auto empty = SMBFastCopy::copyEntries({}, closed, credential, cancel);
    EXPECT_EQ(empty.method, "smb2");
    EXPECT_EQ(empty.items, 0);
    EXPECT_EQ(smb2Failure([&] {
                  SMBFastCopy::copyEntries({{source / "plain", smbd.work() + "/plain"}}, closed, credential, cancel);
              }),
              "connectionFailed(Connection refused)");
}

// A share on a 2 MiB disk: ENOSPC is put to the user. Skip records the file and goes on with no
// incomplete file left; Abort removes exactly the roots the copy created.
TEST(SMBFastCopySmbd, FullDiskAsksAndLeavesNoPartialFile)
{
    enterPrivateNetwork();
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    LoopbackSMBD smbd("SMB3_00", "auto", {}, [](const std::string& dir) {
        ASSERT_EQ(::mount("sorvel-share", (dir + "/work").c_str(), "tmpfs", 0, "size=2m,mode=0777"), 0);
    });
    // The small disk goes before the server's folder does: its removal never crosses into another file
    // system, and the folder would stay, mount point and all, after the test program's end.
    struct SmallDisk {
        std::string path;
        ~SmallDisk() { ::umount2(path.c_str(), MNT_DETACH); }
    } smallDisk{smbd.work()};
    ScratchDir source;
    const std::string full = source / "full";
    makeFolder(full);
    for (int i = 0; i < 6; ++i) {
        makeFile(full + "/small" + std::to_string(i), 400 * 1024, static_cast<std::uint8_t>(i));
    }
    makeFile(full + "/streamed", 3 * 1024 * 1024, 9);
    makeFile(source / "root-file", 700 * 1024, 10);
    writeFile(smbd.work() + "/kept", "there before");
    for (const FatalDecision answer : {FatalDecision::skip, FatalDecision::abort}) {
        SCOPED_TRACE(std::string(rawValue(answer)));
        const auto before = treeOf(smbd.work());
        std::atomic<int> asked{0};
        auto context = continuingContext({}, [&](const TransferIssue& issue) {
            EXPECT_EQ(issue.code, ENOSPC);
            ++asked;
            return answer;
        });
        CancelFlag cancel;
        const std::vector<SMBFastCopy::Entry> entries = {{source / "root-file", smbd.work() + "/root-file"},
                                                         {full, smbd.work() + "/full"}};
        if (answer == FatalDecision::abort) {
            try {
                SMBFastCopy::copyEntries(entries, workMount(smbd), credential, cancel, context);
                ADD_FAILURE() << "no error";
            } catch (const SorvelError& error) {
                EXPECT_EQ(error.kind(), SorvelError::Kind::cancelled);
            }
            EXPECT_EQ(asked.load(), 1);
            EXPECT_EQ(treeOf(smbd.work()), before);
            continue;
        }
        const auto outcome = SMBFastCopy::copyEntries(entries, workMount(smbd), credential, cancel, context);
        EXPECT_GE(asked.load(), 1);
        EXPECT_FALSE(outcome.issues.empty());
        EXPECT_EQ(incompleteFiles(source.path(), smbd.work()), std::vector<std::string>{"/kept"});
        EXPECT_EQ(readFile(smbd.work() + "/kept"), "there before");
        for (const auto& rel : {"/root-file", "/full"}) {
            runTool({"rm", "-rf", smbd.work() + rel});
        }
    }
}

// A cancellation while a root file is half uploaded removes it and every root already created;
// smbd killed in the middle of an upload gives ECONNRESET with the first destination and no
// incomplete file.
TEST(SMBFastCopySmbd, CancelAndLostConnectionLeaveNoPartialFile)
{
    enterPrivateNetwork();
    ScratchDir source;
    makeFolder(source / "done");
    makeFile(source / "done/a", 1000, 1);
    makeFile(source / "huge", 64 * 1024 * 1024, 2);
    makeFolder(source / "many");
    for (int i = 0; i < 300; ++i) {
        makeFile(source / "many/f" + std::to_string(i), 8192, static_cast<std::uint8_t>(i));
    }
    makeFile(source / "many/large", 40 * 1024 * 1024, 3);
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "smbd killed" : "cancelled");
        LoopbackSMBD smbd("SMB3_00", "auto");
        CancelFlag cancel;
        const auto events = [&](const LocalCopyEvent& event) {
            if (event.kind == LocalCopyEvent::Kind::bytes && event.bytes > 8 * 1024 * 1024) {
                kill ? smbd.kill() : cancel.cancel();
            }
        };
        const std::vector<SMBFastCopy::Entry> entries = {{source / "done", smbd.work() + "/done"},
                                                         {source / "huge", smbd.work() + "/huge"},
                                                         {source / "many", smbd.work() + "/many"}};
        try {
            SMBFastCopy::copyEntries(entries, workMount(smbd), credential, cancel, continuingContext(), events);
            ADD_FAILURE() << "no error";
        } catch (const SorvelError& error) {
            if (kill) {
                EXPECT_EQ(error.issueIdentity().code, ECONNRESET);
                EXPECT_EQ(error.issueIdentity().path, smbd.work() + "/done");
            } else {
                EXPECT_EQ(error.kind(), SorvelError::Kind::cancelled);
            }
        }
        if (kill) {
            EXPECT_EQ(incompleteFiles(source.path(), smbd.work()), std::vector<std::string>{});
            EXPECT_TRUE(sameBytes(source / "done/a", smbd.work() + "/done/a"));
        } else {
            EXPECT_EQ(treeOf(smbd.work()), (std::map<std::string, std::string>{}));
        }
    }
}

// A Cancel removes the root files the server confirmed whole only while each still holds what the copy
// sent: one written over since with as many other bytes is someone else's and stays as it is.
TEST(SMBFastCopySmbd, ACancelLeavesAFileWrittenOverSinceItArrived)
{
    enterPrivateNetwork();
    ScratchDir source;
    makeFile(source / "a", 1000, 1);
    makeFile(source / "b", 5000, 2);
    makeFile(source / "huge", 64 * 1024 * 1024, 3);
    LoopbackSMBD smbd("SMB3_00", "auto");
    CancelFlag cancel;
    std::string replaced;
    std::string replacedBytes;
    const auto events = [&](const LocalCopyEvent& event) {
        if (event.kind != LocalCopyEvent::Kind::itemFinished || !replaced.empty()) {
            return;
        }
        for (const char* name : {"/a", "/b"}) {
            if (sameBytes(source.path() + name, smbd.work() + name)) {
                replaced = name;
                replacedBytes = writeOver(smbd.work() + name);
                cancel.cancel();
                return;
            }
        }
    };
    const std::vector<SMBFastCopy::Entry> entries = {{source / "a", smbd.work() + "/a"},
                                                     {source / "b", smbd.work() + "/b"},
                                                     {source / "huge", smbd.work() + "/huge"}};
    try {
        SMBFastCopy::copyEntries(entries, workMount(smbd), credential, cancel, continuingContext(), events);
        ADD_FAILURE() << "no error";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::cancelled);
    }
    ASSERT_FALSE(replaced.empty()) << "no root file arrived whole";
    std::set<std::string> left;
    for (const auto& [rel, kind] : treeOf(smbd.work())) {
        left.insert(rel);
    }
    EXPECT_EQ(left, std::set<std::string>{replaced});
    EXPECT_TRUE(readFile(smbd.work() + replaced) == replacedBytes);
}

// A Cancel removes below a top folder it made only what it made there: what another program put in
// that folder and in a subfolder the copy made during the copy stays byte for byte with the folders
// that hold it, and nothing of the copy's is left beside it: no file, whole or partial, and no folder
// that holds nothing else.
TEST(SMBFastCopySmbd, ACancelLeavesWhatAnotherProgramPutInAFolderItMade)
{
    enterPrivateNetwork();
    ScratchDir source;
    makeFolder(source / "top");
    makeFolder(source / "top/sub");
    makeFolder(source / "top/sub/deep");
    makeFolder(source / "top/other");
    for (const char* folder : {"top", "top/sub", "top/sub/deep", "top/other"}) {
        for (int i = 0; i < 60; ++i) {
            makeFile(source / (std::string(folder) + "/f" + std::to_string(i)), 8192, static_cast<std::uint8_t>(i));
        }
    }
    makeFile(source / "top/large", 40 * 1024 * 1024, 3);
    LoopbackSMBD smbd("SMB3_00", "auto");
    const std::string top = smbd.work() + "/top";
    const std::map<std::string, std::string> foreign = {{"/top/mine.txt", "kept by another program\n"},
                                                        {"/top/sub/mine.txt", "also kept\n"}};
    CancelFlag cancel;
    int wholeAtCancel = -1;
    const auto events = [&](const LocalCopyEvent& event) {
        if (event.kind != LocalCopyEvent::Kind::bytes || event.bytes < 4 * 1024 * 1024 || wholeAtCancel >= 0) {
            return;
        }
        wholeAtCancel = 0;
        for (const auto& [rel, kind] : treeOf(source.path())) {
            wholeAtCancel += kind.starts_with("file") && sameBytes(source.path() + rel, smbd.work() + rel) ? 1 : 0;
        }
        for (const auto& [rel, bytes] : foreign) {
            writeFile(smbd.work() + rel, bytes);
        }
        cancel.cancel();
    };
    try {
        SMBFastCopy::copyEntries({{source / "top", top}}, workMount(smbd), credential, cancel, continuingContext(),
                                 events);
        ADD_FAILURE() << "no error";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::cancelled);
    }
    ASSERT_GT(wholeAtCancel, 0) << "no file arrived whole before the Cancel";
    std::set<std::string> left;
    for (const auto& [rel, kind] : treeOf(smbd.work())) {
        left.insert(rel);
    }
    EXPECT_EQ(left, (std::set<std::string>{"/top", "/top/mine.txt", "/top/sub", "/top/sub/mine.txt"}));
    for (const auto& [rel, bytes] : foreign) {
        EXPECT_EQ(readFile(smbd.work() + rel), bytes) << rel;
    }
}

// Many small files go half over a second connection: they arrive whole with their times beside a
// streamed file, whether smbd takes that second login or, limited to one connection, refuses it and
// the first connection carries everything.
TEST(SMBFastCopySmbd, ManySmallFilesOverOneConnectionOrTwo)
{
    enterPrivateNetwork();
    ScratchDir source;
    makeFolder(source / "many");
    for (int folder = 0; folder < 3; ++folder) {
        const std::string sub = source / ("many/d" + std::to_string(folder));
        makeFolder(sub);
        for (int i = 0; i < 100; ++i) {
            makeFile(sub + "/f" + std::to_string(i), 100 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
        }
        stampFolder(sub, folder);
    }
    makeFile(source / "many/streamed", 3 * 1024 * 1024, 7);
    stampFolder(source / "many", 9);
    for (const char* limit : {"", "max connections = 1\n"}) {
        SCOPED_TRACE(*limit ? "one connection admitted" : "two connections");
        LoopbackSMBD smbd("SMB3_00", "auto", limit);
        CancelFlag cancel;
        std::int64_t lastBytes = 0;
        const auto outcome = SMBFastCopy::copyEntries(
            {{source / "many", smbd.work() + "/many"}}, workMount(smbd), credential, cancel, continuingContext(),
            [&](const LocalCopyEvent& event) {
                if (event.kind == LocalCopyEvent::Kind::bytes) {
                    lastBytes = event.bytes;
                }
            });
        EXPECT_EQ(kindsOf(outcome.issues), "");
        EXPECT_EQ(outcome.items, 1 + 3 + 300 + 1);
        EXPECT_EQ(outcome.bytes, lastBytes);
        EXPECT_EQ(treeOf(smbd.work() + "/many"), treeOf(source / "many"));
        EXPECT_EQ(incompleteFiles(source / "many", smbd.work() + "/many"), std::vector<std::string>{});
    }
}

// smbd wrote every byte, but the relay in front of it (tests/peers/smb2_reply_rewriter.py) confirms
// none or one of each WRITE: every file with content fails with an issue that says what the server
// confirmed, none of them stays on the share, the empty file and the folder stand, and the sources
// are as they were. Without a context that goes on, the first such file ends the copy, and again
// nothing unconfirmed stays.
TEST(SMBFastCopySmbd, UnconfirmedBytesFailTheFileAndLeaveNothing)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    makeFolder(source / "tree");
    makeFile(source / "tree/a.txt", 10, 1);
    makeFile(source / "tree/big.bin", 3 * 1024 * 1024, 2);
    // More than the 8 MiB in flight: a short count comes back before all of it was sent.
    makeFile(source / "tree/huge.bin", 20 * 1024 * 1024, 5);
    makeFile(source / "tree/empty", 0, 3);
    makeFile(source / "loose.txt", 20, 4);
    stampFolder(source / "tree", 1);
    const auto before = treeOf(source.path());
    std::map<std::string, std::string> contents;
    for (const char* name : {"/tree/a.txt", "/tree/big.bin", "/tree/huge.bin", "/loose.txt"}) {
        contents[name] = readFile(source.path() + name);
    }
    for (const char* count : {"0", "1"}) {
        for (const bool continuing : {true, false}) {
            SCOPED_TRACE(std::string("WRITE replies confirm at most ") + count +
                         (continuing ? " byte(s), going on after errors" : " byte(s)"));
            SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--write-count", count},
                                    "smb2_reply_rewriter.py");
            SMBMountInfo mount = workMount(smbd);
            mount.port = rewriter.port();
            CancelFlag cancel;
            const std::vector<SMBFastCopy::Entry> entries = {{source / "tree", smbd.work() + "/tree"},
                                                             {source / "loose.txt", smbd.work() + "/loose.txt"}};
            if (continuing) {
                // The running total never goes down, though the bytes confirmed of failing files do not
                // count in the end.
                std::vector<std::int64_t> totals;
                const auto outcome = SMBFastCopy::copyEntries(
                    entries, mount, credential, cancel, continuingContext(), [&](const LocalCopyEvent& event) {
                        if (event.kind == LocalCopyEvent::Kind::bytes) {
                            totals.push_back(event.bytes);
                        }
                    });
                EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
                EXPECT_EQ(kindsOf(outcome.issues),
                          "writeDestination 5, writeDestination 5, writeDestination 5, writeDestination 5");
                std::set<std::string> failed(outcome.failedSources.begin(), outcome.failedSources.end());
                EXPECT_EQ(failed, (std::set<std::string>{source / "tree/a.txt", source / "tree/big.bin",
                                                         source / "tree/huge.bin", source / "loose.txt"}));
                for (const auto& issue : outcome.issues) {
                    SCOPED_TRACE(issue.sourcePath);
                    const std::string size = std::to_string(contents.at(issue.sourcePath.substr(source.path().size())).size());
                    // The file's size, whatever part of it had gone out when the count came.
                    EXPECT_EQ(issue.facts.at("fileSize"), size);
                    EXPECT_LT(std::stoll(issue.facts.at("bytesConfirmed")), std::stoll(size));
                    const std::string prefix = "The server confirmed only " + issue.facts.at("bytesConfirmed") + " of ";
                    ASSERT_TRUE(issue.message.starts_with(prefix)) << issue.message;
                    ASSERT_TRUE(issue.message.ends_with(" bytes written")) << issue.message;
                    EXPECT_LE(std::stoll(issue.message.substr(prefix.size())), std::stoll(size)) << issue.message;
                }
                EXPECT_TRUE(outcome.rootFailed);
                EXPECT_EQ(outcome.bytes, 0);
                EXPECT_EQ(outcome.items, 2); // the folder and the empty file
                EXPECT_EQ(treeOf(smbd.work()),
                          (std::map<std::string, std::string>{{"/tree", treeOf(source.path()).at("/tree")},
                                                              {"/tree/empty", treeOf(source.path()).at("/tree/empty")}}));
            } else {
                try {
                    SMBFastCopy::copyEntries(entries, mount, credential, cancel);
                    ADD_FAILURE() << "no error";
                } catch (const SorvelError& error) {
                    EXPECT_EQ(error.issueIdentity().code, EIO);
                }
                EXPECT_EQ(incompleteFiles(source.path(), smbd.work()), std::vector<std::string>{});
                for (const auto& [rel, kind] : treeOf(smbd.work())) {
                    EXPECT_TRUE(!kind.starts_with("file") || kind.starts_with("file 0")) << rel << " " << kind;
                }
            }
            EXPECT_FALSE(rewriter.lines().empty()) << "the relay rewrote nothing";
            EXPECT_EQ(treeOf(source.path()), before);
            for (const auto& [name, content] : contents) {
                EXPECT_TRUE(readFile(source.path() + name) == content) << name;
            }
            runTool({"rm", "-rf", smbd.work() + "/tree", smbd.work() + "/loose.txt"});
        }
    }
}

// WRITE replies the client cannot believe (a count above what was sent, or none at all) end the
// copy as a protocol error, and nothing of theirs stays on the share: not the one small file whose
// compound carried such a reply, nor any of 300 files shared by two connections.
TEST(SMBFastCopySmbd, DisbelievedRepliesLeaveNoFile)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    makeFile(source / "one.txt", 10, 1);
    makeFolder(source / "many");
    for (int i = 0; i < 300; ++i) {
        makeFile(source / ("many/f" + std::to_string(i)), 100 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
    }
    const std::vector<std::vector<std::string>> rewrites = {
        {"--write-over", "one"}, {"--write-over", "max"}, {"--write-reply", "bare"}};
    for (const auto& rewrite : rewrites) {
        for (const char* root : {"one.txt", "many"}) {
            SCOPED_TRACE(rewrite.front() + " " + rewrite.back() + ", " + root);
            std::vector<std::string> options = {"--server-port", std::to_string(smbPort)};
            options.insert(options.end(), rewrite.begin(), rewrite.end());
            SMB2FakeServer rewriter(options, "smb2_reply_rewriter.py");
            SMBMountInfo mount = workMount(smbd);
            mount.port = rewriter.port();
            CancelFlag cancel;
            try {
                SMBFastCopy::copyEntries({{source / root, smbd.work() + "/" + root}}, mount, credential, cancel,
                                         continuingContext());
                ADD_FAILURE() << "no error";
            } catch (const SorvelError& error) {
                EXPECT_EQ(error.issueIdentity().code, EIO);
            }
            // Whatever the server ran of the connections' requests, it has run by the time the relay
            // has ended.
            rewriter.requests();
            for (const auto& [rel, kind] : treeOf(smbd.work())) {
                EXPECT_FALSE(kind.starts_with("file")) << rel << " " << kind;
            }
            runTool({"rm", "-rf", smbd.work() + "/" + root});
        }
    }
}

// A relay that holds every request for 4 s, past the 1.5 s the copy waits for a final reply, and then
// lets them through: the copy fails as a server that sent no final reply (not as a reset) for as long
// as it was silent, the wait-out included, and by the time the server has run every held request
// nothing of the copy is left, not even a file whose CREATE alone arrived.
TEST(SMBFastCopySmbd, RequestsHeldPastTheDeadlineLeaveNothing)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const auto entries = threeRootFiles(source, smbd);
    SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--hold-requests", "4"},
                            "smb2_reply_rewriter.py");
    const SMBMountInfo mount = relayedMount(smbd, rewriter);
    SMB2ClientLimits limits;
    limits.finalReply = std::chrono::milliseconds(1500);
    limits.drain = std::chrono::seconds(30);
    CancelFlag cancel;
    try {
        SMBFastCopy::copyEntries(entries, mount, credential, cancel, continuingContext(), {},
                                 SMBFastCopy::applyAttributesThroughMount, SMBFastCopy::removePartialThroughMount,
                                 limits);
        ADD_FAILURE() << "no error";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.issueIdentity().code, ETIMEDOUT);
        // The replies came once the relay let the requests through, well within the wait-out.
        EXPECT_GE(silentSeconds(error.issueIdentity().message), 3.5) << error.issueIdentity().message;
        EXPECT_EQ(error.issueIdentity().path, smbd.work() + "/a.txt");
    }
    const auto relayed = rewriter.requests();
    EXPECT_TRUE(std::any_of(relayed.begin(), relayed.end(), [](const auto& line) { return line.contains("released"); }));
    EXPECT_EQ(treeOf(smbd.work()), (std::map<std::string, std::string>{}));
}

namespace {

// The issues a context was handed, kept for the test to read.
struct ReportedIssues {
    std::mutex lock;
    std::vector<TransferIssue> issues;
    std::shared_ptr<TransferContext> context = continuingContext([this](const TransferIssue& issue) {
        const std::lock_guard guard(lock);
        issues.push_back(issue);
    });

    std::vector<TransferIssue> all()
    {
        const std::lock_guard guard(lock);
        return issues;
    }
    // The items named as ones the server may still write, by path.
    std::set<std::string> mayStillAppear()
    {
        std::set<std::string> out;
        for (const auto& issue : all()) {
            if (LateWrites::isOne(issue)) {
                EXPECT_TRUE(issue.message.starts_with(
                    "may still appear on the share: the server did not answer for "))
                    << issue.message;
                EXPECT_TRUE(issue.message.ends_with(" s")) << issue.message;
                out.insert(issue.sourcePath);
            }
        }
        return out;
    }
};

// Waits, within `bound`, until the relay has logged a line holding `text`.
bool relayLogged(const SMB2FakeServer& relay, const std::string& text,
                 std::chrono::steady_clock::duration bound = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto lines = relay.lines();
        if (std::any_of(lines.begin(), lines.end(),
                        [&](const auto& line) { return line.dump().find(text) != std::string::npos; })) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// The operation's Cancel (its task's cancellation, as the provider runs the copy) while the relay
// holds every request for 4 s: the copy waits the requests out before it removes anything, so once the
// server has run them all (the relay has ended) nothing of the copy is left, though the server made
// the files whole with their times; it ends as cancelled, within the wait-out's bound.
TEST(SMBFastCopySmbd, CancelWhileRequestsAreHeldLeavesNothing)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const auto entries = threeRootFiles(source, smbd);
    SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--hold-requests", "4"},
                            "smb2_reply_rewriter.py");
    const SMBMountInfo mount = relayedMount(smbd, rewriter);
    const auto context = continuingContext();
    auto copy = spawn([&] {
        return offloadCancellable([&](const CancelFlag& cancel) {
            return SMBFastCopy::copyEntries(entries, mount, credential, cancel, context);
        });
    });
    ASSERT_TRUE(relayLogged(rewriter, "holding")) << "the relay held no request";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cancelled = std::chrono::steady_clock::now();
    copy.cancel();
    try {
        copy.get();
        ADD_FAILURE() << "no error";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::cancelled) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled,
              SMB2ClientLimits{}.drain + std::chrono::seconds(10));
    const auto relayed = rewriter.requests();
    EXPECT_TRUE(std::any_of(relayed.begin(), relayed.end(),
                            [](const auto& line) { return line.contains("released"); }));
    EXPECT_EQ(treeOf(smbd.work()), (std::map<std::string, std::string>{}));
}

// Requests held for 6 s, past the 1.5 s the copy waits for a final reply and the 1.5 s of its
// wait-out: the copy cannot know what the server will still do, so the outcome names every item whose
// requests were unanswered, each as one that may still appear (root files, and a root folder whose
// creation was held); whatever the server made once the relay has ended is among them. The failure,
// and each item it names as not copied, says the server was silent for the whole 3 s the copy waited.
TEST(SMBFastCopySmbd, RequestsHeldPastTheWaitOutAreNamed)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const auto files = threeRootFiles(source, smbd);
    makeFolder(source / "tree");
    makeFile(source / "tree/inside.txt", 10, 4);
    struct Case {
        const char* name;
        std::vector<SMBFastCopy::Entry> entries;
    };
    const std::vector<Case> cases = {{"root files", files},
                                     {"a root folder", {{source / "tree", smbd.work() + "/tree"}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--hold-requests", "6"},
                                "smb2_reply_rewriter.py");
        const SMBMountInfo mount = relayedMount(smbd, rewriter);
        SMB2ClientLimits limits;
        limits.finalReply = std::chrono::milliseconds(1500);
        limits.drain = std::chrono::milliseconds(1500);
        const auto& entries = c.entries;
        std::set<std::string> expected;
        for (const auto& entry : entries) {
            expected.insert(entry.dstLocal);
        }
        ReportedIssues reported;
        CancelFlag cancel;
        try {
            SMBFastCopy::copyEntries(entries, mount, credential, cancel, reported.context, {},
                                     SMBFastCopy::applyAttributesThroughMount,
                                     SMBFastCopy::removePartialThroughMount, limits);
            ADD_FAILURE() << "no error";
        } catch (const SorvelError& error) {
            EXPECT_EQ(error.issueIdentity().code, ETIMEDOUT);
            EXPECT_GE(silentSeconds(error.issueIdentity().message), 3.0) << error.issueIdentity().message;
            for (const auto& issue : reported.all()) {
                if (issue.code == ETIMEDOUT) {
                    EXPECT_EQ(issue.message, error.issueIdentity().message) << issue.sourcePath;
                }
            }
        }
        const auto named = reported.mayStillAppear();
        EXPECT_EQ(named, expected);
        rewriter.requests();
        for (const auto& [rel, kind] : treeOf(smbd.work())) {
            const std::string top = smbd.work() + "/" + rel.substr(1, rel.find('/', 1) - 1);
            EXPECT_TRUE(named.contains(top)) << rel << " " << kind << " is not named";
        }
        runTool({"rm", "-rf", smbd.work() + "/a.txt", smbd.work() + "/chunk.bin", smbd.work() + "/big.bin",
                 smbd.work() + "/tree"});
    }
}

// A second connection that the relay lets through its set-up and then never lets a request of
// reach the server: it fails alone, the files it had taken go over the first connection, and the
// copy ends with every file whole and nothing named.
TEST(SMBFastCopySmbd, SecondConnectionSilentAfterItsSetUpFailsAlone)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    makeFolder(source / "many");
    makeFile(source / "many/streamed", 3 * 1024 * 1024, 9);
    for (int i = 0; i < 300; ++i) {
        makeFile(source / ("many/f" + std::to_string(i)), 100 + static_cast<std::size_t>(i),
                 static_cast<std::uint8_t>(i));
    }
    SMB2FakeServer rewriter(
        {"--server-port", std::to_string(smbPort), "--silent-after", "1", "--silent-at", "tree"},
        "smb2_reply_rewriter.py");
    const SMBMountInfo mount = relayedMount(smbd, rewriter);
    SMB2ClientLimits limits;
    limits.finalReply = std::chrono::milliseconds(1500);
    limits.drain = std::chrono::milliseconds(1500);
    ReportedIssues reported;
    CancelFlag cancel;
    const auto outcome = SMBFastCopy::copyEntries(
        {{source / "many", smbd.work() + "/many"}}, mount, credential, cancel, reported.context, {},
        SMBFastCopy::applyAttributesThroughMount, SMBFastCopy::removePartialThroughMount, limits);
    EXPECT_EQ(kindsOf(outcome.issues), "");
    EXPECT_EQ(reported.all().size(), 0u);
    EXPECT_EQ(outcome.items, 1 + 1 + 300);
    EXPECT_EQ(treeOf(smbd.work() + "/many"), treeOf(source / "many"));
    EXPECT_EQ(incompleteFiles(source / "many", smbd.work() + "/many"), std::vector<std::string>{});
    EXPECT_TRUE(relayLogged(rewriter, "dropping")) << "the second connection sent nothing after its set-up";
}

namespace {

// The copy of `entries` on a thread of its own, with `context`, cancelled when `cancelWhen` says so
// (asked at every event and every 20 ms): how it ended ("done", "cancelled" or the error) and how
// long it took.
std::pair<std::string, std::chrono::steady_clock::duration>
timedCopy(const std::vector<SMBFastCopy::Entry>& entries, const SMBMountInfo& mount,
          const std::optional<SMBCredential>& login, const SMB2ClientLimits& limits,
          const std::function<bool(const LocalCopyEvent*)>& cancelWhen,
          const std::shared_ptr<TransferContext>& context = continuingContext())
{
    CancelFlag cancel;
    std::atomic<bool> ended{false};
    std::string end;
    const auto started = std::chrono::steady_clock::now();
    std::thread copy([&] {
        try {
            const auto outcome = SMBFastCopy::copyEntries(
                entries, mount, login, cancel, context,
                [&](const LocalCopyEvent& event) {
                    if (cancelWhen(&event)) {
                        cancel.cancel();
                    }
                },
                SMBFastCopy::applyAttributesThroughMount, SMBFastCopy::removePartialThroughMount, limits);
            end = outcome.issues.empty() ? "done" : kindsOf(outcome.issues);
        } catch (const SorvelError& error) {
            end = error.kind() == SorvelError::Kind::cancelled ? "cancelled" : error.what();
        } catch (const std::exception& error) {
            end = std::string("not a SorvelError: ") + error.what();
        }
        ended.store(true);
    });
    while (!ended.load()) {
        if (cancelWhen(nullptr)) {
            cancel.cancel();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    copy.join();
    return {end, std::chrono::steady_clock::now() - started};
}

} // namespace

// A second connection that is accepted and never answered (the set-up would wait 60 s for it) holds
// nothing: the first connection carries every file, and a Cancel during the upload ends the copy
// at once, with nothing of it left.
TEST(SMBFastCopySmbd, SilentSecondConnectionHoldsNothing)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    makeFolder(source / "many");
    makeFile(source / "many/a-large", 200 * 1024 * 1024, 9);
    for (int i = 0; i < 300; ++i) {
        makeFile(source / ("many/f" + std::to_string(i)), 100 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
    }
    SMB2ClientLimits limits;
    limits.setupReply = std::chrono::seconds(60);
    for (const bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancelled during the upload" : "copied");
        SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--silent-after", "1"},
                                "smb2_reply_rewriter.py");
        SMBMountInfo mount = workMount(smbd);
        mount.port = rewriter.port();
        const auto [end, took] = timedCopy({{source / "many", smbd.work() + "/many"}}, mount, credential, limits,
                                           [&](const LocalCopyEvent* event) {
                                               return cancelling && event != nullptr &&
                                                      event->kind == LocalCopyEvent::Kind::bytes &&
                                                      event->bytes > 8 * 1024 * 1024;
                                           });
        EXPECT_EQ(end, cancelling ? "cancelled" : "done");
        EXPECT_LT(took, std::chrono::seconds(30));
        const auto lines = rewriter.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.contains("silent"); }))
            << "no second connection was tried";
        if (cancelling) {
            EXPECT_EQ(treeOf(smbd.work()), (std::map<std::string, std::string>{}));
        } else {
            EXPECT_EQ(treeOf(smbd.work() + "/many"), treeOf(source / "many"));
        }
        runTool({"rm", "-rf", smbd.work() + "/many"});
    }
}

namespace {

// 300 small root files and a streamed one that the first connection takes first, each copied into the
// share's own folder, which stands before the copy: enough small files for a second connection.
std::vector<SMBFastCopy::Entry> manyRootFiles(const ScratchDir& source, const LoopbackSMBD& smbd)
{
    std::vector<std::string> names = {"a-large"};
    makeFile(source / "a-large", 20 * 1024 * 1024, 1);
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        makeFile(source / name, 2048, static_cast<std::uint8_t>(i));
        names.emplace_back(name);
    }
    std::vector<SMBFastCopy::Entry> entries;
    for (const auto& name : names) {
        entries.push_back({source / name, smbd.work() + "/" + name});
    }
    return entries;
}

// How many whole request frames the relay has held so far of its connection `number`.
int heldFrames(const SMB2FakeServer& relay, int number)
{
    int most = 0;
    for (const auto& line : relay.lines()) {
        if (line.contains("heldFrames") && line.value("connection", 0) == number) {
            most = std::max(most, line["heldFrames"].get<int>());
        }
    }
    return most;
}

// The process of smbd that serves the relay's connection `number`, or 0 while it is not known.
pid_t serverOf(const SMB2FakeServer& relay, int number)
{
    for (const auto& line : relay.lines()) {
        if (line.contains("serverPort") && line.value("connection", 0) == number) {
            const std::string filter = "( sport = :" + std::to_string(smbPort) +
                                       " and dport = :" + std::to_string(line["serverPort"].get<int>()) +
                                       " )";
            const auto listed = runTool({"ss", "-Htnp", "state", "established", filter});
            const auto at = listed.output.find("pid=");
            return at == std::string::npos ? 0 : std::stoi(listed.output.substr(at + 4));
        }
    }
    return 0;
}

// How many of `entries` stand whole on the share, with their bytes.
std::size_t wholeCopies(const std::vector<SMBFastCopy::Entry>& entries)
{
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
        return ::access(entry.dstLocal.c_str(), F_OK) == 0 && sameBytes(entry.src, entry.dstLocal);
    }));
}

// Every item on the share once the relay has ended, its held requests run: each must be among the
// items the copy named as ones that may still appear.
void expectEveryItemLeftNamed(const LoopbackSMBD& smbd, SMB2FakeServer& relay,
                              const std::set<std::string>& named)
{
    relay.requests();
    for (const auto& [rel, kind] : treeOf(smbd.work())) {
        EXPECT_TRUE(named.contains(smbd.work() + rel)) << rel << " " << kind << " is left and not named";
    }
}

} // namespace

// A Cancel while the relay holds the requests of one connection (8 s, past its 1.5 s wait-out), once
// the other has done every file it could: the copy ends as cancelled; every file a connection
// confirmed is a root the copy made and is removed, whichever connection confirmed it; each file
// whose requests are still held is named as one that may still appear, which it does once the relay
// lets them through, and nothing else is left. The second connection's files are named even though
// its wait-out ended after the first connection had finished.
TEST(SMBFastCopySmbd, ACancelWithOneConnectionHeldLeavesNothingUnnamed)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const auto entries = manyRootFiles(source, smbd);
    struct Case {
        const char* name;
        int held;
        // Whether the other connection has done its files, given what the held one holds and how
        // many files the copy has finished: the held connection has sent `held` files and claimed one
        // more that it has no room to start.
        std::function<bool(std::size_t held, std::size_t finished)> otherDone;
    };
    const std::vector<Case> cases = {
        {"the second connection held", 2,
         [&](std::size_t held, std::size_t finished) { return finished + held + 1 >= entries.size(); }},
        // The first connection, held, takes no report of the second's: the share tells what it made.
        {"the first connection held", 1,
         [&](std::size_t held, std::size_t) { return wholeCopies(entries) + held + 1 >= entries.size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 1;; ++attempt) {
            SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--hold-requests", "8",
                                     "--hold-connection", std::to_string(c.held)},
                                    "smb2_reply_rewriter.py");
            SMB2ClientLimits limits;
            limits.drain = std::chrono::milliseconds(1500);
            ReportedIssues reported;
            std::atomic<std::size_t> finished{0};
            // What the relay held when the Cancel came (the connection's close follows), and whether it
            // had let any of it through by then.
            std::size_t held = 0;
            bool cancelled = false;
            bool released = false;
            const auto [end, took] = timedCopy(
                entries, relayedMount(smbd, rewriter), credential, limits,
                [&](const LocalCopyEvent* event) {
                    if (event != nullptr) {
                        finished += event->kind == LocalCopyEvent::Kind::itemFinished ? 1 : 0;
                        return false;
                    }
                    if (!cancelled) {
                        held = static_cast<std::size_t>(heldFrames(rewriter, c.held));
                        cancelled = held > 0 && c.otherDone(held, finished.load());
                        released = relayLogged(rewriter, "released", std::chrono::seconds(0));
                    }
                    return cancelled;
                },
                reported.context);
            if (held == 0 && attempt < 3) {
                // On a loaded machine the second connection's set-up may end after the first
                // connection has done every file: the run shows nothing and is made again.
                runTool({"find", smbd.work(), "-mindepth", "1", "-delete"});
                continue;
            }
            ASSERT_GT(held, 0u) << "the relay held no request of the connection";
            ASSERT_LT(held + 1, entries.size()) << "the other connection took no file";
            ASSERT_FALSE(released) << "the Cancel came after the relay had let the held requests through";
            EXPECT_EQ(end, "cancelled");
            const auto named = reported.mayStillAppear();
            EXPECT_EQ(named.size(), held);
            expectEveryItemLeftNamed(smbd, rewriter, named);
            runTool({"find", smbd.work(), "-mindepth", "1", "-delete"});
            break;
        }
    }
}

// The second connection's requests held for 8 s, past its 1.5 s wait for a final reply and its 1.5 s
// wait-out: it fails alone and the first connection copies its files again, and only then comes the
// Cancel, which removes every root file, those among them. The second's held requests, which reach the
// server after that, make those files again under their free names: each is named as one that may still
// appear, and nothing else is left.
TEST(SMBFastCopySmbd, ACancelAfterTheSecondConnectionFailedAloneNamesWhatItsRequestsMayMakeAgain)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const auto entries = manyRootFiles(source, smbd);
    for (int attempt = 1;; ++attempt) {
        SMB2FakeServer rewriter(
            {"--server-port", std::to_string(smbPort), "--hold-requests", "8", "--hold-connection", "2"},
            "smb2_reply_rewriter.py");
        SMB2ClientLimits limits;
        limits.finalReply = std::chrono::milliseconds(1500);
        limits.drain = std::chrono::milliseconds(1500);
        ReportedIssues reported;
        std::size_t finished = 0;
        bool released = false;
        // Cancelled as the last file is finished, by the first connection after the second failed.
        const auto [end, took] = timedCopy(
            entries, relayedMount(smbd, rewriter), credential, limits,
            [&](const LocalCopyEvent* event) {
                if (event == nullptr || event->kind != LocalCopyEvent::Kind::itemFinished) {
                    return false;
                }
                if (++finished == entries.size()) {
                    released = relayLogged(rewriter, "released", std::chrono::seconds(0));
                    return true;
                }
                return false;
            },
            reported.context);
        if (heldFrames(rewriter, 2) == 0 && attempt < 3) {
            // On a loaded machine the second connection's set-up may end after the first connection
            // has done every file: the run shows nothing and is made again.
            runTool({"find", smbd.work(), "-mindepth", "1", "-delete"});
            continue;
        }
        ASSERT_EQ(finished, entries.size()) << end;
        ASSERT_GT(heldFrames(rewriter, 2), 0) << "the relay held no request of the second connection";
        ASSERT_FALSE(released) << "the Cancel came after the relay had let the held requests through";
        EXPECT_EQ(end, "cancelled");
        const auto named = reported.mayStillAppear();
        EXPECT_FALSE(named.empty());
        expectEveryItemLeftNamed(smbd, rewriter, named);
        break;
    }
}

namespace {

// A folder "tree" in `base` with `folders` folders of 100 files of 4 KiB each; the files' paths below
// `base`.
std::vector<std::string> makeTree(const std::string& base, int folders)
{
    makeFolder(base + "/tree");
    std::vector<std::string> files;
    for (int folder = 0; folder < folders; ++folder) {
        const std::string sub = "/tree/d" + std::to_string(folder);
        makeFolder(base + sub);
        for (int i = 0; i < 100; ++i) {
            files.push_back(sub + "/f" + std::to_string(i));
            makeFile(base + files.back(), 4096, static_cast<std::uint8_t>(folder * 100 + i));
        }
    }
    return files;
}

} // namespace

// One connection's smbd process killed mid-copy, while the relay slows the first connection's
// requests (0.5 s each) and the second uploads beside it. The first lost: the copy fails with
// ECONNRESET, every file the second confirmed stands whole and is not named as not copied, and every
// file named so is not on the share, so a Retry meets no file of its own under an unknown name. The
// second lost: it is given up alone and the copy ends with every file whole.
TEST(SMBFastCopySmbd, AConnectionLostMidCopyLeavesWhatItConfirmedCopied)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const auto files = makeTree(source.path(), 10);
    const auto sourceTree = treeOf(source.path());
    for (const int lost : {1, 2}) {
        SCOPED_TRACE(lost == 1 ? "the first connection lost" : "the second connection lost");
        SMB2FakeServer rewriter(
            {"--server-port", std::to_string(smbPort), "--hold-requests", "0.5", "--hold-connection", "1"},
            "smb2_reply_rewriter.py");
        ReportedIssues reported;
        pid_t killed = 0;
        const auto [end, took] = timedCopy(
            {{source / "tree", smbd.work() + "/tree"}}, relayedMount(smbd, rewriter), credential, {},
            [&](const LocalCopyEvent* event) {
                if (event != nullptr || killed != 0) {
                    return false;
                }
                const auto share = treeOf(smbd.work());
                const auto arrived = std::count_if(files.begin(), files.end(), [&](const std::string& file) {
                    const auto found = share.find(file);
                    return found != share.end() && found->second == sourceTree.at(file);
                });
                if (arrived >= 100) {
                    killed = serverOf(rewriter, lost);
                    EXPECT_NE(killed, 0) << "no smbd process serves the connection";
                    if (killed != 0) {
                        ::kill(killed, SIGKILL);
                    }
                }
                return false;
            },
            reported.context);
        ASSERT_NE(killed, 0) << "the copy ended before the connection was lost: " << end;
        const auto lines = rewriter.lines();
        ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
            return line.contains("serverPort") && line.value("connection", 0) == 2;
        })) << "no second connection was set up";
        std::set<std::string> notCopied;
        for (const auto& issue : reported.all()) {
            if (issue.code == ECONNRESET) {
                notCopied.insert(issue.sourcePath);
            }
        }
        if (lost == 1) {
            EXPECT_NE(end, "done");
            EXPECT_FALSE(notCopied.empty()) << "the first connection was lost after every file was copied";
        } else {
            EXPECT_EQ(end, "done");
        }
        rewriter.requests();
        const auto share = treeOf(smbd.work());
        std::size_t whole = 0;
        for (const auto& file : files) {
            const auto found = share.find(file);
            if (notCopied.contains(source.path() + file)) {
                EXPECT_TRUE(found == share.end()) << file << " is named as not copied and is on the share";
            } else {
                EXPECT_TRUE(found != share.end() && sameBytes(source.path() + file, smbd.work() + file))
                    << file << " is neither named nor whole";
                ++whole;
            }
        }
        EXPECT_GE(whole, 100u);
        runTool({"rm", "-rf", smbd.work() + "/tree"});
    }
}

// The first connection's smbd killed while the relay holds every request of the second connection
// (16 s, past its 2 s wait-out and short of its 12 s wait for a final reply) and slows the first's
// (0.5 s each). The copy fails with the first connection's reset one wait-out after it at most, not
// after a wait for a final reply and a wait-out of the second's own. Each file the second had under
// way is named with the second's own failure, a server that sent no final reply for no longer than
// the copy waited, and as one that may still appear, as it does once the relay lets its requests
// through; a file named with the reset is not on the share, and every other file stands whole. A
// Cancel right after the loss ends the second's wait: its files are named only as ones that may still
// appear, after the time they really waited, never with the first connection's reset.
TEST(SMBFastCopySmbd, TheFirstConnectionLostWhileTheSecondIsHeldWaitsOneWaitOut)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    const auto entries = manyRootFiles(source, smbd);
    std::map<std::string, std::string> destinationOf;
    for (const auto& entry : entries) {
        destinationOf[entry.src] = entry.dstLocal;
    }
    for (const bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancelled right after the loss" : "waited out");
        for (int attempt = 1;; ++attempt) {
            SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--hold-connection", "1",
                                     "--hold-requests", "0.5", "--hold-connection", "2", "--hold-requests", "16"},
                                    "smb2_reply_rewriter.py");
            SMB2ClientLimits limits;
            limits.finalReply = std::chrono::seconds(12);
            limits.drain = std::chrono::seconds(2);
            ReportedIssues reported;
            std::atomic<pid_t> killed{0};
            std::chrono::steady_clock::time_point killedAt;
            const auto [end, took] = timedCopy(
                entries, relayedMount(smbd, rewriter), credential, limits,
                [&](const LocalCopyEvent* event) {
                    if (event != nullptr || killed.load() != 0 || heldFrames(rewriter, 2) == 0) {
                        return cancelling && event == nullptr && killed.load() != 0;
                    }
                    killedAt = std::chrono::steady_clock::now();
                    killed.store(serverOf(rewriter, 1));
                    if (killed.load() != 0) {
                        ::kill(killed.load(), SIGKILL);
                    }
                    return false;
                },
                reported.context);
            const auto waited = std::chrono::steady_clock::now() - killedAt;
            if (killed.load() == 0 && attempt < 3) {
                // On a loaded machine the second connection's set-up may end after the first
                // connection has done every file: the run shows nothing and is made again.
                rewriter.requests();
                runTool({"find", smbd.work(), "-mindepth", "1", "-delete"});
                continue;
            }
            ASSERT_NE(killed.load(), 0) << "the copy ended before the second connection's requests were held: "
                                        << end;
            EXPECT_NE(end, "done");
            EXPECT_LT(waited, limits.drain + std::chrono::seconds(6));
            const double tookSeconds = std::chrono::duration<double>(took).count();
            std::set<std::string> reset;
            std::set<std::string> silent;
            std::set<std::string> late;
            for (const auto& issue : reported.all()) {
                if (issue.code == ECONNRESET) {
                    reset.insert(issue.sourcePath);
                } else if (issue.code == ETIMEDOUT) {
                    silent.insert(destinationOf[issue.sourcePath]);
                    const double seconds = silentSeconds(issue.message);
                    EXPECT_GE(seconds, 1.5) << issue.message;
                    EXPECT_LE(seconds, tookSeconds) << issue.message;
                } else if (LateWrites::isOne(issue)) {
                    late.insert(issue.sourcePath);
                    const double seconds = std::stod(issue.facts.at(IssueFact::unansweredSeconds));
                    EXPECT_LE(seconds, tookSeconds) << issue.message;
                    EXPECT_GT(seconds, 0.0) << issue.message;
                }
            }
            EXPECT_FALSE(reset.empty()) << "the first connection was lost after every file was copied";
            if (cancelling) {
                EXPECT_EQ(silent, std::set<std::string>{});
                EXPECT_FALSE(late.empty()) << "no file is named as one the held connection may still write";
                for (const auto& path : reset) {
                    EXPECT_FALSE(late.contains(destinationOf[path]))
                        << path << " is named with the first connection's reset";
                }
            } else {
                EXPECT_FALSE(silent.empty()) << "no file is named with the second connection's failure";
            }
            EXPECT_EQ(cancelling ? late : silent, reported.mayStillAppear());
            rewriter.requests();
            for (const auto& entry : entries) {
                if (reset.contains(entry.src)) {
                    EXPECT_NE(::access(entry.dstLocal.c_str(), F_OK), 0) << entry.dstLocal << " is named as not copied";
                } else if (!silent.contains(entry.dstLocal) && !late.contains(entry.dstLocal)) {
                    EXPECT_TRUE(sameBytes(entry.src, entry.dstLocal)) << entry.dstLocal << " is neither named nor whole";
                }
            }
            runTool({"find", smbd.work(), "-mindepth", "1", "-delete"});
            break;
        }
    }
}

// A server that accepts the connection and never answers: a Cancel 0.5 s in ends the copy at once as
// cancelled, never as the SMB2 error that would send the caller to copy through the mount instead.
TEST(SMBFastCopyFakeServer, CancelEndsASetUpAtOnce)
{
    ScratchDir source;
    makeFile(source / "a.txt", 10, 1);
    SMB2FakeServer server({"--silent"});
    SMB2ClientLimits limits;
    limits.setupReply = std::chrono::seconds(60);
    const auto cancelAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    const auto [end, took] = timedCopy({{source / "a.txt", "/mnt/share/a.txt"}}, server.mount(), std::nullopt, limits,
                                       [&](const LocalCopyEvent*) { return std::chrono::steady_clock::now() >= cancelAt; });
    EXPECT_EQ(end, "cancelled");
    // The wait ends within a tick of the Cancel; the bound leaves room for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(3));
}

// Two runs over the same tree, made in another order, send the same requests in the same order,
// each name as its bytes are.
TEST(SMBFastCopyFakeServer, TwoRunsSendTheSameRequests)
{
    std::vector<std::vector<std::string>> runs;
    for (const bool reversed : {false, true}) {
        ScratchDir source;
        const std::string root = source / "root";
        makeFolder(root);
        std::vector<std::string> names = {"b", "a", "cafe\xCC\x81", "caf\xC3\xA9", "Z", "._a"};
        if (reversed) {
            std::reverse(names.begin(), names.end());
        }
        for (const auto& name : names) {
            makeFolder(root + "/" + name);
            makeFile(root + "/" + name + "/file", 100, 1);
        }
        SMB2FakeServer server({});
        CancelFlag cancel;
        const auto outcome =
            SMBFastCopy::copyEntries({{root, "/mnt/share/root"}}, server.mount(), std::nullopt, cancel);
        EXPECT_EQ(outcome.items, 1 + 6 + 6);
        std::vector<std::string> requests;
        for (const auto& request : server.requests()) {
            const int command = request.value("command", 0);
            if (request.contains("batch") && command != 2 && command != 4) {
                requests.push_back(std::to_string(command) + " " +
                                   std::to_string(request["messageId"].get<std::uint64_t>()) + " " +
                                   request.value("name", ""));
            }
        }
        runs.push_back(requests);
    }
    EXPECT_EQ(runs[0], runs[1]);
    // The root folder first, then its folders in byte order, then the files.
    std::vector<std::string> created;
    for (const auto& request : runs[0]) {
        if (request.starts_with("5 ")) {
            created.push_back(request.substr(request.find(' ', 2) + 1));
        }
    }
    created.resize(std::min<std::size_t>(created.size(), 8));
    EXPECT_EQ(created, (std::vector<std::string>{"root", "root\\._a", "root\\Z", "root\\a", "root\\b",
                                                 "root\\cafe\xCC\x81", "root\\caf\xC3\xA9", "root\\._a\\file"}));
}

// A server that answers the set-up and then no request finally (interim replies only): the copy's own
// Cancel flag, with no task cancelled, ends the wait for a final reply at once and the copy as
// cancelled within its 1.5 s wait-out, not as a server that went silent a minute later.
TEST(SMBFastCopyFakeServer, CancelFlagEndsAWaitForAFinalReply)
{
    ScratchDir source;
    makeFile(source / "a.txt", 10, 1);
    SMB2FakeServer server({"--hold-with", "interim"});
    SMB2ClientLimits limits;
    limits.finalReply = std::chrono::seconds(60);
    limits.drain = std::chrono::milliseconds(1500);
    std::atomic<bool> cancelNow{false};
    std::thread canceller([&] {
        server.awaitRequest();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const auto lines = server.lines();
            if (std::chrono::steady_clock::now() >= deadline ||
                std::any_of(lines.begin(), lines.end(),
                            [](const auto& line) { return line.contains("held"); })) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cancelNow.store(true);
    });
    const auto [end, took] = timedCopy({{source / "a.txt", "/mnt/share/a.txt"}}, server.mount(), std::nullopt,
                                       limits, [&](const LocalCopyEvent*) { return cancelNow.load(); });
    canceller.join();
    EXPECT_EQ(end, "cancelled");
    EXPECT_LT(took, std::chrono::seconds(30));
}

// A protocol error (a WRITE reply without its count) in a copy of a folder of files: besides the
// error that ends it, each file not copied is named with the error.
TEST(SMBFastCopyFakeServer, AProtocolErrorNamesEveryFileNotCopied)
{
    ScratchDir source;
    makeFolder(source / "many");
    std::set<std::string> files;
    for (int i = 0; i < 20; ++i) {
        makeFile(source / ("many/f" + std::to_string(i)), 100, static_cast<std::uint8_t>(i));
        files.insert(source / ("many/f" + std::to_string(i)));
    }
    SMB2FakeServer server({"--write-reply", "bare"});
    ReportedIssues reported;
    CancelFlag cancel;
    try {
        SMBFastCopy::copyEntries({{source / "many", "/mnt/share/many"}}, server.mount(), std::nullopt, cancel,
                                 reported.context);
        ADD_FAILURE() << "no error";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.issueIdentity().code, EIO);
        EXPECT_EQ(error.issueIdentity().path, "/mnt/share/many");
    }
    std::set<std::string> named;
    for (const auto& issue : reported.all()) {
        if (issue.stage == TransferIssue::Stage::writeDestination && issue.code == EIO) {
            named.insert(issue.sourcePath);
            EXPECT_EQ(issue.destinationPath,
                      "/mnt/share/many/" + RemotePath::lastComponent(issue.sourcePath));
        }
    }
    EXPECT_EQ(named, files);
}

namespace {

// Whether `condition` came true within 20 s, asked every 10 ms.
bool cameWithin20s(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The child of the test below: it never returns, and ends with 0 only when the end of main came
// while the copy waited out the replies owed and ended that wait at once.
[[noreturn]] void endMainDuringAWaitOut()
{
    ::alarm(60);
    auto* log = new LogRecorder();
    auto* source = new ScratchDir();
    makeFile(*source / "a.txt", 10, 1);
    auto* server = new SMB2FakeServer({"--hold-with", "interim"});
    SMB2ClientLimits limits;
    limits.drain = std::chrono::seconds(120);
    const std::vector<SMBFastCopy::Entry> entries = {{*source / "a.txt", "/mnt/share/a.txt"}};
    const auto mount = server->mount();
    auto copy = spawnKept(ProcessThreads::Stage::connections, "test.copy", [=] {
        return offloadCancellable([&](const CancelFlag& cancel) {
            try {
                SMBFastCopy::copyEntries(entries, mount, std::nullopt, cancel, nullptr, {},
                                         SMBFastCopy::applyAttributesThroughMount,
                                         SMBFastCopy::removePartialThroughMount, limits);
            } catch (const std::exception&) {
                // Cancelled, as expected.
            }
            return 0;
        });
    });
    if (!cameWithin20s([&] {
            const auto lines = server->lines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const auto& line) { return line.contains("held"); });
        })) {
        std::fprintf(stderr, "the server held no request\n");
        std::_Exit(4);
    }
    copy.cancel();
    if (!cameWithin20s([&] {
            return !log->withMessage("waiting out the replies the SMB2 server still owes").empty();
        })) {
        std::fprintf(stderr, "the cancelled copy did not wait out the replies owed\n");
        std::_Exit(5);
    }
    const auto ending = std::chrono::steady_clock::now();
    ProcessThreads::finish(0, true);
    if (std::chrono::steady_clock::now() - ending > std::chrono::seconds(15)) {
        std::fprintf(stderr, "the end of main waited for the wait-out\n");
        std::_Exit(3);
    }
    std::_Exit(0);
}

} // namespace

// A program that ends while a cancelled copy waits out a server that answers nothing finally (its
// wait-out would last two minutes): the end of main closes the connection, the copy ends, and every
// thread is joined within the end's limit.
TEST(SMBFastCopyExitDeathTest, TheEndOfMainEndsAWaitOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endMainDuringAWaitOut(), ::testing::ExitedWithCode(0), "");
}

namespace {

// The program's local provider as the engine meets it, whose SMB batches and single copies the fast
// copy carries to the share behind the relay (the mount the provider finds for a share the system
// mounted).
class RelayedBatches : public WatchedLocalProvider {
public:
    explicit RelayedBatches(SMBMountInfo mount) : mount_(std::move(mount)) {}
    LocalCopyOutcome copy(const FileLocation& source, const FileLocation& destination,
                          const LocalCopyListener& events, const CopiedSoFar& before) override
    {
        singles.fetch_add(1);
        CancelFlag cancel;
        auto outcome = LocalCopy::copyToShare(localPath(source), localPath(destination), mount_, credential, cancel,
                                              TransferContext::current(), events, before);
        if (!outcome) {
            throw SorvelError::unsupported("the ordinary network copy");
        }
        return *outcome;
    }
    // How many single items were copied.
    std::atomic<int> singles{0};
    std::optional<LocalCopyOutcome> copySMBBatch(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                                 const FileLocation&, const LocalCopyListener& events,
                                                 const CopiedSoFar& before) override
    {
        std::vector<SMBFastCopy::Entry> entries;
        for (const auto& [source, destination] : pairs) {
            entries.push_back({localPath(source), localPath(destination)});
        }
        CancelFlag cancel;
        return SMBFastCopy::copyEntries(entries, mount_, credential, cancel, TransferContext::current(), events,
                                        SMBFastCopy::applyAttributesThroughMount,
                                        SMBFastCopy::removePartialThroughMount, {}, before);
    }

private:
    const SMBMountInfo mount_;
};

} // namespace

namespace {

// One run of the test below: the batch of `roots` (of `files`, below `from`) through the engine (a
// single root as the copy the user asked for, item by item), the first connection's smbd killed once
// 100 files are whole, and `decision` the answer to the reset.
void retryAfterTheLoss(const LoopbackSMBD& smbd, const std::string& from, const std::vector<std::string>& files,
                       const std::vector<std::string>& roots, FatalDecision decision)
{
    std::vector<std::string> copied;
    for (const auto& file : files) {
        for (const auto& root : roots) {
            if (file == "/" + root || file.starts_with("/" + root + "/")) {
                copied.push_back(file);
            }
        }
    }
    SMB2FakeServer rewriter({"--server-port", std::to_string(smbPort), "--hold-requests", "0.5", "--hold-connection",
                             "1", "--keep-listening"},
                            "smb2_reply_rewriter.py");
    const auto provider = std::make_shared<RelayedBatches>(relayedMount(smbd, rewriter));
    const auto engine = TestEngine(provider).engine();
    ProgressReporter reporter{0, 1, std::nullopt, nullptr, {}};
    ExecState state;
    std::vector<BatchItem> items;
    for (const auto& root : roots) {
        items.push_back({FileLocation::local(from + "/" + root), root, std::nullopt, std::nullopt, std::nullopt});
    }
    const auto whole = [&](const std::string& file) { return sameBytes(from + file, smbd.work() + file); };
    std::atomic<pid_t> killed{0};
    std::string foreign;
    // A file that arrived and was then written over with as many other bytes, what it holds then, and
    // one that arrived and was left as it was, with what tells its file apart.
    std::string replaced;
    std::string replacedBytes;
    std::string untouched;
    struct stat untouchedBefore {};
    std::vector<TransferIssue> asked;
    std::mutex lock;
    std::vector<TransferIssue> reported;
    const auto context = continuingContext(
        [&](const TransferIssue& issue) {
            const std::lock_guard guard(lock);
            reported.push_back(issue);
        },
        [&](const TransferIssue& issue) {
            asked.push_back(issue);
            if (asked.size() > 1 || decision != FatalDecision::retry) {
                return asked.size() > 1 ? FatalDecision::abort : decision;
            }
            for (const auto& file : copied) {
                struct stat st {};
                if (::lstat((smbd.work() + file).c_str(), &st) != 0 || st.st_size == 0 || !whole(file)) {
                    continue;
                }
                if (replaced.empty()) {
                    replaced = file;
                    replacedBytes = writeOver(smbd.work() + file);
                } else {
                    untouched = file;
                    untouchedBefore = st;
                    break;
                }
            }
            // A file of someone else's at a name the first run left free.
            for (const auto& file : copied) {
                struct stat st {};
                if (::lstat((smbd.work() + file).c_str(), &st) != 0) {
                    foreign = file;
                    std::ofstream(smbd.work() + file) << "someone else";
                    break;
                }
            }
            return decision;
        });
    std::atomic<bool> ended{false};
    std::string end = "done";
    OperationResult result;
    // The bytes the copy counts as copied.
    std::int64_t counted = 0;
    std::thread copy([&] {
        const auto bound = TransferContext::bind(context);
        try {
            if (items.size() == 1) {
                const OperationRequest request{FileOperationKind::copy,
                                               {provider->stat(items.front().source)},
                                               FileLocation::local(smbd.work()),
                                               {}};
                result = engine.execute(engine.plan(request), {}, context, {});
                counted = result.bytes;
            } else {
                EXPECT_TRUE(engine.transferLocalSMBBatch(items, FileLocation::local(smbd.work()),
                                                         FileOperationKind::copy, *provider, state, reporter, true));
                counted = state.bytes;
            }
        } catch (const std::exception& error) {
            end = error.what();
        }
        ended.store(true);
    });
    while (!ended.load()) {
        if (killed.load() == 0 &&
            std::count_if(copied.begin(), copied.end(), [&](const std::string& file) { return whole(file); }) >= 100) {
            const pid_t server = serverOf(rewriter, 1);
            if (server != 0) {
                killed.store(server);
                ::kill(server, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    copy.join();
    ASSERT_NE(killed.load(), 0) << "the copy ended before the connection was lost: " << end;
    EXPECT_EQ(end, "done");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().code, ECONNRESET);
    // No item went the ordinary way, one by one; a single item went once, and once again on Retry.
    for (const auto& call : provider->calls()) {
        EXPECT_FALSE(call.starts_with("copy ")) << call;
    }
    EXPECT_EQ(provider->singles.load(), items.size() == 1 ? (decision == FatalDecision::retry ? 2 : 1) : 0);
    std::set<std::string> taken;
    std::set<std::string> notCopied;
    std::string issues;
    for (const auto& issue : reported) {
        issues += issue.sourcePath + ": " + std::to_string(issue.code) + " " + issue.message + "\n";
        if (issue.code == EEXIST) {
            taken.insert(issue.sourcePath);
        } else if (issue.code == ECONNRESET) {
            notCopied.insert(issue.sourcePath);
        }
    }
    std::set<std::string> expected;
    for (const auto& [rel, kind] : treeOf(from)) {
        for (const auto& root : roots) {
            if (rel == "/" + root || rel.starts_with("/" + root + "/")) {
                expected.insert(rel);
            }
        }
    }
    std::set<std::string> onShare;
    for (const auto& [rel, kind] : treeOf(smbd.work())) {
        onShare.insert(rel);
    }
    if (decision == FatalDecision::retry) {
        ASSERT_FALSE(foreign.empty()) << "every file arrived in the first run";
        ASSERT_FALSE(untouched.empty()) << "fewer than two files arrived in the first run";
        // The file written over is no longer the copy's: left as it is, named as a name taken and
        // not counted; the one left as it was is passed over, not sent again.
        EXPECT_EQ(taken, (std::set<std::string>{from + foreign, from + replaced})) << issues;
        EXPECT_EQ(onShare, expected);
        std::int64_t copiedBytes = 0;
        for (const auto& file : copied) {
            if (file == foreign) {
                EXPECT_EQ(readFile(smbd.work() + file), "someone else");
            } else if (file == replaced) {
                EXPECT_TRUE(readFile(smbd.work() + file) == replacedBytes) << file << " was written over";
            } else {
                EXPECT_TRUE(whole(file)) << file << " is not whole on the share";
                copiedBytes += static_cast<std::int64_t>(std::filesystem::file_size(from + file));
            }
        }
        EXPECT_EQ(counted, copiedBytes);
        struct stat after {};
        ASSERT_EQ(::lstat((smbd.work() + untouched).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, untouchedBefore.st_ino) << untouched;
        EXPECT_EQ(after.st_mtim.tv_sec, untouchedBefore.st_mtim.tv_sec) << untouched;
        EXPECT_EQ(after.st_mtim.tv_nsec, untouchedBefore.st_mtim.tv_nsec) << untouched;
        for (const auto& location : state.copied) {
            EXPECT_NE(location.path(), smbd.work() + replaced);
        }
    } else {
        // What arrived stays, counted as copied, and undoing the copy takes it back: a root that
        // arrived whole, and a root folder the copy made with what arrived in it. What did not arrive
        // is named with the reset.
        EXPECT_EQ(taken, std::set<std::string>{}) << issues;
        if (items.size() == 1) {
            state.copied = result.undo ? result.undo->created : std::vector<FileLocation>{};
            state.bytes = result.bytes;
            state.items = result.items;
        }
        std::set<std::string> recorded;
        for (const auto& location : state.copied) {
            recorded.insert(location.path());
        }
        std::int64_t bytes = 0;
        std::int64_t count = 0;
        for (const auto& [rel, kind] : treeOf(smbd.work())) {
            if (!kind.starts_with("file")) {
                count += 1;
            } else if (whole(rel)) {
                count += 1;
                bytes += std::stoll(kind.substr(5));
            }
        }
        EXPECT_EQ(state.bytes, bytes);
        EXPECT_EQ(state.items, count);
        for (const auto& root : roots) {
            bool arrived = true;
            for (const auto& file : copied) {
                if (file == "/" + root || file.starts_with("/" + root + "/")) {
                    const bool named = notCopied.contains(from + file);
                    EXPECT_NE(named, whole(file)) << file;
                    arrived = arrived && !named;
                }
            }
            struct stat st {};
            const bool made = ::lstat((smbd.work() + "/" + root).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            EXPECT_EQ(recorded.contains(smbd.work() + "/" + root), arrived || made) << root;
        }
        if (!state.copied.empty()) {
            engine.undo(UndoRecord::copied(state.copied), true);
        }
        for (const auto& root : roots) {
            struct stat st {};
            EXPECT_NE(::lstat((smbd.work() + "/" + root).c_str(), &st), 0) << root << " stays after the undo";
        }
    }
    for (const auto& root : roots) {
        runTool({"rm", "-rf", smbd.work() + "/" + root});
    }
}

} // namespace

// The first connection's smbd killed mid-copy fails the batch with the reset, and the engine asks;
// Retry runs the batch again as the program does. It takes up where the first run stopped: every
// file ends whole on the share under its own name once, and no file or folder that the copy made
// fails as one that already exists. A file put at a name the first run did not reach, between the
// runs, is no file of the copy's: it stays as it is and fails alone as a name taken. So is a file
// that arrived and was written over between the runs with as many other bytes: it is left as it is,
// fails as a name taken and is not counted, while one left as it was is passed over. Skip instead
// keeps what arrived as copied and goes no item the ordinary way, where each would meet its own copy;
// a root folder the copy made stands as copied with what arrived in it, and undoing takes it back.
// A root folder alone goes the same: Retry merges into the folder its first attempt made, Skip keeps
// it as copied.
TEST(SMBFastCopySmbd, ARetryAfterTheFirstConnectionWasLostCopiesOnlyWhatDidNotArrive)
{
    enterPrivateNetwork();
    LoopbackSMBD smbd("SMB3_00", "auto");
    ScratchDir source;
    makeFolder(source / "src");
    auto files = makeTree(source / "src", 4);
    std::vector<std::string> rootNames = {"tree"};
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%03d", i);
        files.push_back(std::string("/") + name);
        makeFile(source.path() + "/src" + files.back(), 4096, static_cast<std::uint8_t>(i));
        rootNames.emplace_back(name);
    }
    const std::vector<FatalDecision> both = {FatalDecision::retry, FatalDecision::skip};
    const struct {
        const char* what;
        std::vector<std::string> roots;
        std::vector<FatalDecision> decisions;
    } cases[] = {
        {"a root folder and a root file", {"tree", "r000"}, both},
        {"root files", {rootNames.begin() + 1, rootNames.end()}, both},
        {"a root folder alone", {"tree"}, both},
    };
    for (const auto& each : cases) {
        for (const FatalDecision decision : each.decisions) {
            SCOPED_TRACE(std::string(each.what) + (decision == FatalDecision::retry ? ", retried" : ", skipped"));
            retryAfterTheLoss(smbd, source.path() + "/src", files, each.roots, decision);
        }
    }
}
