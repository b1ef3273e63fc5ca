// The SSH connection against OpenSSH's ssh on the same loopback sshd, in the same run and with the same
// cipher: 1 GiB from a file into `cat >/dev/null` over an exec channel, and connect + exec `true` + exit
// status + disconnect against `ssh host true`. Each iteration runs ours and then ssh, after one untimed
// round of both; both outcomes are checked (exit status 0, every byte written), both trust the host key
// through the same known_hosts file, and the data file and the server's folder are removed afterwards.
// The counters give both times and `ratio` = ours / ssh (the goal is at most 1.0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/TestPublicKeyLogin.h"

using namespace sorvel;
using namespace sorvel::ssh;
using sorvel::bench::KnownOnly;
using sorvel::bench::paired;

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

    // ssh with the same cipher, host key check and login key; the exit status.
    int ssh(const std::string& command, const std::string& input = "/dev/null")
    {
        auto argv = sshd.sshArguments();
        for (const char* option : {"-c", cipher, "-o", "StrictHostKeyChecking=yes", "-o",
                                   "HostKeyAlgorithms=ssh-ed25519"}) {
            argv.emplace_back(option);
        }
        argv.push_back("-o");
        argv.push_back("UserKnownHostsFile=" + (dir / "known_hosts"));
        argv.push_back("127.0.0.1");
        argv.push_back(command);
        return testing::runTool(argv, {}, {}, input).status;
    }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void BM_UploadToCat(benchmark::State& state)
{
    auto& b = bench();
    paired(
        state, [&] { return b.oursUpload(); }, [&] { return b.ssh("cat >/dev/null", b.dataFile) == 0; },
        static_cast<double>(totalBytes));
}

void BM_ConnectAndTrue(benchmark::State& state)
{
    auto& b = bench();
    paired(
        state, [&] { return b.oursTrue(); }, [&] { return b.ssh("true") == 0; }, 0);
}

} // namespace

BENCHMARK(BM_UploadToCat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ConnectAndTrue)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

BENCHMARK_MAIN();
