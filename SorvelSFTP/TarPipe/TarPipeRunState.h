// What one tar pipe run learns on its way that its later steps must honour.
#pragma once

#include <exception>
#include <string>

#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Upload/LocalScanner.h"

namespace sorvel::sftp {

// What one run learns on its way that later steps must honour.
struct TarPipeRunState {
    // An old item moved aside for a replacement that could not be put back: it lies in the temporary
    // folder, which is therefore kept.
    struct Stranded {
        std::string parkedPath;
        std::string remotePath;
        std::exception_ptr error;
    };
    // Files whose size differed from the scan while they were streamed, and their size then.
    struct Changed {
        LocalEntry entry;
        std::int64_t now = 0;
    };
    Collector<Changed> changed;
    Collector<Stranded> stranded;
};

} // namespace sorvel::sftp
