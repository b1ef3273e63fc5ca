// Mounting SMB shares through GVfs against a real smbd on a loopback port (tests/peers/loopback_smbd.sh)
// in a session bus of the test's own (the binary runs itself again under tests/peers/session_bus.sh, where
// the bus starts gvfsd and its FUSE folder): the share a server address without one offers, guest and user
// logins with the test answering the program's dialog, a refused password, a closed port, a share
// mounted twice, the GVfs share listed and ejected, and the password kept out of every log line, error
// text and keyring.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelCore/Network/NetworkMounter.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "SorvelPlatform/Gio/GioMounts.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/SorvelCore/TestSupport/GVfsSession.h"
#include "tests/SorvelCore/TestSupport/LoopbackPort.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testsupport;

namespace {

constexpr const char* password = "s3cret";


// The test's answers to the program's dialogs; a guest login when none is queued.
class ScriptedPrompts : public MountInteraction {
public:
    void askLogin(const LoginRequest& request, std::function<void(std::optional<Login>)> answer) override
    {
        std::optional<Login> login = Login{"", "", "", true};
        {
            std::lock_guard guard(lock);
            asked.push_back(request);
            if (!logins.empty()) {
                login = logins.front();
                logins.pop_front();
            }
        }
        if (!later) {
            answer(login);
            return;
        }
        // As a dialog answers: from another thread, after the request's handler has returned.
        std::thread([answer, login] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            answer(login);
        }).detach();
    }
    void chooseShare(const std::string&, const std::vector<std::string>& offered,
                     std::function<void(std::optional<std::string>)> answer) override
    {
        {
            std::lock_guard guard(lock);
            shares = offered;
        }
        answer(std::string("public"));
    }
    std::size_t askedCount()
    {
        std::lock_guard guard(lock);
        return asked.size();
    }

    std::mutex lock;
    bool later = false;
    std::deque<std::optional<Login>> logins;
    std::vector<LoginRequest> asked;
    std::vector<std::string> shares;
};

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

template <typename F> std::exception_ptr failure(F&& body)
{
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::string everyFileUnder(const std::string& folder)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return all;
}

} // namespace

TEST(NetworkMountGVfs, MountsThroughGVfsInASessionOfItsOwn)
{
    runInGVfsSession("NetworkMountGVfs.DISABLED_InsideSession");
}

