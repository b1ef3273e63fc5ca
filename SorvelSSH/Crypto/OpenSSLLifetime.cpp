#include "SorvelSSH/Crypto/OpenSSLLifetime.h"

#include <openssl/crypto.h>

namespace sorvel::ssh {

void keepOpenSSLUntilExit() noexcept
{
    static const bool initialized = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)initialized;
}

namespace {

// Before main: later OpenSSL users (the update check's HTTP library, key loading, the tests' own
// keys) then find OpenSSL set up already and add no exit handler of their own.
const bool atLoad = (keepOpenSSLUntilExit(), true);

} // namespace

} // namespace sorvel::ssh
