// The fast copy's callers on a real SMB mount: a GVfs mount of a loopback smbd (tests/peers/
// loopback_smbd.sh) in a session bus of the test's own (the binary runs itself again under
// tests/peers/session_bus.sh). A batch and a single item take the SMB2 road end to end with the login the
// mount left in the credential cache, root folders made through the mount; links and FIFOs, which
// GVfs refuses, are each a writeDestination issue; a name SMB2 cannot carry takes the ordinary copy,
// which keeps the times of what it copies and writes a folder's files through the mount's daemon. With
// the server stopped (SIGSTOP), a Cancel ends that copy within its grace wherever it waits, and a quit
// leaves a working folder that the next start offers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "SorvelBase/Concurrency/KeptTask.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/Copy/LocalProviderActions.h"
#include "SorvelCore/Local/LocalPath.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "SorvelCore/Network/LateWrites.h"
#include "SorvelCore/Network/NetworkMounter.h"
#include "SorvelCore/Network/NetworkParallelCopy.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Gio/DaemonFiles.h"
#include "SorvelPlatform/Gio/GioMounts.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "tests/SorvelCore/LocalCopyFixture.h"
#include "tests/SorvelCore/TestSupport/GVfsSession.h"
#include "tests/SorvelCore/TestSupport/LoopbackPort.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::core;

