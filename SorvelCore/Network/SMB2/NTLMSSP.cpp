#include "SorvelCore/Network/SMB2/NTLMSSP.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cctype>

#include <QString>

#include "SorvelCore/Network/SMB2/MD4.h"
#include "SorvelCore/Network/SMB2/SMB2Crypto.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMB2/SMB2Wire.h"

namespace sorvel::core::NTLMSSP {

namespace {

constexpr std::uint8_t signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
// 1.3.6.1.4.1.311.2.2.10 and 1.3.6.1.5.5.2 as DER object identifiers.
constexpr std::uint8_t ntlmOID[12] = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0A};
constexpr std::uint8_t spnegoOID[8] = {0x06, 0x06, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x02};

void appendFields(SMB2Bytes& out, std::size_t length, std::size_t offset)
{
    checkFieldWidth("NTLM field", length, smb2Max16);
    appendLE16(out, static_cast<std::uint16_t>(length));
    appendLE16(out, static_cast<std::uint16_t>(length));
    appendLE32(out, static_cast<std::uint32_t>(offset));
}

SMB2Bytes concat(SMB2View a, SMB2View b)
{
    SMB2Bytes out;
    out.reserve(a.size() + b.size());
    appendBytes(out, a);
    appendBytes(out, b);
    return out;
}

std::string upperCased(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

std::uint64_t now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return SMB2Wire::windowsFileTime(std::chrono::duration<double>(since).count());
}

} // namespace

SMB2Bytes makeNegotiateMessage()
{
    SMB2Bytes out;
    out.reserve(32);
    appendBytes(out, signature);
    appendLE32(out, 1);
    appendLE32(out, negotiateFlags);
    appendZeros(out, 16); // domain and workstation fields
    return out;
}

SMB2Bytes derTLV(std::uint8_t tag, SMB2View value)
{
    checkFieldWidth("DER value", value.size(), smb2Max16);
    SMB2Bytes out;
    out.reserve(4 + value.size());
    out.push_back(tag);
    if (value.size() < 128) {
        out.push_back(static_cast<std::uint8_t>(value.size()));
    } else if (value.size() < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(value.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(value.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(value.size()));
    }
    appendBytes(out, value);
    return out;
}

SMB2Bytes wrapSPNEGOInit(SMB2View ntlmMessage)
{
    const SMB2Bytes mechTypes = derTLV(0xA0, derTLV(0x30, ntlmOID));
    const SMB2Bytes mechToken = derTLV(0xA2, derTLV(0x04, ntlmMessage));
    const SMB2Bytes negTokenInit = derTLV(0xA0, derTLV(0x30, concat(mechTypes, mechToken)));
    return derTLV(0x60, concat(spnegoOID, negTokenInit));
}

SMB2Bytes wrapSPNEGOResp(SMB2View ntlmMessage)
{
    return derTLV(0xA1, derTLV(0x30, derTLV(0xA2, derTLV(0x04, ntlmMessage))));
}

ChallengeInfo parseChallenge(SMB2View securityBuffer)
{
    const auto found = std::search(securityBuffer.begin(), securityBuffer.end(), std::begin(signature), std::end(signature));
    if (found == securityBuffer.end()) {
        throw SMB2Error::protocolError("Missing NTLMSSP challenge in SESSION_SETUP response");
    }
    const auto s = static_cast<std::size_t>(found - securityBuffer.begin());
    const SMB2Reader reader(securityBuffer);
    if (!reader.has(s, 32) || reader.readLE32(s + 8) != 2) {
        throw SMB2Error::protocolError("Invalid NTLMSSP Type 2 challenge");
    }
    ChallengeInfo info;
    info.serverChallenge = reader.bytes(s + 24, 8);
    if (reader.has(s, 48)) {
        const std::size_t length = reader.readLE16(s + 40);
        const std::size_t offset = reader.readLE32(s + 44);
        if (length != 0 && reader.has(s + offset, length)) {
            info.targetInfo = reader.bytes(s + offset, length);
        }
    }
    return info;
}

Authenticate makeNTLMv2AuthenticateMessage(const SMBCredential& credential, const ChallengeInfo& challenge)
{
    return makeNTLMv2AuthenticateMessage(credential, challenge,
                                         {SMB2Crypto::randomBytes(8), now(), workstationName()});
}

Authenticate makeNTLMv2AuthenticateMessage(const SMBCredential& credential, const ChallengeInfo& challenge,
                                           const ResponseInputs& inputs)
{
    const auto ntHash = MD4::hash(utf16LE(credential.password));
    const auto responseKeyNT = SMB2Crypto::hmacMD5(
        ntHash, concat(utf16LE(upperCased(credential.username)), utf16LE(credential.domain)));

    SMB2Bytes temp;
    temp.reserve(32 + challenge.targetInfo.size());
    appendBytes(temp, std::array<std::uint8_t, 4>{0x01, 0x01, 0x00, 0x00});
    appendZeros(temp, 4);
    appendLE64(temp, inputs.timestamp);
    appendBytes(temp, inputs.clientChallenge);
    appendZeros(temp, 4);
    appendBytes(temp, challenge.targetInfo);
    appendZeros(temp, 4);

    const auto ntProofStr = SMB2Crypto::hmacMD5(responseKeyNT, concat(challenge.serverChallenge, temp));
    const SMB2Bytes ntResponse = concat(ntProofStr, temp);
    const auto sessionBaseKey = SMB2Crypto::hmacMD5(responseKeyNT, ntProofStr);

    const SMB2Bytes domain = utf16LE(credential.domain);
    const SMB2Bytes user = utf16LE(credential.username);
    const SMB2Bytes workstation = utf16LE(inputs.workstation);
    const std::size_t n = ntResponse.size(), d = domain.size(), u = user.size(), w = workstation.size();
    checkFieldWidth("NTLM message", 96 + n + d + u + w, UINT32_MAX);

    SMB2Bytes message;
    message.reserve(96 + n + d + u + w);
    appendBytes(message, signature);
    appendLE32(message, 3);
    appendFields(message, 24, 72);
    appendFields(message, n, 96);
    appendFields(message, d, 96 + n);
    appendFields(message, u, 96 + n + d);
    appendFields(message, w, 96 + n + d + u);
    appendFields(message, 0, 96 + n + d + u + w); // no EncryptedRandomSessionKey
    appendLE32(message, negotiateFlags);
    appendZeros(message, 8); // Version
    appendZeros(message, 24); // LmChallengeResponse
    appendBytes(message, ntResponse);
    appendBytes(message, domain);
    appendBytes(message, user);
    appendBytes(message, workstation);
    return {std::move(message), SMB2Bytes(sessionBaseKey.begin(), sessionBaseKey.end())};
}

SMB2Bytes makeGuestAuthenticateMessage()
{
    SMB2Bytes out;
    out.reserve(64);
    appendBytes(out, signature);
    appendLE32(out, 3);
    for (int field = 0; field < 6; ++field) {
        appendFields(out, 0, 64);
    }
    appendLE32(out, negotiateFlags);
    return out;
}

std::string workstationName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    std::string shortName(name);
    shortName = shortName.substr(0, shortName.find('.'));
    std::transform(shortName.begin(), shortName.end(), shortName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return shortName;
}

} // namespace sorvel::core::NTLMSSP
