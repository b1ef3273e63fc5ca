// Fuzz target: the stored JSON forms read back from the state file and the clipboard, each type the
// corpus has seeds for. Every input either decodes or fails with a decoding error of the JSON library
// or ours; a decoded value is written without an error and decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Model/FileOrigin.h"
#include "SorvelBase/Model/FinderTag.h"
#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelBase/Servers/ServerConfig.h"

namespace {

template <typename T> void roundTrip(const nlohmann::json& j)
{
    T value;
    try {
        value = j.get<T>();
    } catch (const sorvel::DecodingError&) {
        return;
    } catch (const nlohmann::json::exception&) {
        return;
    }
    // Every decoded value can be written again (paths losslessly, display text made valid) and reads
    // back as itself.
    nlohmann::json encoded = value;
    static_cast<void>(encoded.dump());
    if (!(nlohmann::json::parse(encoded.dump()).get<T>() == value)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) {
        return 0;
    }
    roundTrip<sorvel::ErrorIdentity>(j);
    roundTrip<sorvel::FileLocation>(j);
    roundTrip<sorvel::FileOrigin>(j);
    roundTrip<sorvel::FinderTag>(j);
    roundTrip<sorvel::SortDescriptor>(j);
    roundTrip<sorvel::ServerConfig>(j);
    roundTrip<sorvel::TransferIssue>(j);
    return 0;
}
