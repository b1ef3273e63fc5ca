// Fuzz target: the property-list readers (binary and XML). Any input either decodes or fails with a
// PlistError; a binary list that decodes writes back to bytes that read and write again to the same
// bytes (compared as bytes, since a NaN real or date never equals itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SorvelPlatform/Plist/PropertyList.h"

using namespace sorvel::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    auto value = PropertyList::tryRead(bytes);
    if (value && BinaryPlist::looksBinary(data, size)) {
        auto written = BinaryPlist::write(*value);
        if (BinaryPlist::write(BinaryPlist::read(written)) != written) {
            std::abort();
        }
    }
    return 0;
}
