// Fuzz target: the KEXINIT parser and the negotiation over what it parsed.
// A payload that decodes must encode to a payload that decodes to the same message; every failure must
// be the documented protocol error or noCommonAlgorithm (with both offers, bounded and without control
// characters), never a crash, an over-read or another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Kex/KexInitMessage.h"
#include "SorvelSSH/Kex/KexNegotiation.h"

using namespace sorvel::ssh;

namespace {

void tryNegotiate(const KexInitMessage& client, const KexInitMessage& server)
{
    try {
        auto result = KexNegotiation::negotiate(client, server, false);
        (void)result.publicDescription();
    } catch (const SSHError& error) {
        if (error.kind() != SSHError::Kind::noCommonAlgorithm) {
            std::abort();
        }
        const auto& kind = error.detail();
        if (kind != "key exchange" && kind != "host key" && kind != "cipher" && kind != "MAC" &&
            kind != "compression") {
            std::abort();
        }
        // The offers kept for the details stay bounded and free of control characters.
        const auto& offer = error.offer();
        if (!offer) {
            std::abort();
        }
        for (const auto* names : {&offer->client, &offer->server}) {
            std::size_t bytes = 0;
            for (const auto& name : *names) {
                bytes += name.size();
                for (char c : name) {
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                        std::abort();
                    }
                }
            }
            if (names->size() > SSHError::maxOfferedNames + 1 || bytes > SSHError::maxOfferedBytes + 3) {
                std::abort();
            }
        }
    }
    (void)KexNegotiation::guessIsWrong(client, server);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const KexInitMessage client =
        KexInitMessage::client(AlgorithmPreferences(), Bytes(16, 0x42), true);
    KexInitMessage parsed;
    try {
        parsed = KexInitMessage::decode(ByteView(data, size));
    } catch (const SSHError& error) {
        if (error.kind() != SSHError::Kind::protocolError ||
            (error.detail() != "truncated message" && error.detail() != "expected KEXINIT")) {
            std::abort();
        }
        return 0;
    }
    Bytes again = parsed.encode();
    if (!(KexInitMessage::decode(again) == parsed)) {
        std::abort();
    }
    tryNegotiate(client, parsed);
    tryNegotiate(parsed, client);
    return 0;
}
