// Fuzz target: the search for the tar pipe's marker line in what the server's shell printed first
// (login banners, a forced command's text, a partial marker). An accepted marker is a whole line:
// at the start of the output or right after a line feed, and what follows it lies inside the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "SorvelSFTP/TarPipe/TarPipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::sftp;
    const sorvel::Bytes output(data, data + size);
    const auto after = TarPipe::afterMarkerLine(output);
    if (!after) {
        return 0;
    }
    const auto length = TarPipe::marker.size() + 1;
    if (*after < length || *after > size || output[*after - 1] != '\n') {
        std::abort();
    }
    const auto start = *after - length;
    if (start > 0 && output[start - 1] != '\n') {
        std::abort();
    }
    return 0;
}
