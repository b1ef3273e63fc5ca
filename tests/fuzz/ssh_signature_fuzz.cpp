// Fuzz target: the host-key signature check on what a server sends. Layout: a 2-byte big-endian length
// and the signature blob, a 2-byte length and the key blob, then the signed data. The check gives true
// or false, or throws only the wire reader's protocol errors or unsupportedKeyFormat for a key that is
// no key; a key blob always reads as a host key with the same type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/HostKeys/SSHSignatureVerifier.h"

using namespace sorvel::ssh;

namespace {

bool take(ByteView& input, ByteView& out)
{
    if (input.size() < 2) {
        return false;
    }
    std::size_t length = (std::size_t(input[0]) << 8) | input[1];
    input = input.subspan(2);
    if (length > input.size()) {
        return false;
    }
    out = input.first(length);
    input = input.subspan(length);
    return true;
}

void expected(const SSHError& error)
{
    if (error.kind() != SSHError::Kind::protocolError && error.kind() != SSHError::Kind::unsupportedKeyFormat) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteView input(data, size);
    ByteView signature;
    ByteView key;
    if (!take(input, signature) || !take(input, key)) {
        return 0;
    }
    try {
        (void)SSHSignatureVerifier::verify(signature, input, key);
    } catch (const SSHError& error) {
        expected(error);
    }
    try {
        auto hostKey = SSHHostKey::fromBlob(key);
        if (hostKey.algorithm != SSHSignatureVerifier::keyType(key)) {
            std::abort();
        }
    } catch (const SSHError& error) {
        expected(error);
    }
    return 0;
}
