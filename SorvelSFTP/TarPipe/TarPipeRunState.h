// What one tar pipe run learns on its way that its later steps must honour.
#pragma once

#include <exception>
#include <string>

#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Upload/LocalScanner.h"
#include "SorvelSFTP/Upload/RemoteSwap.h"

namespace sorvel::sftp {

// What one run learns on its way that later steps must honour.
struct TarPipeRunState {
    // An old item moved aside for a replacement that could not be put back: it waits beside its place,
    // and the temporary folder with the new item is kept too.
    using Stranded = RemoteSwap::Stranded;
    // Files whose size differed from the scan while they were streamed, and their size then.
    struct Changed {
        LocalEntry entry;
        std::int64_t now = 0;
    };
    Collector<Changed> changed;
    Collector<Stranded> stranded;
};

} // namespace sorvel::sftp
