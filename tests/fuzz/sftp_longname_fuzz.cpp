// Fuzz target: the owner and group read from a server's `ls -l` style longname, with and without the
// numeric ids beside it. Any text yields an answer; nothing throws or over-reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SorvelSFTP/Provider/SFTPFileProvider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::sftp;
    const std::string longname(reinterpret_cast<const char*>(data), size);
    SFTPAttributes withIDs;
    withIDs.uid = 1000;
    withIDs.gid = 100;
    static_cast<void>(SFTPFileProvider::ownerGroup(longname, {}));
    static_cast<void>(SFTPFileProvider::ownerGroup(longname, withIDs));
    return 0;
}
