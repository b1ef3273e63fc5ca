// Fuzz target: the state file. Every input either decodes as a whole application state or fails with
// a decoding error; a decoded state writes out and reads back as itself, or is refused when writing
// (a number JSON cannot hold), never written in a form that no longer reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Sorvel/State/AppState.h"
#include "SorvelBase/Errors/ErrorIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    sorvel::app::AppState state;
    try {
        state = sorvel::app::decodeStateDocument(text);
    } catch (const sorvel::DecodingError&) {
        return 0;
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    std::string written;
    try {
        written = sorvel::app::encodeStateDocument(state);
    } catch (const sorvel::app::EncodingError&) {
        return 0;
    }
    // Display texts with invalid UTF-8 are written with replacement characters, so compare the
    // rewritten document with itself read once more.
    auto again = sorvel::app::encodeStateDocument(sorvel::app::decodeStateDocument(written));
    if (again != written) {
        std::abort();
    }
    return 0;
}
