/*
 * Gives a status code its display name, from a table for the codes it covers and from the number
 * itself for the rest.
 */
#include "SorvelSFTP/Types/SFTPStatusCode.h"

#include <array>

namespace sorvel::sftp {

namespace {

// The status codes of the version 6 draft (section 9.1), the last named code being 31.
constexpr std::array<const char*, 32> names{
    "SSH_FX_OK",
    "SSH_FX_EOF",
    "SSH_FX_NO_SUCH_FILE",
    "SSH_FX_PERMISSION_DENIED",
    "SSH_FX_FAILURE",
    "SSH_FX_BAD_MESSAGE",
    "SSH_FX_NO_CONNECTION",
    "SSH_FX_CONNECTION_LOST",
    "SSH_FX_OP_UNSUPPORTED",
    "SSH_FX_INVALID_HANDLE",
    "SSH_FX_NO_SUCH_PATH",
    "SSH_FX_FILE_ALREADY_EXISTS",
    "SSH_FX_WRITE_PROTECT",
    "SSH_FX_NO_MEDIA",
    "SSH_FX_NO_SPACE_ON_FILESYSTEM",
    "SSH_FX_QUOTA_EXCEEDED",
    "SSH_FX_UNKNOWN_PRINCIPAL",
    "SSH_FX_LOCK_CONFLICT",
    "SSH_FX_DIR_NOT_EMPTY",
    "SSH_FX_NOT_A_DIRECTORY",
    "SSH_FX_INVALID_FILENAME",
    "SSH_FX_LINK_LOOP",
    "SSH_FX_CANNOT_DELETE",
    "SSH_FX_INVALID_PARAMETER",
    "SSH_FX_FILE_IS_A_DIRECTORY",
    "SSH_FX_BYTE_RANGE_LOCK_CONFLICT",
    "SSH_FX_BYTE_RANGE_LOCK_REFUSED",
    "SSH_FX_DELETE_PENDING",
    "SSH_FX_FILE_CORRUPT",
    "SSH_FX_OWNER_INVALID",
    "SSH_FX_GROUP_INVALID",
    "SSH_FX_NO_MATCHING_BYTE_RANGE_LOCK",
};

} // namespace

// Does not fail for any value: an unlisted code still yields text that shows its number.
std::string SFTPStatusCode::description() const
{
    // The position in the table is the code, so inserting or reordering names would mislabel
    // codes. Code 4 picks the fifth entry, "SSH_FX_FAILURE"; 32 is past the end and becomes
    // "SSH_FX_32".
    if (rawValue < names.size()) {
        return names[rawValue];
    }
    return "SSH_FX_" + std::to_string(rawValue);
}

} // namespace sorvel::sftp
