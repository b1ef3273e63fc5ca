// A login against OpenSSH's ssh on the same loopback sshd, in the same run: connect, authenticate with
// an Ed25519 key file made by ssh-keygen through the connection's own procedure ("none" probe, the key's
// query, the signed request), exec `true`, take its exit status and disconnect, against
// `ssh -i key host true`. Both use the same key file, key exchange, cipher and known_hosts file. Ours and
// ssh alternate through the paired timing; both outcomes are checked (exit status 0, the login by that
// key), and the server's folder is removed afterwards. The goal is a ratio of at most 1.0.
#include <memory>
#include <string>
#include <vector>

#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::ssh;
using sorvel::bench::KnownOnly;

namespace {

const char* const kex = "curve25519-sha256";
const char* const cipher = "aes256-gcm@openssh.com";

struct Bench {
    testing::ScratchDir dir;
    testing::LoopbackSSHD sshd;
    std::shared_ptr<KnownHostsStore> knownHosts;

    Bench()
    {
        std::string line = "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + sshd.hostPublicKey("ed25519");
        testing::writeFile(dir / "known_hosts", line + "\n");
        knownHosts = std::make_shared<KnownHostsStore>(dir / "known_hosts", dir / "unused_known_hosts");
    }

    bool ours()
    {
        SSHConnectionOptions options("127.0.0.1", sshd.port(), testing::LoopbackSSHD::user(),
                                     {SSHCredential::privateKey(sshd.clientKeyPath())}, 20, 30.0, knownHosts);
        options.algorithms.kex = {kex};
        options.algorithms.ciphers = {cipher};
        options.algorithms.hostKey = {"ssh-ed25519"};
        auto client = SSHClient::connect(options, std::make_shared<KnownOnly>());
        bool ok = client->authenticationMethod() == "publickey";
        auto channel = client->openExec("true", 20);
        ok = ok && channel->exitStatus() == 0;
        channel->close();
        client->disconnect();
        return ok;
    }

    // ssh with the same key (sshArguments), key exchange, cipher and host key check.
    std::vector<std::string> theirs()
    {
        return bench::sshCommand(sshd.sshArguments(), cipher, dir / "known_hosts",
                                 {"-o", "PreferredAuthentications=publickey", "-o", std::string("KexAlgorithms=") + kex},
                                 "true");
    }
};

} // namespace

int main()
{
    using namespace sorvel::bench;
    Bench b;
    run({.title = "connect, log in with a key file and exec true over loopback",
         .ours = {.label = "ours", .work = completing([&] { return b.ours(); }, "our login")},
         .peer = {.label = "ssh", .command = b.theirs()},
         .runs = 30,
         .goal = {.time = 1.0}});
    return exitStatus();
}
