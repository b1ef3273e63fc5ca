// The MD4 message digest (RFC 1320), which NTLM needs for the NT password hash. OpenSSL 3 keeps MD4
// only in its legacy provider, which a system need not load, so the client carries its own.
#pragma once

#include <array>
#include <cstdint>

#include "SorvelCore/Network/SMB2/SMB2Codec.h"

namespace sorvel::core::MD4 {

std::array<std::uint8_t, 16> hash(SMB2View data);

} // namespace sorvel::core::MD4
