// Fuzz target: the file of uploads left short under their own names on a server, which the next run
// reads. Whatever it holds, reading it never crashes; what it yields is within the store's bounds, each
// item a path with a planned size; one it cannot read yields nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
            if (item.path.empty() || item.path.find('\0') != std::string::npos) {
                std::abort();
            }
            ++found;
        }
    }
    if (found > sorvel::sftp::UnfinishedUploads::maxItems) {
        std::abort();
    }
    ::unlink(path.c_str());
    return 0;
}
