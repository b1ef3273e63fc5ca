// Fuzz target: bsdtar's two listings of an update archive, the names before the first NUL byte and the
// long form after it. Every input either pairs up or is refused, and the entries of one that pairs up
// are judged without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelUpdate/Install/UpdateArchiveListing.h"

namespace {

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        result.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::update;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    if (split == std::string_view::npos) {
        static_cast<void>(UpdateArchiveListing::unescaped(input));
        return 0;
    }
    const auto entries =
        UpdateArchiveListing::parse(lines(input.substr(0, split)), lines(input.substr(split + 1)));
    if (entries) {
        static_cast<void>(UpdateArchiveListing::firstRefusedEntry(*entries));
    }
    return 0;
}
