// Downloads and verifies a 100 MB update archive from the local HTTPS server against `curl -o` then
// `sha256sum` of the same file from the same server, in one run: ours is a fresh process too (this
// executable run as `--download`), through the updater's own download and digest. Each run's file is
// compared with the archive and removed before the next.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "SorvelUpdate/Network/UpdateDownload.h"
#include "SorvelUpdate/Verify/UpdateVerifier.h"
#include "bench/Support/PairedTiming.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

constexpr long long archiveBytes = 100LL * 1000 * 1000;

// The child: what the update manager does between "downloading" and "verifying".
int downloadAndVerify(char** argv)
{
    const std::string url = argv[2];
    const std::string destination = argv[3];
    const auto size = std::stoll(argv[4]);
    const std::string digest = argv[5];
    const std::string authorities = argv[6];
    try {
        update::UpdateSession session = update::UpdateSession::forDownloads();
        session.certificateAuthorities = authorities;
        update::UpdateDownload::download(url, destination, size, "Sorvel/bench", session, {});
        const auto verifier =
            update::UpdateVerifier::fromPublicKeyBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
        verifier->verifyArchive(destination, digest);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%s  %s\n", digest.c_str(), destination.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::string(argv[1]) == "--download") {
        return downloadAndVerify(argv);
    }
    const std::string title = "download and verify of a 100 MB update archive";
    if (!wanted(title)) {
        return exitStatus();
    }
    Scratch scratch("update-download");
    keepUserFoldersIn(scratch);
    sorvel::testing::LocalUpdateServer server;
    const auto archive = server.folder() + "/Sorvel-2.5.0.zip";
    writeDataFile(archive, archiveBytes);
    const auto digest = update::UpdateVerifier::sha256Hex(archive);
    const auto url = server.url("/noetag/Sorvel-2.5.0.zip");
    const auto destination = scratch / "Sorvel-2.5.0.zip";
    const auto arrived = [=] {
        const auto got = update::UpdateVerifier::sha256Hex(destination);
        return got == digest ? std::string() : "the downloaded file differs from the archive";
    };
    const auto remove = [=] { ::unlink(destination.c_str()); };

    Pairing pairing;
    pairing.title = title;
    pairing.goal.time = 1.2;
    pairing.ours = {.label = "ours",
                    .command = {selfPath(), "--download", url, destination, std::to_string(archiveBytes),
                                digest, server.certificate()},
                    .outputFile = scratch / "ours.out",
                    .check = arrived,
                    .after = remove};
    pairing.peer = {.label = "curl -o && sha256sum",
                    .command = {"/bin/sh", "-c",
                                "curl -sS --fail --cacert \"$0\" -o \"$1\" \"$2\" && sha256sum \"$1\"",
                                server.certificate(), destination, url},
                    .outputFile = scratch / "peer.out",
                    .check = arrived,
                    .after = remove};
    run(pairing);
    return exitStatus();
}
