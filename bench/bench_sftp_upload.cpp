// Uploads to a loopback sshd through the SFTP transfer service (tar mode "never", so by parallel SFTP)
// against OpenSSH's sftp on the same server, with the same cipher and key, in one run: a 1 GiB file
// against `put -p`, and 10,000 small files in 100 folders against `put -r -p` (both keep modes and
// times, as ours always does). What is timed is what a user waits for: connect, log in, open the sftp
// subsystem, upload, disconnect. Ours and sftp alternate after a warm-up of each; both copies are
// compared with the source (names, kinds, sizes, modes, times and bytes) after every run and removed
// before the next. The 10,000 files are also uploaded over an older copy of themselves: ours replaces the
// folder (the new tree beside the old, swapped in, the old removed), sftp writes over each file.
#include <string>

#include "bench/SFTPBenchSupport.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

void oursUpload(const SFTPBenchServer& server, const std::string& source, const std::string& into)
{
    TransferSettings settings;
    settings.tarMode = TarPipeMode::never;
    auto report = server.withService(settings, [&](sftp::SFTPTransferService& service) {
        return service.upload({TransferItem(source, std::nullopt, ConflictResolution::replace)}, into, {});
    });
    if (report.createdTopLevelPaths.size() != 1 || report.strategy != TransferStrategyKind::parallel) {
        throw std::runtime_error("the upload did not create its item by parallel SFTP");
    }
}

} // namespace

int main()
{
    return runTransferBench(
        {"upload", "uploaded to", "put -p", "put -r -p", "SFTPTransferService.upload", 0.9, 0.5, oursUpload, true});
}
