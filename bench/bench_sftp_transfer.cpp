// The SFTP client against OpenSSH's sftp on the same loopback sshd, in the same run and with the same
// cipher: reading 1 GiB with 16 requests of 261,120 bytes in flight, the data discarded, against
// `sftp -R 16 -B 261120` getting the file to /dev/null; and listing a folder of 100,000 entries against
// `sftp -b` running `ls -la`. Each run is the whole of what a user waits for, in a fresh process on both
// sides (ours is sorvel-bench-ssh read and list): connect, log in, open the sftp subsystem, the work,
// disconnect. Ours and sftp alternate after one untimed round of both; both outcomes are checked (the
// bytes read, every entry listed; each side's exit status), and the data file and the folder are
// removed afterwards. Both log in with the same key file. The goal for both is at most 1.0 of sftp's
// time.
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "SorvelSFTP/Client/SFTPClient.h"
#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::ssh;
using namespace sorvel::sftp;

namespace {

constexpr std::uint64_t totalBytes = std::uint64_t(1) << 30;
constexpr std::uint32_t chunk = 261'120;
constexpr int inFlight = 16;
constexpr int entries = 100'000;
const char* const cipher = "aes256-gcm@openssh.com";

std::uint8_t patternByte(std::uint64_t offset)
{
    return static_cast<std::uint8_t>(offset * 131 + 7);
}

struct Bench {
    testing::ScratchDir dir;
    testing::LoopbackSSHD sshd;
    std::shared_ptr<KnownHostsStore> knownHosts;
    std::string dataFile;
    std::string folder;

    Bench()
    {
        std::string line = "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + sshd.hostPublicKey("ed25519");
        testing::writeFile(dir / "known_hosts", line + "\n");
        knownHosts = std::make_shared<KnownHostsStore>(dir / "known_hosts", dir / "unused_known_hosts");
        dataFile = dir / "data";
        int fd = ::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::uint8_t> block(1 << 20);
        for (std::uint64_t done = 0; done < totalBytes; done += block.size()) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = patternByte(done + i);
            }
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                throw std::runtime_error("cannot write the data file");
            }
        }
        ::close(fd);
        folder = dir / "folder";
        ::mkdir(folder.c_str(), 0755);
        for (int i = 0; i < entries; ++i) {
            int f = ::open((folder + "/entry-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
            ::close(f);
        }
    }

    // OpenSSH's sftp with the same cipher, host key check and login, running the batch file `name`.
    // Its output goes to a file, not a pipe: the ssh that sftp starts makes the descriptions it shares
    // non-blocking, and sftp's writes into a full pipe then lose lines.
    std::vector<std::string> sftp(const std::string& name, const std::string& batch,
                                  const std::vector<std::string>& options = {})
    {
        testing::writeFile(dir / name, batch);
        return bench::sftpCommand(sshd.port(), sshd.clientKeyPath(), testing::LoopbackSSHD::user(), cipher,
                                  dir / "known_hosts", dir / name, options);
    }

    // The echoed command, then one line per entry, "." and ".." included.
    std::string listingProblem() const
    {
        auto output = testing::readFile(dir / "list.out");
        auto lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
        if (lines != std::size_t(entries) + 3) {
            return "sftp listed " + std::to_string(lines) + " lines";
        }
        return {};
    }
};

} // namespace

int main()
{
    using namespace sorvel::bench;
    Bench b;
    const std::string knownHosts = b.dir / "known_hosts";
    const std::string readOut = b.dir / "read.out";
    const std::string listOut = b.dir / "ours-list.out";
    run({.title = "1 GiB read with 16 requests in flight over loopback sshd",
         .ours = {.label = "ours",
                  .command = oursCommand("read", b.sshd, knownHosts, cipher, {b.dataFile}),
                  .outputFile = readOut,
                  .check = [readOut] {
                      auto said = testing::readFile(readOut);
                      return said == std::to_string(totalBytes) + " bytes\n" ? std::string() : "read " + said;
                  }},
         .peer = {.label = pinnedLabel("sftp"),
                  .command = b.sftp("get.batch", "get " + b.dataFile + " /dev/null\n",
                                    {"-R", std::to_string(inFlight), "-B", std::to_string(chunk)}),
                  .outputFile = b.dir / "get.out"},
         .runs = 5,
         .goal = {.time = 1.0}});
    run({.title = "listing 100,000 entries over loopback sshd",
         .ours = {.label = "ours",
                  .command = oursCommand("list", b.sshd, knownHosts, cipher, {b.folder}),
                  .outputFile = listOut,
                  .check = linesAre(listOut, entries)},
         .peer = {.label = pinnedLabel("sftp"),
                  .command = b.sftp("list.batch", "ls -la " + b.folder + "\n"),
                  .outputFile = b.dir / "list.out",
                  .check = [&] { return b.listingProblem(); }},
         .runs = 10,
         .goal = {.time = 1.0}});
    return exitStatus();
}
