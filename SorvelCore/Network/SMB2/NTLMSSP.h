// NTLMv2 in SPNEGO for the SMB2 session set-up: the NEGOTIATE message, the server's CHALLENGE read
// out of a SESSION_SETUP reply, the NTLMv2 and guest AUTHENTICATE messages, and the DER wrapping of
// SPNEGO's NegTokenInit and NegTokenResp. No state and no network; the credential is used to compute
// the response and is never stored, logged or shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "SorvelCore/Network/SMB2/SMB2Codec.h"
#include "SorvelCore/Network/SMBMountInfo.h"

namespace sorvel::core::NTLMSSP {

// UNICODE, REQUEST_TARGET, SIGN, NTLM, ALWAYS_SIGN, EXTENDED_SESSIONSECURITY, 128. KEY_EXCH is left
// out: the client sends no EncryptedRandomSessionKey, and a server such as Samba refuses a login
// that asks for key exchange without one. The session key is therefore the SessionBaseKey.
inline constexpr std::uint32_t negotiateFlags = 0x20088215;

struct ChallengeInfo {
    SMB2Bytes serverChallenge; // 8 bytes
    SMB2Bytes targetInfo; // the AV pair list as sent; empty when absent or out of bounds
    bool operator==(const ChallengeInfo&) const = default;
};

struct Authenticate {
    SMB2Bytes message;
    SMB2Bytes sessionKey; // 16 bytes
};

// What an NTLMv2 response is computed from besides the credential and the challenge; the random
// client challenge, the clock and the host name unless a caller (a test vector) fixes them.
struct ResponseInputs {
    SMB2Bytes clientChallenge; // 8 bytes
    std::uint64_t timestamp = 0; // Windows file time
    std::string workstation;
};

// The 32-byte NEGOTIATE message: always the same bytes.
SMB2Bytes makeNegotiateMessage();
SMB2Bytes wrapSPNEGOInit(SMB2View ntlmMessage);
SMB2Bytes wrapSPNEGOResp(SMB2View ntlmMessage);
// Throws protocolError("Missing NTLMSSP challenge in SESSION_SETUP response") or ("Invalid NTLMSSP
// Type 2 challenge").
ChallengeInfo parseChallenge(SMB2View securityBuffer);
Authenticate makeNTLMv2AuthenticateMessage(const SMBCredential& credential, const ChallengeInfo& challenge);
Authenticate makeNTLMv2AuthenticateMessage(const SMBCredential& credential, const ChallengeInfo& challenge,
                                           const ResponseInputs& inputs);
// The 64-byte anonymous AUTHENTICATE message; no session key results from it.
SMB2Bytes makeGuestAuthenticateMessage();
// One DER element; a value of 65,536 bytes or more throws protocolError.
SMB2Bytes derTLV(std::uint8_t tag, SMB2View value);
// The name announced as the workstation: the machine's short host name in upper case.
std::string workstationName();

} // namespace sorvel::core::NTLMSSP
