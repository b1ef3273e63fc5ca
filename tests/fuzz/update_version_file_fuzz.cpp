// Fuzz target: the version file of a program folder, which an update archive delivers and the next
// launch reads at the program's path. Any bytes give the two fields or nothing, without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SorvelUpdate/Install/UpdateInstaller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto file = sorvel::update::UpdateInstaller::parseVersionFile(input)) {
        static_cast<void>(file->id.value_or("").size() + file->version.value_or("").size());
    }
    return 0;
}
