// Uploads to a loopback sshd through the SFTP transfer service (tar mode "never", so by parallel SFTP)
// against OpenSSH's sftp on the same server, with the same cipher and key, in one run: a 1 GiB file
// against `put -p`, and 10,000 small files in 100 folders against `put -r -p` (both keep modes and
// times, as ours always does), for each AES-GCM cipher. Both sides are fresh processes, and what is
// timed is what a user waits for: connect, log in, open the sftp subsystem, upload, disconnect. Ours and
// sftp alternate after a warm-up of each; both copies are compared with the source (names, kinds, sizes,
// modes, times and bytes) after every run and removed before the next. The 10,000 files are also
// uploaded over an older copy of themselves: ours replaces the folder (the new tree beside the old,
// swapped in, the old removed), sftp writes over each file.
#include <string>

#include "bench/SFTPBenchSupport.h"

using namespace sorvel;
using namespace sorvel::bench;

int main()
{
    return runTransferBench(
        {"upload", "uploaded to", "put -p", "put -r -p", "SFTPTransferService.upload (parallel SFTP)", 0.9, 0.4, true});
}
