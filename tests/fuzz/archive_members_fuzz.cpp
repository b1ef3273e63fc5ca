// Fuzz target: an archive tool's listing of member names, one a line as bsdtar prints them for a hostile
// archive. Every line is judged; a name that is accepted must stay below the extraction folder (not
// absolute, no ".." component), else the target aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SorvelCore/Archives/ArchiveService.h"

namespace {

bool staysBelow(std::string_view name)
{
    if (name.starts_with('/')) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < listing.size()) {
        auto end = listing.find('\n', start);
        if (end == std::string_view::npos) {
            end = listing.size();
        }
        const auto name = listing.substr(start, end - start);
        if (sorvel::core::ArchiveService::isSafeMemberName(name) && !staysBelow(name)) {
            std::abort();
        }
        start = end + 1;
    }
    return 0;
}