// Runs only inside the session the test above makes.
TEST(NetworkMountGVfs, DISABLED_InsideSession)
{
    TempDir dir;
    // smbd serves the shares as the guest account and as the user, who must reach the folders.
    ::chmod(dir.path().c_str(), 0711);
    const std::uint16_t port = sorvel::testing::freeLoopbackPort();
    // Its own process group: ending it ends smbd's helper processes too.
    Child smbd({"bash", std::string(SORVEL_PEERS_DIR) + "/loopback_smbd.sh", dir.path(), std::to_string(port), "ann",
                password},
               ChildOptions{std::nullopt, std::nullopt, -1, true});
    for (int i = 0; i < 500 && !sorvel::testing::loopbackAccepts(port); ++i) {
        usleep(20000);
    }
    ASSERT_TRUE(sorvel::testing::loopbackAccepts(port)) << "smbd did not start";
    const std::string server = "smb://127.0.0.1:" + std::to_string(port);
    ScriptedPrompts prompts;

    // An address without a share offers the server's shares; a guest login mounts the public one.
    auto points = NetworkMounter::mount(server, std::nullopt, std::nullopt, &prompts);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(std::find(prompts.shares.begin(), prompts.shares.end(), "work") != prompts.shares.end());
    const std::string publicPath = points.front();
    EXPECT_NE(publicPath.find("/gvfs/smb-share:"), std::string::npos) << publicPath;
    writeFile(publicPath + "/hello.txt", "hi");
    EXPECT_TRUE(std::filesystem::exists(dir / "public/hello.txt"));
    auto info = SMBMountInfo::detect(publicPath);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->host, "127.0.0.1");
    EXPECT_EQ(info->share, "public");
    EXPECT_EQ(info->port, port);

    // The same share again opens the first mount.
    auto again = failure([&] { NetworkMounter::mount(server + "/public", std::nullopt, std::nullopt, &prompts); });
    ASSERT_TRUE(again);
    try {
        std::rethrow_exception(again);
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::alreadyExists);
        EXPECT_EQ(error.payload(), publicPath);
    }

    // A login in the address answers the daemon itself; no dialog is shown, and the fast copy gets it.
    const auto before = prompts.askedCount();
    auto privatePoints = NetworkMounter::mount("smb://ann:" + std::string(password) + "@127.0.0.1:" +
                                                   std::to_string(port) + "/private",
                                               std::nullopt, std::nullopt, &prompts);
    ASSERT_EQ(privatePoints.size(), 1u);
    EXPECT_EQ(prompts.askedCount(), before);
    auto privateMount = SMBMountInfo::detect(privatePoints.front());
    ASSERT_TRUE(privateMount);
    auto cached = SMBCredentialCache::shared().lookup(*privateMount);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->password, password);

    // The dialog closed without a login: a cancellation, not a failure.
    prompts.logins = {std::nullopt};
    auto closedDialog = failure([&] { NetworkMounter::mount(server + "/work", std::nullopt, std::nullopt, &prompts); });
    ASSERT_TRUE(closedDialog);
    try {
        std::rethrow_exception(closedDialog);
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::cancelled);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }

    // A refused password: the daemon asks again after the dialog's answer.
    prompts.logins = {MountInteraction::Login{"ann", "", "wrong", false}};
    auto refused = failure([&] { NetworkMounter::mount(server + "/work", std::nullopt, std::nullopt, &prompts); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(describe(refused), "Authentication failed. Check the user name and password.");
    // The dialog's login counts like the caller's, answered as a dialog does, later.
    prompts.later = true;
    prompts.logins = {MountInteraction::Login{"ann", "", password, false}};
    auto workPoints = NetworkMounter::mount(server + "/work", std::nullopt, std::nullopt, &prompts);
    ASSERT_EQ(workPoints.size(), 1u);
    prompts.later = false;

    // A closed port.
    auto closed = failure([&] {
        NetworkMounter::mount("smb://127.0.0.1:" + std::to_string(sorvel::testing::freeLoopbackPort()) + "/public", std::nullopt, std::nullopt,
                              &prompts);
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(describe(closed), "The server “127.0.0.1” cannot be reached.");

    // The monitor lists the shares as SMB network volumes and ejects one by GIO's unmount.
    VolumeMonitor monitor;
    const auto volumes = monitor.volumes();
    const VolumeInfo* work = nullptr;
    for (const auto& volume : volumes) {
        if (volume.mountPath == workPoints.front()) {
            work = &volume;
        }
        if (volume.remountURL) {
            EXPECT_EQ(volume.remountURL->find(password), std::string::npos);
        }
    }
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->isSMB());
    EXPECT_TRUE(work->canEject());
    EXPECT_EQ(work->fileSystem, "smb-share");
    monitor.eject(*work);
    auto listed = [&] {
        const auto now = monitor.volumes();
        return std::any_of(now.begin(), now.end(), [&](const VolumeInfo& v) { return v.mountPath == workPoints.front(); });
    };
    for (int i = 0; i < 500 && listed(); ++i) {
        usleep(20000); // the monitor's list follows GVfs's signal
    }
    EXPECT_FALSE(listed());

    // The password is in no log line and no keyring item.
    SorvelLogger::shared().flush();
    const std::string logs = everyFileUnder(AppPaths::logFolder());
    EXPECT_NE(logs.find("network.mount"), std::string::npos);
    EXPECT_EQ(logs.find(password), std::string::npos);
    for (const auto& error : {again, refused, closed}) {
        EXPECT_EQ(describe(error).find(password), std::string::npos);
    }
    const auto secrets = run({"secret-tool", "search", "--all", "server", "127.0.0.1"});
    EXPECT_EQ(secrets.text.find(password), std::string::npos);
    EXPECT_EQ(secrets.text.find("127.0.0.1"), std::string::npos) << secrets.text;

    for (const auto& point : {publicPath, privatePoints.front()}) {
        platform::GioMounts::unmount(point, std::chrono::seconds(10));
    }
}
