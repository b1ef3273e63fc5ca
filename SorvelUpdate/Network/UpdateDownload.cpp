#include "SorvelUpdate/Network/UpdateDownload.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelCore/Util/SorvelErrors.h"

namespace sorvel::update::UpdateDownload {

namespace {

class OutputFile {
public:
    explicit OutputFile(std::string path) : path_(std::move(path)) {}
    ~OutputFile()
    {
        close();
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void open()
    {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            throw core::SorvelErrors::posix(errno, path_);
        }
    }
    bool isOpen() const { return fd_ >= 0; }

    void write(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            const auto n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw core::SorvelErrors::posix(errno, path_);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void keep() { kept_ = true; }

private:
    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

void download(const std::string& url, const std::string& destination, std::int64_t expectedBytes,
              const std::string& userAgent, const UpdateSession& session, const Progress& progress)
{
    OutputFile file(destination);
    std::vector<std::uint8_t> buffer;
    buffer.reserve(blockSize);
    std::int64_t received = 0;
    std::int64_t total = expectedBytes;
    std::optional<UptimeClock::time_point> lastReport;

    const auto report = [&](double fraction) {
        if (progress) {
            progress(std::min(fraction, 1.0));
        }
    };
    const auto flush = [&] {
        file.write(buffer.data(), buffer.size());
        buffer.clear();
    };

    UpdateHTTPS::get(
        url, {}, userAgent, session,
        [&](const HTTPSResponse& head) {
            if (head.status != 200) {
                throw UpdateNetworkError::httpStatus(head.status);
            }
            if (head.contentLength && *head.contentLength > expectedBytes) {
                throw UpdateNetworkError::tooLarge();
            }
            total = std::max(expectedBytes, head.contentLength.value_or(-1));
            file.open();
        },
        [&](const char* data, std::size_t size) {
            if (static_cast<std::int64_t>(size) > expectedBytes - received) {
                throw UpdateNetworkError::tooLarge();
            }
            received += static_cast<std::int64_t>(size);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            buffer.insert(buffer.end(), bytes, bytes + size);
            if (buffer.size() < blockSize) {
                return;
            }
            flush();
            const auto now = UptimeClock::now();
            if (total > 0 && (!lastReport || now - *lastReport >= progressInterval)) {
                report(static_cast<double>(received) / static_cast<double>(total));
                lastReport = now;
            }
        });

    if (!file.isOpen()) {
        file.open();
    }
    if (!buffer.empty()) {
        flush();
    }
    report(1.0);
    file.keep();
}

} // namespace sorvel::update::UpdateDownload
