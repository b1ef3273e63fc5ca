// The NTLM CHALLENGE inside a SESSION_SETUP reply's security buffer, and the AUTHENTICATE message
// computed from whatever it yields.
#include <cstddef>
#include <cstdint>

#include "SorvelCore/Network/SMB2/NTLMSSP.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::core;
    try {
        const auto challenge = NTLMSSP::parseChallenge(SMB2View(data, size));
        NTLMSSP::makeNTLMv2AuthenticateMessage({"DOMAIN", "user", "password"}, challenge,
                                               {SMB2Bytes(8, 0xAA), 0, "HOST"});
    } catch (const SMB2Error&) {
    }
    return 0;
}
