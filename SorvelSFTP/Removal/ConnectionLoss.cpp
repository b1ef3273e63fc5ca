/*
 * Looks at stored exceptions by rethrowing them and catching by type, after taking off one
 * `StagedError` layer. A failure the session has recorded outranks the error in hand, both when
 * deciding and when naming the loss.
 */
#include "SorvelSFTP/Removal/ConnectionLoss.h"

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"

namespace sorvel::sftp::ConnectionLoss {

namespace {

std::exception_ptr unstaged(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StagedError& staged) {
        return staged.underlying();
    } catch (...) {
        return error;
    }
}

} // namespace

bool isConnectionLoss(const std::exception_ptr& error, const SFTPConnection& connection)
{
    if (connection.sessionFailure()) {
        return true;
    }
    // Must come before `unstaged`, since rethrowing a null exception pointer is undefined.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(unstaged(error));
    } catch (const SFTPError& sftp) {
        return sftp.code() == SFTPStatusCode::noConnection || sftp.code() == SFTPStatusCode::connectionLost;
    } catch (...) {
        return false;
    }
}

ErrorIdentity identity(const std::exception_ptr& error, const SFTPConnection& connection)
{
    // With no recorded failure, `error` must not be null, because `unstaged` rethrows it without a
    // check.
    auto recorded = connection.sessionFailure();
    auto found = TransferIssue::identity(recorded ? recorded : unstaged(error));
    if (found.domain == IssueDomain::posix || found.domain == IssueDomain::sftp || found.domain == IssueDomain::ssh) {
        return found;
    }
    return ErrorIdentity{IssueDomain::ssh, 0, found.message, found.path, {}};
}

} // namespace sorvel::sftp::ConnectionLoss
