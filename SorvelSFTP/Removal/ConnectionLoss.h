// Whether a failure means the session is gone, and the identity to report a lost session under: the
// two questions every remote worker asks before it turns a failure into an issue of its own.
#pragma once

#include <exception>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelSFTP/Session/SFTPConnection.h"

namespace sorvel::sftp::ConnectionLoss {

// True for an SFTPError (also inside a StagedError) with code 6 or 7, and for any error once the
// session has recorded the failure that closed it.
bool isConnectionLoss(const std::exception_ptr& error, const SFTPConnection& connection);

// The identity of the session's recorded failure when there is one, else of the error (unwrapped from
// a StagedError). One outside the posix, sftp and ssh domains becomes an ssh identity with code 0, the
// same message and path, and no facts.
ErrorIdentity identity(const std::exception_ptr& error, const SFTPConnection& connection);

} // namespace sorvel::sftp::ConnectionLoss
