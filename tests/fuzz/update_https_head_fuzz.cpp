// Fuzz target: the heads of an update server's response as libcurl hands them over, one line at a
// time with its line break. Every input is read without a crash; a kept tag is short, non-empty and
// free of control characters, an announced length is never negative, and nothing read after the final
// head changes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "SorvelUpdate/Network/UpdateHTTPS.h"

namespace {

void checkHead(const sorvel::update::HTTPSResponse& head)
{
    if (head.etag) {
        if (head.etag->empty() || head.etag->size() > sorvel::update::HTTPSHeadReader::maxETagBytes) {
            std::abort();
        }
        for (char c : *head.etag) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                std::abort();
            }
        }
    }
    if (head.contentLength && *head.contentLength < 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HTTPSHeadReader reader;
    // The first byte picks which head is the final one, as the response code would.
    const int finalHead = size > 0 ? data[0] % 4 : 0;
    int heads = 0;
    std::optional<HTTPSResponse> final;
    std::size_t start = size > 0 ? 1 : 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                           : end - start + 1);
        start += line.size();
        if (reader.read(line)) {
            checkHead(reader.head());
            if (heads++ == finalHead) {
                reader.finish();
                final = reader.head();
            }
        }
    }
    checkHead(reader.head());
    if (final && (reader.head().etag != final->etag || reader.head().contentLength != final->contentLength)) {
        std::abort();
    }
    return 0;
}
