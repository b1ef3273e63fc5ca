// Fuzz target: the file of uploads left short under their own names on a server, which the next run
// reads, and the same bytes as the samples of a cut among an issue's facts. Whatever they hold, reading
// never crashes; what the file yields is within the store's bounds, each item a path with a planned
// size and each cut within the samples it may keep; one it cannot read yields nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelSFTP/Transfer/UnfinishedUploads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = "/tmp/unfinished-uploads-fuzz-" + std::to_string(::getpid());
    static const std::string path = folder + "/server.json";
    ::mkdir(folder.c_str(), 0700);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    sorvel::sftp::UnfinishedUploads store(path);
    std::size_t found = 0;
    for (const char* where : {"/", "/srv", "/home/ann"}) {
        for (const auto& item : store.in(where)) {
            if (item.path.empty() || item.path.find('\0') != std::string::npos ||
                (item.cut && item.cut->samples.size() > sorvel::sftp::UnfinishedUploads::maxSamples)) {
                std::abort();
            }
            ++found;
        }
    }
    if (found > sorvel::sftp::UnfinishedUploads::maxItems) {
        std::abort();
    }
    ::unlink(path.c_str());
    // A file it could not read was kept aside beside it: gone too, so that runs do not pile them up.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove(entry.path(), ignored);
    }
    sorvel::TransferIssue issue;
    issue.facts = {{"bytesDoneInFile", "1"},
                   {"fileSize", "2"},
                   {"localSource", "/a"},
                   {"sentSamples", std::string(reinterpret_cast<const char*>(data), size)}};
    if (auto cut = sorvel::sftp::UnfinishedUploads::cutOf(issue);
        cut && cut->samples.size() > sorvel::sftp::UnfinishedUploads::maxSamples) {
        std::abort();
    }
    return 0;
}
