// Downloads from a loopback sshd through the SFTP transfer service against OpenSSH's sftp on the same
// server, with the same cipher and key, in one run, for each AES-GCM cipher: a 1 GiB file against `sftp`
// `get -p`, and 10,000 small files in 100 folders against `get -r -p` (both keep modes and times, as ours
// always does). Both sides are fresh processes, and what is timed is what a user waits for: connect, log
// in, open the sftp subsystem, download, disconnect. Ours and sftp alternate after a warm-up of each;
// both copies are compared with the source (names, kinds, sizes, modes, times and bytes) after every run
// and removed before the next.
#include <string>

#include "bench/SFTPBenchSupport.h"

using namespace sorvel;
using namespace sorvel::bench;

int main()
{
    return runTransferBench({"download", "downloaded from", "get -p", "get -r -p", "SFTPTransferService.download",
                             0.8, 1.0});
}
