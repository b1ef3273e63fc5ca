// Fuzz target: the property-list readers (binary and XML). Any input either decodes or fails with a
// PlistError; a binary list that decodes writes back to bytes that decode to the same value.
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
        auto again = BinaryPlist::read(BinaryPlist::write(*value));
        if (!(again == *value)) {
            std::abort();
        }
    }
    return 0;
}
