/*
 * Replaces a remote item with two renames and undoes the first when the second fails. The swap
 * moves the target to the parked name and then the staged item to the target; each rename turns a
 * refusal into an error naming the path it concerns. The callbacks keep the caller informed about
 * the hidden name: one runs before the old item is parked, the others after a failure, depending
 * on whether the old item still waits there.
 */
#include "SorvelSFTP/Upload/RemoteSwap.h"

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Session/SFTPConnection.h"

namespace sorvel::sftp::RemoteSwap {

void renameToFreeName(SFTPConnection& conn, const std::string& from, const std::string& to)
{
    auto reply = conn.start(SFTPRequest::rename(from, to))->value();
    const auto code = reply.statusCode();
    if (code == SFTPStatusCode::ok) {
        return;
    }
    if (code == SFTPStatusCode::failure) {
        // The generic failure code does not say why the rename was refused, so the target is
        // looked up. If that lookup throws, `there` stays empty and the error names the source.
        std::optional<SFTPAttributes> there;
        try {
            there = conn.lstatIfExists(to);
        } catch (...) {
        }
        if (there) {
            // Something took the free name meanwhile: say so, naming the target.
            throw SFTPError(SFTPStatusCode::failure, reply.as<SFTPResponse::Status>()->message, to, true,
                            SFTPError::Origin::server);
        }
    }
    throw SFTPConnection::error(reply, from);
}

void swap(SFTPConnection& conn, const Places& places, ActionToken& token, bool stageParkErrors,
          const std::function<void(const std::string&)>& parking,
          const std::function<void(const std::string&)>& settled, const std::function<void(Stranded)>& stranded)
{
    token.note("replacing existing item", LogLevel::info, {{"path", places.target}, {"parkedAt", places.parked}});
    parking(places.parked);
    try {
        renameToFreeName(conn, places.target, places.parked);
    } catch (...) {
        auto error = std::current_exception();
        // After a session failure the rename may have happened without an answer, so the parked
        // name is not reported as settled.
        if (!conn.sessionFailure()) {
            settled(places.parked);
        }
        if (stageParkErrors && !isCancellation(error)) {
            try {
                std::rethrow_exception(error);
            } catch (const StagedError&) {
                throw;
            } catch (...) {
                throw StagedError(TransferIssue::Stage::replaceExisting, error);
            }
        }
        throw;
    }
    try {
        renameToFreeName(conn, places.staged, places.target);
    } catch (...) {
        auto moveIn = std::current_exception();
        // The old item goes back whatever became of the task: it is the user's data. A server that no
        // longer answers leaves it parked, and says where.
        conn.tidyingUp([&] {
            try {
                renameToFreeName(conn, places.parked, places.target);
                settled(places.parked);
                token.note("replaced item put back", LogLevel::info, {{"path", places.target}});
            } catch (...) {
                token.note("previous item could not be put back", LogLevel::error,
                           {{"path", places.target}, {"parkedAt", places.parked}});
                stranded({places.parked, places.target, std::current_exception()});
            }
        });
        // The caller gets the move-in's error even when the put-back failed too; that second error
        // goes only to `stranded`.
        std::rethrow_exception(moveIn);
    }
}

} // namespace sorvel::sftp::RemoteSwap
