// Clears a buffer of secret bytes (key material, a passphrase, a decrypted private section) when the
// scope ends, also when it ends by an exception, with a write the compiler cannot drop.
#pragma once

#include <type_traits>
#include <utility>

#include <openssl/crypto.h>

namespace sorvel::ssh::detail {

// Over any contiguous container; its size and place are read at the end of the scope, so a buffer
// that grew meanwhile is cleared whole. Never guard a value the scope returns: it would be cleared.
template <typename Container> class WipeOnExit {
    static_assert(
        std::is_trivially_copyable_v<std::remove_pointer_t<decltype(std::declval<Container&>().data())>>,
        "only plain bytes and words can be cleared in place");

public:
    explicit WipeOnExit(Container& secret) : secret_(secret) {}
    ~WipeOnExit() { OPENSSL_cleanse(secret_.data(), secret_.size() * sizeof(*secret_.data())); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Container& secret_;
};

} // namespace sorvel::ssh::detail
