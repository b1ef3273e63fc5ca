// The download of an update archive into the staging folder: written in 64 KiB blocks from one
// buffer on the calling worker, its progress reported at most every 80 ms, and never more bytes than
// the signed manifest announces, so a wrong or hostile server cannot fill the disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "SorvelUpdate/Network/UpdateHTTPS.h"

namespace sorvel::update::UpdateDownload {

inline constexpr std::size_t blockSize = 65536;
inline constexpr std::chrono::milliseconds progressInterval{80};

// A fraction from 0 to 1, called on the downloading thread.
using Progress = std::function<void(double fraction)>;

// Downloads `url` into `destination` (created, or emptied when it exists, mode 0600). Any status but
// 200 throws httpStatus; an announced length or a body beyond `expectedBytes` throws tooLarge as soon
// as it is known. Progress is the byte count over the larger of `expectedBytes` and the announced
// length, reported only after a block was written, and 1 at the end. On every failure (cancellation
// included) the file is removed.
void download(const std::string& url, const std::string& destination, std::int64_t expectedBytes,
              const std::string& userAgent, const UpdateSession& session, const Progress& progress);

} // namespace sorvel::update::UpdateDownload
