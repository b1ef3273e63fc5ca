// The AES counter-mode keystream (RFC 4344), with the whole 16-byte block counting up by
// one per block, big-endian. One instance per direction and key; not to be shared between threads
// without the owner's serialisation.
#pragma once

#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class AESCTR {
public:
    // A 16-, 24- or 32-byte key (AES-128/192/256) and the 16-byte initial counter block. Throws
    // SSHError::protocolError("AES-CTR setup failed (status)") when the cryptor cannot be made; the
    // statuses are CommonCrypto's: -4310 for a bad key size, -4300 for a bad IV or setup, -4302 when no
    // cryptor could be allocated.
    AESCTR(ByteView key, ByteView iv);

    AESCTR(const AESCTR&) = delete;
    AESCTR& operator=(const AESCTR&) = delete;

    // XORs the next keystream bytes into the buffer, in place. The keystream runs on across calls;
    // every call but the last on a stream covers a whole number of 16-byte blocks.
    void process(MutableByteView buffer);
    void process(Bytes& buffer) { process(MutableByteView(buffer)); }

private:
    detail::CipherCtx ref_;
};

} // namespace sorvel::ssh
