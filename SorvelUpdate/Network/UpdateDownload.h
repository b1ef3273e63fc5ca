// The download of an update archive into the staging folder: written in 64 KiB blocks from one
// buffer on the calling worker into a file of the local-write kit that has its name only once it is
// whole, its progress reported at most every 80 ms. It never takes more bytes than the manifest's
// size (itself bounded by UpdateManifest::maxArchiveBytes), and never the volume's last
// `freeSpaceReserve`, so a wrong or hostile server cannot fill the disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelUpdate/Network/UpdateHTTPS.h"

namespace sorvel::update {

class UpdateDownloadError : public std::exception, public IssueDescribing {
public:
    enum class Case { notEnoughSpace };

    // `needed`: what the rest of the download and the reserve take; `available`: what the volume has.
    static UpdateDownloadError notEnoughSpace(std::int64_t needed, std::int64_t available);

    Case kind() const { return kind_; }
    std::int64_t needed() const { return needed_; }
    std::int64_t available() const { return available_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const UpdateDownloadError& other) const
    {
        return kind_ == other.kind_ && needed_ == other.needed_ && available_ == other.available_;
    }

private:
    UpdateDownloadError(Case kind, std::int64_t needed, std::int64_t available);
    Case kind_;
    std::int64_t needed_;
    std::int64_t available_;
    std::string description_;
};

namespace UpdateDownload {

inline constexpr std::size_t blockSize = 65536;
inline constexpr std::chrono::milliseconds progressInterval{80};
// What the download leaves free on the staging folder's volume, for the extraction and everyone else.
inline constexpr std::int64_t freeSpaceReserve = std::int64_t{256} << 20;

// A fraction from 0 to 1, called on the downloading thread.
using Progress = std::function<void(double fraction)>;

// Downloads `url` into `destination` (replacing a file there once the download is whole; mode 0600).
// Throws notEnoughSpace before the request when the volume's free space less the reserve cannot hold
// `expectedBytes`, and as soon as a written block leaves less than the reserve. Any status but 200
// throws httpStatus; an announced length or a body beyond `expectedBytes` throws tooLarge as soon as it
// is known. Progress is the byte count over the larger of `expectedBytes` and the announced length,
// reported only after a block was written, and 1 at the end. On every failure (cancellation
// included) nothing is left.
void download(const std::string& url, const std::string& destination, std::int64_t expectedBytes,
              const std::string& userAgent, const UpdateSession& session, const Progress& progress);

} // namespace UpdateDownload

} // namespace sorvel::update
