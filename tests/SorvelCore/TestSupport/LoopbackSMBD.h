// Samba's smbd on 127.0.0.1 at a fixed port, for a test that has moved into a network namespace of its
// own (enterPrivateNetwork): a guest share "public", a share "work" for the test's user and a share
// "sealed" that demands encryption, with its state in a scratch folder.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelCore/Network/SMBMountInfo.h"
#include "tests/SorvelCore/TestSupport/LoopbackPort.h"
#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

inline constexpr std::uint16_t smbPort = 44'445;
// An account every Debian system has; its Samba password lives in the test's own password database.
inline constexpr const char* user = "daemon";
inline constexpr const char* password = "sorvel-smb2-test";

// Moves this process into a network namespace of its own with only the loopback interface, up.
inline void enterPrivateNetwork()
{
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << "unshare(CLONE_NEWNET): " << std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(::ioctl(fd, SIOCGIFFLAGS, &request), 0);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &request), 0);
    ::close(fd);
}

class LoopbackSMBD {
public:
    // `prepare` runs on the state folder after the share folders are made and before smbd starts.
    LoopbackSMBD(const std::string& maxProtocol, const std::string& signing, const std::string& extra = {},
                 const std::function<void(const std::string&)>& prepare = {})
    {
        const std::string d = dir_.path();
        ::chmod(d.c_str(), 0755); // the share folders are reached as the logged-in account
        for (const char* sub : {"lock", "state", "cache", "private", "pid", "public", "work"}) {
            ::mkdir((d + "/" + sub).c_str(), 0755);
        }
        ::chmod((d + "/public").c_str(), 0777);
        ::chmod((d + "/work").c_str(), 0777);
        conf_ = d + "/smb.conf";
        sorvel::testing::writeFile(conf_, "[global]\n"
                                          "server role = standalone server\n"
                                          "interfaces = 127.0.0.1\n"
                                          "bind interfaces only = yes\n"
                                          "smb ports = " + std::to_string(smbPort) + "\n"
                                          "disable netbios = yes\n"
                                          "server min protocol = SMB2_02\n"
                                          "server max protocol = " + maxProtocol + "\n"
                                          "server signing = " + signing + "\n" + extra +
                                          "lock directory = " + d + "/lock\n"
                                          "state directory = " + d + "/state\n"
                                          "cache directory = " + d + "/cache\n"
                                          "private dir = " + d + "/private\n"
                                          "pid directory = " + d + "/pid\n"
                                          "ncalrpc dir = " + d + "/lock/ncalrpc\n"
                                          "passdb backend = tdbsam:" + d + "/private/passdb.tdb\n"
                                          "map to guest = Bad User\n"
                                          "guest account = nobody\n"
                                          "load printers = no\n"
                                          "printing = bsd\n"
                                          "printcap name = /dev/null\n"
                                          "disable spoolss = yes\n"
                                          "[public]\npath = " + d + "/public\nguest ok = yes\nread only = no\n"
                                          "[work]\npath = " + d + "/work\nvalid users = " + user + "\nread only = no\n"
                                          "[sealed]\npath = " + d + "/work\nvalid users = " + user +
                                          "\nserver smb encrypt = required\n");
        if (prepare) {
            prepare(d);
        }
        const std::string twice = std::string(password) + "\n" + password + "\n";
        const auto added = runTool({"smbpasswd", "-c", conf_, "-s", "-a", user}, {}, twice);
        EXPECT_EQ(added.status, 0) << added.output;
        // smbd ends its whole process group when it stops: it gets a session and group of its own.
        smbd_ = std::make_unique<sorvel::testing::PeerProcess>(
            std::vector<std::string>{"setsid", "smbd", "-F", "--no-process-group", "--debug-stdout", "-s", conf_},
            d + "/smbd.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sorvel::testing::loopbackAccepts(smbPort)) {
            if (std::chrono::steady_clock::now() > deadline || !smbd_->running()) {
                ADD_FAILURE() << "smbd did not start: " << readFile(d + "/smbd.log");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::string& conf() const { return conf_; }
    // The folder of the share "work".
    std::string work() const { return dir_.path() + "/work"; }
    // Ends smbd and every process of its session at once, connections included.
    void kill()
    {
        if (smbd_ && smbd_->running()) {
            ::kill(-smbd_->pid(), SIGKILL);
        }
    }
    const std::string& dir() const { return dir_.path(); }

    // Whether smbclient, limited to `maxProtocol`, lists the share with the login.
    bool smbclientConnects(const std::string& share, bool guest, const std::string& maxProtocol) const
    {
        std::vector<std::string> argv = {"smbclient", "//127.0.0.1/" + share, "-p", std::to_string(smbPort),
                                         "-s", conf_, "-m", maxProtocol, "-c", "ls"};
        if (guest) {
            argv.push_back("-N");
        } else {
            argv.insert(argv.end(), {"-U", std::string(user) + "%" + password});
        }
        const auto result = runTool(argv);
        if (result.status != 0) {
            std::cerr << "smbclient: " << result.output << "\n";
        }
        return result.status == 0;
    }

private:
    sorvel::testing::ScratchDir dir_;
    std::string conf_;
    std::unique_ptr<sorvel::testing::PeerProcess> smbd_;
};

inline core::SMBMountInfo mountOf(const std::string& share, bool guest)
{
    core::SMBMountInfo mount;
    mount.mountPoint = "/mnt/" + share;
    mount.host = "127.0.0.1";
    mount.port = smbPort;
    mount.share = share;
    if (!guest) {
        mount.username = user;
    }
    return mount;
}

inline const core::SMBCredential credential{"", user, password};

inline std::optional<core::SMBCredential> credentialFor(bool guest)
{
    return guest ? std::nullopt : std::optional<core::SMBCredential>(credential);
}

} // namespace sorvel::testing
