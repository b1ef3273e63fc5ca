/*
 * Converts host keys between their binary blob, their one-line text form and their fingerprint.
 * Text is decoded to a blob first, so for both ways in, the type name comes from inside the blob.
 */
#include "SorvelSSH/HostKeys/SSHHostKey.h"

#include <vector>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Kex/SSHHash.h"
#include "SorvelSSH/Wire/Base64.h"
#include "SorvelSSH/Wire/SSHReader.h"

namespace sorvel::ssh {

SSHHostKey SSHHostKey::fromBlob(ByteView blob)
{
    SSHReader reader(blob);
    std::string name = reader.utf8();
    // The blob is kept whole, type name included, because the text form and the fingerprint are
    // made from all of it.
    return {std::move(name), Bytes(blob.begin(), blob.end())};
}

SSHHostKey SSHHostKey::fromOpenSSHString(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(" \t", at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > at) {
            pieces.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    // The type name in front is not compared with the one inside the blob.
    std::string_view encoded = pieces.size() >= 2 ? pieces[1] : pieces.size() == 1 ? pieces[0] : "";
    auto blob = Base64::decode(encoded);
    if (!blob) {
        throw SSHError::unsupportedKeyFormat("invalid base64 public key");
    }
    return fromBlob(*blob);
}

std::string SSHHostKey::openSSHString() const
{
    return algorithm + " " + Base64::encode(blob);
}

std::string SSHHostKey::fingerprintSHA256() const
{
    std::string encoded = Base64::encode(hash(SSHHash::sha256, ByteView(blob)));
    // Base64 padding is left off: a 32-byte digest encodes to 44 characters, the last one "=", so
    // 43 remain.
    while (!encoded.empty() && encoded.back() == '=') {
        encoded.pop_back();
    }
    return "SHA256:" + encoded;
}

} // namespace sorvel::ssh
