// Fuzz target: the computer name in a WS-Transfer metadata reply from a device of the local network.
// A name, when there is one, is a short trimmed text without "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "SorvelCore/Network/Discovery/WSDiscovery.h"

using namespace sorvel;
using namespace sorvel::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto name = WSDiscovery::parseComputerName(Bytes(data, data + size));
    if (!name) {
        return 0;
    }
    if (name->empty() || name->size() > WSDiscovery::maxComputerNameBytes ||
        name->find('/') != std::string::npos ||
        QString::fromStdString(*name).trimmed().toStdString() != *name) {
        std::abort();
    }
    return 0;
}
