/*
 * Turns a handle's bytes into hexadecimal text and into a hash; both read only `rawValue`, the one
 * field equality compares.
 */
#include "SorvelSFTP/Types/SFTPHandle.h"

#include "SorvelBase/Model/Coding/Hasher.h"

namespace sorvel::sftp {

std::string SFTPHandle::description() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(rawValue.size() * 2);
    // The high half goes first, so 0x1f becomes "1f".
    for (auto byte : rawValue) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace sorvel::sftp

std::size_t std::hash<sorvel::sftp::SFTPHandle>::operator()(const sorvel::sftp::SFTPHandle& handle) const noexcept
{
    return sorvel::Hasher().add(handle.rawValue).value();
}
