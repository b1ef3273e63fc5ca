// A login against OpenSSH's ssh on the same loopback sshd, in the same run: connect, authenticate with
// an Ed25519 key file made by ssh-keygen through the connection's own procedure ("none" probe, the key's
// query, the signed request), exec `true`, take its exit status and disconnect, against
// `ssh -i key host true`, each a fresh process. Both use the same key file, key exchange, cipher and
// known_hosts file. Ours and ssh alternate through the paired timing; both outcomes are checked (exit
// status 0; ours also that the key logged in, where ssh is given no other way), and the server's folder
// is removed afterwards. The goal is a ratio of at most 1.0.
#include <memory>
#include <string>
#include <vector>

#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;

namespace {

const char* const cipher = "aes256-gcm@openssh.com";

struct Bench {
    testing::ScratchDir dir;
    testing::LoopbackSSHD sshd;

    Bench()
    {
        std::string line = "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + sshd.hostPublicKey("ed25519");
        testing::writeFile(dir / "known_hosts", line + "\n");
    }

    // Ours as a fresh process, as ssh is one: sorvel-bench-ssh login, which fails unless the key logged
    // in and `true` exited with 0.
    std::vector<std::string> ours() { return bench::oursCommand("login", sshd, dir / "known_hosts", cipher, {"true"}); }

    // ssh with the same key (sshArguments), key exchange, cipher and host key check.
    std::vector<std::string> theirs()
    {
        return bench::sshCommand(sshd.sshArguments(), cipher, dir / "known_hosts",
                                 {"-o", "PreferredAuthentications=publickey"}, "true");
    }
};

} // namespace

int main()
{
    using namespace sorvel::bench;
    Bench b;
    run({.title = "connect, log in with a key file and exec true over loopback",
         .ours = {.label = "ours", .command = b.ours()},
         .peer = {.label = pinnedLabel("ssh"), .command = b.theirs()},
         .runs = 30,
         .goal = {.time = 1.0}});
    return exitStatus();
}
