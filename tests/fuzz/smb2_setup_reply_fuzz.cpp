// The replies of the session set-up, each matched to a request and read as NEGOTIATE, SESSION_SETUP
// and TREE_CONNECT reply (the fields the client takes from them, the challenge in the security buffer).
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
        // Matched to the request it must answer, as the set-up matches every reply.
        SMB2Wire::checkAnswers(SMB2Header::decode(reply, 0), 0x0001, 1);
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
