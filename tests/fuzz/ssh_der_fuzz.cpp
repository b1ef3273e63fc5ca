// Fuzz target: the DER reader over key-file structures, and the big integer over their INTEGERs. Every
// failure is one of the two documented texts; every element written back with the same tag and content
// reads back the same; constructed contents are read recursively; an INTEGER's magnitude survives
// BigUInt and its remainder by a small odd number stays below it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Keys/BigUInt.h"
#include "SorvelSSH/Keys/DER.h"

using namespace sorvel::ssh;

namespace {

void walk(ByteView input, int depth)
{
    std::vector<DER::Node> nodes;
    try {
        nodes = DER::parseAll(input);
    } catch (const SSHError& error) {
        if (error.kind() != SSHError::Kind::unsupportedKeyFormat ||
            (error.detail() != "truncated DER" && error.detail() != "bad DER length")) {
            std::abort();
        }
        return;
    }
    for (const auto& node : nodes) {
        auto again = DER::parseAll(DER::tlv(node.tag, node.content));
        if (again.size() != 1 || !(again[0] == node)) {
            std::abort();
        }
        if (node.tag == DER::tagInteger) {
            auto magnitude = node.unsignedInteger();
            BigUInt value(magnitude);
            if (value.bigEndianBytes() != magnitude) {
                std::abort();
            }
            BigUInt divisor(Bytes{0x01, 0x00, 0x01});
            if (BigUInt::compare(value % divisor, divisor) >= 0) {
                std::abort();
            }
            if (DER::parseAll(DER::integer(magnitude)).at(0).unsignedInteger() != magnitude) {
                std::abort();
            }
        }
        if ((node.tag & 0x20) != 0 && depth < 16) {
            walk(node.content, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    walk(ByteView(data, size), 0);
    return 0;
}
