// The SSH connection against OpenSSH's ssh on the same loopback sshd, in the same run and with the same
// cipher: 1 GiB from a file into `cat >/dev/null` over an exec channel, and connect + exec `true` + exit
// status + disconnect against `ssh host true`. Ours and ssh alternate through the paired timing; both
// outcomes are checked (exit status 0, every byte written), both trust the host key through the same
// known_hosts file, and the data file and the server's folder are removed afterwards. The goal is a
// ratio of at most 1.0.
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/TestPublicKeyLogin.h"

using namespace sorvel;
using namespace sorvel::ssh;
using sorvel::bench::KnownOnly;

namespace {

constexpr std::size_t totalBytes = std::size_t(1) << 30;
const char* const cipher = "aes256-gcm@openssh.com";

struct Bench {
    testing::ScratchDir dir;
    testing::LoopbackSSHD sshd;
    std::shared_ptr<testing::Ed25519TestKey> key = std::make_shared<testing::Ed25519TestKey>();
    std::shared_ptr<KnownHostsStore> knownHosts;
    std::string dataFile;

    Bench()
    {
        sshd.authorizeKey(key->openSSHLine());
        std::string line = "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + sshd.hostPublicKey("ed25519");
        testing::writeFile(dir / "known_hosts", line + "\n");
        knownHosts = std::make_shared<KnownHostsStore>(dir / "known_hosts", dir / "unused_known_hosts");
        dataFile = dir / "data";
        int fd = ::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 131 + 7);
        }
        for (std::size_t done = 0; done < totalBytes; done += block.size()) {
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                throw std::runtime_error("cannot write the data file");
            }
        }
        ::close(fd);
    }

    std::shared_ptr<SSHClient> connect()
    {
        SSHConnectionOptions options("127.0.0.1", sshd.port(), testing::LoopbackSSHD::user(), {}, 20, 30.0,
                                     knownHosts);
        options.algorithms.ciphers = {cipher};
        options.algorithms.hostKey = {"ssh-ed25519"};
        return SSHClient::connect(options, std::make_shared<KnownOnly>(), nullptr,
                                  std::make_shared<testing::TestPublicKeyLogin>(key));
    }

    // Ours: returns whether every byte went and the command exited with 0.
    bool oursUpload()
    {
        auto client = connect();
        auto channel = client->openExec("cat >/dev/null", 20);
        int fd = ::open(dataFile.c_str(), O_RDONLY);
        Bytes buffer(1 << 20);
        std::size_t sent = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            channel->write(ByteView(buffer.data(), static_cast<std::size_t>(n)));
            sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
        channel->sendEOF();
        bool ok = channel->exitStatus() == 0 && sent == totalBytes;
        channel->close();
        client->disconnect();
        return ok;
    }

    bool oursTrue()
    {
        auto client = connect();
        auto channel = client->openExec("true", 20);
        bool ok = channel->exitStatus() == 0;
        channel->close();
        client->disconnect();
        return ok;
    }

    // ssh with the same cipher, host key check and login key.
    std::vector<std::string> ssh(const std::string& command)
    {
        return bench::sshCommand(sshd.sshArguments(), cipher, dir / "known_hosts", {}, command);
    }
};

} // namespace

int main()
{
    using namespace sorvel::bench;
    Bench b;
    run({.title = "1 GiB into cat >/dev/null over an exec channel",
         .ours = {.label = "ours", .work = completing([&] { return b.oursUpload(); }, "our upload")},
         .peer = {.label = "ssh", .command = b.ssh("cat >/dev/null"), .inputFile = b.dataFile},
         .runs = 5,
         .goal = {.time = 1.0}});
    run({.title = "connect, exec true and disconnect over loopback",
         .ours = {.label = "ours", .work = completing([&] { return b.oursTrue(); }, "our exec")},
         .peer = {.label = "ssh", .command = b.ssh("true")},
         .runs = 30,
         .goal = {.time = 1.0}});
    return exitStatus();
}
