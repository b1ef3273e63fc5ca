// The replies of the session set-up, each read as NEGOTIATE, SESSION_SETUP and TREE_CONNECT reply
// (the fields the client takes from them, the challenge in the security buffer).
#include <cstddef>
#include <cstdint>

#include "SorvelCore/Network/SMB2/NTLMSSP.h"
#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::core;
    const SMB2View reply(data, size);
    try {
        SMB2Header::decode(reply, 0);
    } catch (const SMB2Error&) {
    }
    try {
        SMB2SetupReply::negotiate(reply);
    } catch (const SMB2Error&) {
    }
    SMB2SetupReply::sessionFlags(reply);
    try {
        NTLMSSP::parseChallenge(SMB2SetupReply::securityBuffer(reply));
    } catch (const SMB2Error&) {
    }
    try {
        SMB2SetupReply::shareFlags(reply);
    } catch (const SMB2Error&) {
    }
    return 0;
}