namespace {

constexpr const char* password = "s3cret";


// No dialog is expected: the login is in the address.
class NoPrompts : public MountInteraction {
public:
    void askLogin(const LoginRequest&, std::function<void(std::optional<Login>)> answer) override
    {
        ADD_FAILURE() << "asked for a login";
        answer(std::nullopt);
    }
    void chooseShare(const std::string&, const std::vector<std::string>&,
                     std::function<void(std::optional<std::string>)> answer) override
    {
        answer(std::nullopt);
    }
};

std::string stages(const std::vector<TransferIssue>& issues)
{
    std::string out;
    for (const auto& issue : issues) {
        out += (out.empty() ? "" : ", ") + std::string(rawValue(issue.stage)) + " " +
               RemotePath::lastComponent(issue.sourcePath);
    }
    return out;
}


std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    EXPECT_EQ(LocalCopy::listNames(folder, names), 0) << folder;
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names) {
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// Files written through the mount's daemon: each is created only where nothing has the name, and one
// that fails or is stopped leaves nothing, alone and inside a folder copy.
void writesThroughTheDaemon(const std::string& share, const std::string& served, const std::string& local)
{
    namespace DaemonFiles = platform::DaemonFiles;
    EXPECT_TRUE(DaemonFiles::reachesDaemon(share));
    EXPECT_FALSE(DaemonFiles::reachesDaemon(local));
    std::filesystem::create_directories(share + "/direct");
    std::filesystem::create_directories(local);
    testsupport::writeFile(local + "/data", std::string(300 * 1024 + 7, 'd'));
    const auto source = [&] { return platform::UniqueFd(::open((local + "/data").c_str(), O_RDONLY | O_CLOEXEC)); };

    auto in = source();
    auto whole = DaemonFiles::writeNew(in.get(), share + "/direct/whole", {});
    EXPECT_EQ(whole.code, 0);
    EXPECT_TRUE(whole.created);
    EXPECT_EQ(whole.bytes, 300 * 1024 + 7);
    EXPECT_TRUE(sorvel::testing::readFile(served + "/direct/whole") == std::string(300 * 1024 + 7, 'd'));
    EXPECT_EQ(DaemonFiles::setModified(share + "/direct/whole", {1'300'000'000, 500'000'000}), 0);
    struct stat st {};
    ASSERT_EQ(::stat((served + "/direct/whole").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'300'000'000);

    // Another writer's file under the name is refused and left as it was.
    testsupport::writeFile(served + "/direct/theirs", "theirs");
    in = source();
    auto taken = DaemonFiles::writeNew(in.get(), share + "/direct/theirs", {});
    EXPECT_EQ(taken.code, EEXIST);
    EXPECT_FALSE(taken.created);
    EXPECT_EQ(sorvel::testing::readFile(served + "/direct/theirs"), "theirs");

    // Stopped after its first chunk, and a source that cannot be read: made, closed, and said so.
    in = source();
    auto stopped = DaemonFiles::writeNew(in.get(), share + "/direct/stopped", [](std::int64_t) { return false; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.created);
    EXPECT_LT(stopped.bytes, 300 * 1024 + 7);
    platform::UniqueFd folder(::open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto unreadable = DaemonFiles::writeNew(folder.get(), share + "/direct/unreadable", {});
    EXPECT_EQ(unreadable.code, EISDIR);
    EXPECT_EQ(unreadable.side, platform::FailedSide::source);
    EXPECT_TRUE(unreadable.created);

    // In a folder copy: a failing file and a cancelled copy leave nothing of themselves on the server.
    std::filesystem::create_directories(local + "/tree/sub");
    for (const char* name : {"a", "full", "sub/b"}) {
        testsupport::writeFile(local + "/tree/" + name, std::string(5000, name[0]));
    }
    CopyFailureInjector injector([](const std::string& path) -> std::optional<int> {
        return path.ends_with("/full") ? std::optional<int>(EIO) : std::nullopt;
    });
    CancelFlag cancel;
    const auto failing = NetworkParallelCopy::copyTree(local + "/tree", share + "/tree", 6, cancel,
                                                       sorvel::testing::continuingContext(), &injector);
    EXPECT_EQ(stages(failing.issues), "writeDestination full");
    EXPECT_EQ(joined(namesIn(served + "/tree")), "a sub");
    EXPECT_TRUE(sorvel::testing::readFile(served + "/tree/sub/b") == std::string(5000, 's'));
    const std::vector<std::string> before = namesIn(served);
    EXPECT_THROW(NetworkParallelCopy::copyTree(local + "/tree", share + "/cancelled", 1, cancel, nullptr, nullptr,
                                               [&](const LocalCopyEvent& e) {
                                                   if (e.kind == LocalCopyEvent::Kind::file) {
                                                       cancel.cancel();
                                                   }
                                               }),
                 SorvelError);
    EXPECT_EQ(joined(namesIn(served)), joined(before));
}

// Stops the share's server (smbd and its children) until the object goes or `resume` is called.
class StoppedServer {
public:
    explicit StoppedServer(pid_t group) : group_(group) { ::kill(-group_, SIGSTOP); }
    ~StoppedServer() { resume(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;
    void resume()
    {
        if (!resumed_.exchange(true)) {
            ::kill(-group_, SIGCONT);
        }
    }

private:
    pid_t group_;
    std::atomic<bool> resumed_{false};
};

// Lets the share's server (stopped by the test at some point) go on at the latest when it goes.
struct ResumesAtTheEnd {
    pid_t group;
    ~ResumesAtTheEnd() { ::kill(-group, SIGCONT); }
};

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The item a copy names as one the server may still write, with the seconds it says the server did
// not answer for; fails the test unless exactly one is named.
std::pair<std::string, long long> theOneNamed(const std::vector<TransferIssue>& issues)
{
    std::vector<std::pair<std::string, long long>> named;
    for (const auto& issue : issues) {
        if (LateWrites::isOne(issue)) {
            named.emplace_back(issue.sourcePath, std::stoll(issue.facts.at(IssueFact::unansweredSeconds)));
        }
    }
    EXPECT_EQ(named.size(), 1u) << stages(issues);
    return named.empty() ? std::pair<std::string, long long>{} : named.front();
}

bool isWorkingFolderIn(const std::string& path, const std::string& folder)
{
    return RemotePath::parent(path) == folder &&
           platform::workingKindOf(RemotePath::lastComponent(path)) == platform::WorkingKind::part;
}

// A call into the mount's daemon while the server behind it does not answer ends as soon as it is
// cancelled: a file's creation and a time set. Without the cancellation each would last until the
// server resumes (after 10 s, here).
void daemonCallsEndOnCancel(const std::string& share, const std::string& served, const std::string& local,
                            pid_t server)
{
    namespace DaemonFiles = platform::DaemonFiles;
    std::filesystem::create_directories(share + "/stuck");
    std::filesystem::create_directories(local);
    testsupport::writeFile(local + "/data", "data");
    testsupport::writeFile(served + "/stuck/done", "done");
    using Clock = std::chrono::steady_clock;
    for (const bool creating : {true, false}) {
        SCOPED_TRACE(creating ? "a creation" : "a time");
        DaemonFiles::Cancellation cancellation;
        StoppedServer stopped(server);
        std::atomic<std::int64_t> cancelledAt{0};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancelledAt.store(Clock::now().time_since_epoch().count());
            cancellation.cancel();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            stopped.resume();
        });
        int code = 0;
        if (creating) {
            platform::UniqueFd in(::open((local + "/data").c_str(), O_RDONLY | O_CLOEXEC));
            const auto written = DaemonFiles::writeNew(in.get(), share + "/stuck/file", {}, &cancellation);
            EXPECT_FALSE(written.created);
            code = written.code;
        } else {
            code = DaemonFiles::setModified(share + "/stuck/done", {1'300'000'000, 0}, &cancellation);
        }
        const auto ended = Clock::now();
        EXPECT_EQ(code, ECANCELED);
        ASSERT_NE(cancelledAt.load(), 0) << "ended before it was cancelled";
        // Asked: within 100 ms of the Cancel; the bound leaves room for a loaded machine.
        EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelledAt.load())), std::chrono::seconds(2));
        stopped.resume();
        canceller.join();
    }
    // The daemon may still have made the name once the server was back: it is no file of a copy.
    ::unlink((share + "/stuck/file").c_str());
}

// A folder copy through the daemon whose server stops while a file of it is being closed (a close the
// daemon's stream waits out without a time-out, cancelled or not): a Cancel ends the copy within its
// grace whatever the daemon does, its working folder is named as one the server may still write, and
// once the server is back and has answered, nothing of the copy is left. A time the daemon refuses to
// set is an issue of its own while the file stands whole.
void daemonCopyCancelsAndReportsTimes(const std::string& share, const std::string& served,
                                      const std::string& local, pid_t server)
{
    std::filesystem::create_directories(local + "/tree");
    testsupport::writeFile(local + "/tree/file", std::string(5000, 'f'));
    const std::vector<std::string> before = namesIn(served);
    {
        CancelFlag cancel;
        const ResumesAtTheEnd resume{server};
        // The server stops once the file's only chunk has gone to the daemon: its close waits.
        std::atomic<bool> stopped{false};
        CopyFailureInjector stopServer([&](const std::string&) -> std::optional<int> {
            if (!stopped.exchange(true)) {
                ::kill(-server, SIGSTOP);
            }
            return std::nullopt;
        });
        std::mutex lock;
        std::vector<TransferIssue> reported;
        const auto context = sorvel::testing::continuingContext([&](const TransferIssue& issue) {
            const std::lock_guard guard(lock);
            reported.push_back(issue);
        });
        std::atomic<bool> ended{false};
        std::thread copy([&] {
            EXPECT_THROW(NetworkParallelCopy::copyTree(local + "/tree", share + "/stuck-tree", 1, cancel,
                                                       context, &stopServer),
                         SorvelError);
            ended.store(true);
        });
        using Clock = std::chrono::steady_clock;
        ASSERT_TRUE(waitFor([&] { return stopped.load() || ended.load(); }, std::chrono::seconds(30)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(ended.load()) << "the copy ended while the server was stopped, before its Cancel";
        const auto cancelled = Clock::now();
        cancel.cancel();
        // The grace, with room for a loaded machine.
        EXPECT_TRUE(waitFor([&] { return ended.load(); }, std::chrono::seconds(8)))
            << "the copy did not end on Cancel while the server was stopped";
        EXPECT_LT(Clock::now() - cancelled, NetworkParallelCopy::daemonCancelGrace + std::chrono::seconds(5));
        {
            // The working folder, whose removal waits for the file's call, stands for the file.
            const std::lock_guard guard(lock);
            EXPECT_EQ(reported.size(), 1u);
            EXPECT_TRUE(isWorkingFolderIn(theOneNamed(reported).first, share)) << stages(reported);
        }
        ::kill(-server, SIGCONT);
        copy.join();
        // What the given-up calls made goes once the daemon has answered them.
        EXPECT_TRUE(waitFor([&] { return namesIn(served) == before; }, std::chrono::seconds(60)))
            << joined(namesIn(served));
    }

    std::filesystem::create_directories(local + "/timed");
    testsupport::writeFile(local + "/timed/kept", "kept");
    testsupport::writeFile(local + "/timed/refused", "refused");
    const timespec old[2] = {{1'400'000'000, 0}, {1'400'000'000, 0}};
    for (const char* name : {"kept", "refused"}) {
        ::utimensat(AT_FDCWD, (local + "/timed/" + name).c_str(), old, 0);
    }
    // Once its data is in, the file becomes another owner's and read-only on the server: the login may
    // no longer set its time.
    CopyFailureInjector takeAway([&](const std::string& source) -> std::optional<int> {
        if (source.ends_with("/refused")) {
            for (const auto& entry : std::filesystem::directory_iterator(served)) {
                const std::string name = entry.path().filename().string();
                if (platform::workingKindOf(name) && std::filesystem::exists(entry.path() / "refused")) {
                    ::chown((entry.path() / "refused").c_str(), 0, 0);
                    ::chmod((entry.path() / "refused").c_str(), 0444);
                }
            }
        }
        return std::nullopt;
    });
    CancelFlag cancel;
    const auto timed = NetworkParallelCopy::copyTree(local + "/timed", share + "/timed-refused", 6, cancel,
                                                     sorvel::testing::continuingContext(), &takeAway);
    EXPECT_EQ(stages(timed.issues), "setAttributes refused");
    EXPECT_TRUE(timed.failedSources.empty());
    EXPECT_EQ(sorvel::testing::readFile(served + "/timed-refused/refused"), "refused");
    struct stat st {};
    ASSERT_EQ(::stat((served + "/timed-refused/kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'400'000'000);
}

// What a copy cancelled while its server was stopped reported, and how long before its end the server
// had stopped and it was cancelled.
struct CancelledWhileStopped {
    std::vector<TransferIssue> reported;
    std::chrono::seconds sinceStopped{0};
    std::chrono::seconds sinceCancel{0};
};

// Runs `copy` (given its flag, its context and what stops the server) on a thread of its own, cancels
// it two seconds after it stopped the server and expects it to end within its grace while the server is
// still stopped. The server goes on before this returns.
CancelledWhileStopped cancelWhileTheServerIsStopped(
    pid_t server, const std::function<void(const CancelFlag&, const std::shared_ptr<TransferContext>&,
                                           const std::function<void()>&)>& copy)
{
    using Clock = std::chrono::steady_clock;
    CancelledWhileStopped out;
    CancelFlag cancel;
    const ResumesAtTheEnd resume{server};
    std::atomic<std::int64_t> stoppedAt{0};
    const std::function<void()> stopServer = [&] {
        if (stoppedAt.load() == 0) {
            ::kill(-server, SIGSTOP);
            stoppedAt.store(Clock::now().time_since_epoch().count());
        }
    };
    std::mutex lock;
    const auto context = sorvel::testing::continuingContext([&](const TransferIssue& issue) {
        const std::lock_guard guard(lock);
        out.reported.push_back(issue);
    });
    std::atomic<bool> ended{false};
    std::thread copying([&] {
        copy(cancel, context, stopServer);
        ended.store(true);
    });
    EXPECT_TRUE(waitFor([&] { return stoppedAt.load() != 0 || ended.load(); }, std::chrono::seconds(60)));
    // Long enough for a text that counts only the grace to show it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(ended.load()) << "the copy ended while the server was stopped, before its Cancel";
    const auto cancelled = Clock::now();
    cancel.cancel();
    EXPECT_TRUE(waitFor([&] { return ended.load(); },
                        NetworkParallelCopy::daemonCancelGrace + std::chrono::seconds(5)))
        << "the copy did not end on Cancel while the server was stopped";
    out.sinceStopped = std::chrono::duration_cast<std::chrono::seconds>(
        Clock::now() - Clock::time_point(Clock::duration(stoppedAt.load())));
    out.sinceCancel = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - cancelled);
    ::kill(-server, SIGCONT);
    copying.join();
    const std::lock_guard guard(lock);
    return out;
}

// Copies whose server stops while they make a folder or copy a single file, each a call through the
// mount that waits for the server until GVfs's own time-out (20 s and more): a Cancel ends the copy
// within its grace, what may still appear is named with the time the server has really not answered
// (from the call under way when it stopped), and once the server is back nothing of the copy is left.
void callsThroughTheMountEndOnCancel(const std::string& share, const std::string& served,
                                     const std::string& local, pid_t server)
{
    for (int i = 0; i < 200; ++i) {
        const std::string folder = local + "/tree/d" + std::to_string(1000 + i);
        std::filesystem::create_directories(folder);
        testsupport::writeFile(folder + "/f", "f");
    }
    testsupport::writeFile(local + "/single", std::string(4 * 1024 * 1024, 's'));
    const std::vector<std::string> before = namesIn(served);
    {
        SCOPED_TRACE("folders");
        const auto cancelled = cancelWhileTheServerIsStopped(
            server, [&](const auto& cancel, const auto& context, const auto& stopServer) {
                // Once the first folders stand: the next one's mkdir waits for the server.
                int folders = 0;
                EXPECT_THROW(NetworkParallelCopy::copyTree(
                                 local + "/tree", share + "/folders", 6, cancel, context, nullptr,
                                 [&](const LocalCopyEvent& event) {
                                     if (event.kind == LocalCopyEvent::Kind::itemFinished && ++folders == 3) {
                                         stopServer();
                                     }
                                 }),
                             SorvelError);
            });
        const auto [named, seconds] = theOneNamed(cancelled.reported);
        EXPECT_TRUE(isWorkingFolderIn(named, share)) << named;
        EXPECT_LE(seconds, cancelled.sinceStopped.count());
        EXPECT_GE(seconds, cancelled.sinceCancel.count() + 1);
    }
    {
        SCOPED_TRACE("a single file");
        const auto cancelled = cancelWhileTheServerIsStopped(
            server, [&](const auto& cancel, const auto& context, const auto& stopServer) {
                // Once its first chunk is written: the next one waits for the server.
                CopyFailureInjector stopAtFirstChunk([&](const std::string&) -> std::optional<int> {
                    stopServer();
                    return std::nullopt;
                });
                EXPECT_THROW(NetworkParallelCopy::copyTree(local + "/single", share + "/single", 6, cancel,
                                                           context, &stopAtFirstChunk),
                             SorvelError);
            });
        const auto [named, seconds] = theOneNamed(cancelled.reported);
        EXPECT_EQ(named, share + "/single");
        EXPECT_LE(seconds, cancelled.sinceStopped.count());
        EXPECT_GE(seconds, cancelled.sinceCancel.count() + 1);
    }
    // What the calls given up on made goes once the daemon has answered them.
    EXPECT_TRUE(waitFor([&] { return namesIn(served) == before; }, std::chrono::seconds(60)))
        << joined(namesIn(served));
}

// The program ends a second after the Cancel of a copy whose server stopped as a file was being closed,
// while the copy still waits for the daemon (DISABLED_EndOfMainDuringTheWait below, a process of its
// own): the copy's working folder stays on the share, since nothing is left to remove it, and the copy
// names it before the program is gone, with the time its oldest call has gone unanswered; once the
// server is back, the next start (this process) offers it as a left-over of its folder.
void theNextStartOffersWhatAQuitLeft(const std::string& share, const std::string& served,
                                     const std::string& local, pid_t server)
{
    std::filesystem::create_directories(local + "/tree");
    for (int i = 0; i < 300; ++i) {
        testsupport::writeFile(local + "/tree/f" + std::to_string(1000 + i), std::string(4096, 'q'));
    }
    const std::vector<std::string> before = namesIn(served);
    const std::string report = local + "/report";
    ::setenv("SORVEL_TEST_QUIT_SOURCE", (local + "/tree").c_str(), 1);
    ::setenv("SORVEL_TEST_QUIT_DESTINATION", (share + "/quit-tree").c_str(), 1);
    ::setenv("SORVEL_TEST_QUIT_SERVER", std::to_string(server).c_str(), 1);
    ::setenv("SORVEL_TEST_QUIT_REPORT", report.c_str(), 1);
    const auto lines = [&] {
        std::vector<std::string> found;
        std::istringstream text(std::filesystem::exists(report) ? sorvel::testing::readFile(report) : "");
        for (std::string line; std::getline(text, line);) {
            found.push_back(line);
        }
        return found;
    };
    const auto has = [&](const std::string& start) {
        const auto found = lines();
        return std::any_of(found.begin(), found.end(),
                           [&](const auto& line) { return line.starts_with(start); });
    };
    {
        const ResumesAtTheEnd resume{server};
        char self[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = '\0';
        testsupport::Child first({self, "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=SMBFastCopyGVfs.DISABLED_EndOfMainDuringTheWait"});
        ASSERT_TRUE(waitFor([&] { return has("ended"); }, std::chrono::seconds(180))) << joined(lines());
        // A thread of it may wait in the kernel for the FUSE daemon: the process goes only once that
        // answers.
        ::kill(-server, SIGCONT);
        const int status = first.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << joined(lines());
    }
    std::vector<std::string> named;
    for (const auto& line : lines()) {
        if (line.starts_with("late ")) {
            const auto space = line.find(' ', 5);
            ASSERT_NE(space, std::string::npos) << line;
            // The stopped server has left the copy's calls unanswered since before the Cancel, more
            // than a second before the end of main.
            EXPECT_GE(std::stoll(line.substr(5, space - 5)), 1) << line;
            named.push_back(line.substr(space + 1));
        }
    }
    ASSERT_EQ(named.size(), 1u) << joined(lines());
    EXPECT_TRUE(isWorkingFolderIn(named.front(), share)) << named.front();
    EXPECT_FALSE(std::filesystem::exists(served + "/quit-tree"));
    // What the next start's look at the folder offers, and what each of its actions checks first.
    std::optional<StaleSetAsides::Entry> offered;
    for (const auto& entry : StaleSetAsides::list(share)) {
        if (entry.location.path() == named.front()) {
            offered = entry;
        }
    }
    ASSERT_TRUE(offered) << "not offered: " << named.front() << " among " << joined(namesIn(share));
    EXPECT_EQ(offered->kind, StaleSetAsides::Entry::Kind::partialCopy);
    EXPECT_TRUE(offered->isFolder);
    EXPECT_TRUE(StaleSetAsides::stillAsOffered(*offered, StaleSetAsides::current(*offered)));
    EXPECT_FALSE(namesIn(named.front()).empty());
    std::filesystem::remove_all(served + "/" + RemotePath::lastComponent(named.front()));
    EXPECT_EQ(namesIn(served), before);
}

} // namespace

TEST(SMBFastCopyGVfs, CopiesThroughAGVfsMount)
{
    testsupport::runInGVfsSession("SMBFastCopyGVfs.DISABLED_InsideSession");
}

// Runs only inside the session the test above makes.
TEST(SMBFastCopyGVfs, DISABLED_InsideSession)
{
    testsupport::TempDir dir;
    ::chmod(dir.path().c_str(), 0711);
    const std::uint16_t port = sorvel::testing::freeLoopbackPort();
    testsupport::Child smbd({"bash", std::string(SORVEL_PEERS_DIR) + "/loopback_smbd.sh", dir.path(),
                             std::to_string(port), "ann", password},
                            testsupport::ChildOptions{std::nullopt, std::nullopt, -1, true});
    // smbd starts slowly on a loaded machine.
    const auto started = std::chrono::steady_clock::now();
    while (!sorvel::testing::loopbackAccepts(port) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(120)) {
        usleep(20000);
    }
    ASSERT_TRUE(sorvel::testing::loopbackAccepts(port)) << "smbd did not accept connections within 120 s";
    NoPrompts prompts;
    const auto points = NetworkMounter::mount("smb://ann:" + std::string(password) + "@127.0.0.1:" +
                                                  std::to_string(port) + "/work",
                                              std::nullopt, std::nullopt, &prompts);
    ASSERT_EQ(points.size(), 1u);
    const std::string share = points.front();
    const std::string served = dir / "work";

    testsupport::TempDir source;
    const std::string album = source / "Album";
    std::filesystem::create_directories(album + "/deep");
    testsupport::writeFile(album + "/a.txt", "alpha");
    testsupport::writeFile(album + "/deep/b.bin", std::string(3 * 1024 * 1024 + 5, 'b'));
    ASSERT_EQ(::symlink("a.txt", (album + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((album + "/pipe").c_str(), 0644), 0);
    testsupport::writeFile(source / "single.txt", "one");
    std::filesystem::create_directories(source / "odd");
    testsupport::writeFile(source / "odd/latin1-\xE9", "x");
    testsupport::writeFile(source / "solo.txt", "solo");

    auto context = sorvel::testing::continuingContext();
    auto binding = TransferContext::bind(context);
    sorvel::testing::LogRecorder log;

    // A batch: the SMB2 road, the root folder made through the mount, the special items refused.
    const auto batch = LocalProviderActions::copySMBBatch(
        {{FileLocation::local(album), FileLocation::local(share + "/Album")},
         {FileLocation::local(source / "single.txt"), FileLocation::local(share + "/single.txt")}},
        FileLocation::local(share));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->method, "smb2");
    EXPECT_EQ(stages(batch->issues), "writeDestination link, writeDestination pipe");
    EXPECT_EQ(sorvel::testing::readFile(served + "/Album/a.txt"), "alpha");
    EXPECT_EQ(sorvel::testing::readFile(served + "/Album/deep/b.bin"), std::string(3 * 1024 * 1024 + 5, 'b'));
    EXPECT_EQ(sorvel::testing::readFile(served + "/single.txt"), "one");
    EXPECT_EQ(sorvel::testing::readFile(share + "/Album/deep/b.bin").size(), 3u * 1024 * 1024 + 5);

    // A name SMB2 cannot carry: the batch is declined with nothing written.
    const auto declined = LocalProviderActions::copySMBBatch(
        {{FileLocation::local(source / "odd"), FileLocation::local(share + "/odd")},
         {FileLocation::local(source / "solo.txt"), FileLocation::local(share + "/solo-batch.txt")}},
        FileLocation::local(share));
    EXPECT_FALSE(declined);
    EXPECT_FALSE(std::filesystem::exists(served + "/odd"));
    EXPECT_FALSE(std::filesystem::exists(served + "/solo-batch.txt"));
    SorvelLogger::shared().flush();
    int fallbacks = 0;
    for (const auto& event : log.events()) {
        if (event.action == "local.copySMBBatch" && event.outcome && event.params &&
            event.params->contains("fallback")) {
            EXPECT_EQ(event.params->at("fallback"), "true");
            ++fallbacks;
        }
    }
    EXPECT_EQ(fallbacks, 1);

    // A single item takes the SMB2 road too; one SMB2 cannot carry goes the parallel network copy.
    CancelFlag cancel;
    const auto single = LocalCopy::copySync(source / "solo.txt", share + "/solo.txt", true, cancel, context);
    EXPECT_EQ(single.method, "smb2");
    EXPECT_EQ(sorvel::testing::readFile(served + "/solo.txt"), "solo");
    // What GVfs makes of that name is its own affair: asked, the copy skips it.
    const auto skipping = sorvel::testing::continuingContext({}, [](const TransferIssue&) { return FatalDecision::skip; });
    const auto odd = LocalCopy::copySync(source / "odd", share + "/odd", true, cancel, skipping);
    EXPECT_EQ(odd.method, "network-parallel");

    // The copy through the mount keeps the files' and folders' times on the server (the mount loses a
    // time set on a file still open), and nothing of it is seen under its name before it is whole.
    std::filesystem::create_directories(source / "timed/inner");
    testsupport::writeFile(source / "timed/inner/t.txt", "times");
    testsupport::writeFile(source / "timed/u.txt", "more");
    const timespec old[2] = {{1'400'000'000, 0}, {1'400'000'000, 0}};
    for (const char* item : {"timed/inner/t.txt", "timed/u.txt", "timed/inner", "timed"}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, (source / item).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    }
    const auto timed = NetworkParallelCopy::copyTree(source / "timed", share + "/timed", 6, cancel, context);
    EXPECT_TRUE(timed.issues.empty());
    for (const char* item : {"timed/inner/t.txt", "timed/u.txt", "timed/inner", "timed"}) {
        SCOPED_TRACE(item);
        struct stat st {};
        ASSERT_EQ(::stat((served + "/" + item).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'400'000'000);
    }
    EXPECT_EQ(sorvel::testing::readFile(served + "/timed/inner/t.txt"), "times");
    std::vector<std::string> names;
    ASSERT_EQ(LocalCopy::listNames(served, names), 0);
    for (const auto& name : names) {
        EXPECT_FALSE(platform::workingKindOf(name)) << name;
    }

    writesThroughTheDaemon(share, served, source / "daemon");
    daemonCallsEndOnCancel(share, served, source / "stuck", smbd.pid());
    daemonCopyCancelsAndReportsTimes(share, served, source / "cancelled", smbd.pid());
    callsThroughTheMountEndOnCancel(share, served, source / "through-mount", smbd.pid());
    theNextStartOffersWhatAQuitLeft(share, served, source / "quit", smbd.pid());

    platform::GioMounts::unmount(share, std::chrono::seconds(10));
}

// Runs only as the first process of theNextStartOffersWhatAQuitLeft, which says what it takes from the
// environment: the copy, the server's stop as the copy's 20th file is being closed, the Cancel, and the
// end of main a second after it. Writes what the copy names ("late <seconds unanswered> <path>") and,
// last, "ended".
TEST(SMBFastCopyGVfs, DISABLED_EndOfMainDuringTheWait)
{
    const auto given = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    const std::string source = given("SORVEL_TEST_QUIT_SOURCE");
    const std::string destination = given("SORVEL_TEST_QUIT_DESTINATION");
    const std::string report = given("SORVEL_TEST_QUIT_REPORT");
    const pid_t server = static_cast<pid_t>(std::stol(given("SORVEL_TEST_QUIT_SERVER")));
    ::alarm(150);
    const auto line = [report](const std::string& text) {
        const platform::UniqueFd out(::open(report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        const std::string whole = text + "\n";
        EXPECT_EQ(::write(out.get(), whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
    };
    std::atomic<int> files{0};
    std::atomic<bool> stopped{false};
    CopyFailureInjector stopServer([&](const std::string&) -> std::optional<int> {
        if (++files == 20) {
            ::kill(-server, SIGSTOP);
            stopped.store(true);
        }
        return std::nullopt;
    });
    const auto context = sorvel::testing::continuingContext([line](const TransferIssue& issue) {
        if (LateWrites::isOne(issue)) {
            line("late " + issue.facts.at(IssueFact::unansweredSeconds) + " " + issue.sourcePath);
        }
    });
    auto copy = spawnKept(ProcessThreads::Stage::connections, "test.copy", [=, injector = &stopServer] {
        return offloadCancellable([&](const CancelFlag& cancel) {
            try {
                NetworkParallelCopy::copyTree(source, destination, 6, cancel, context, injector);
            } catch (const std::exception&) {
                // Cancelled, as expected.
            }
            return 0;
        });
    });
    if (!waitFor([&] { return stopped.load(); }, std::chrono::seconds(60))) {
        line("ended before the server was stopped");
        std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    copy.cancel();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto stuck = ProcessThreads::endAll(std::chrono::seconds(10));
    std::string names;
    for (const auto& name : stuck) {
        names += " " + name;
    }
    line("ended" + names);
    std::fflush(nullptr);
    // Past the end of main: what it could not end may still run.
    std::_Exit(0);
}
