// The two careful readings of the exec channel: the marker line before any archive byte is sent, and
// the exit status and standard error after a stream failed, each bounded in time by closing the
// channel. Also the uploader's small shared helpers.
#include <algorithm>
#include <mutex>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/TarPipe/TarPipeUploader.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "SorvelSSH/Transport/BackgroundTask.h"

namespace sorvel::sftp {

namespace {

// `waiting` is the one state that can be left; the other three are final. `ended` covers both the
// end of the output and a failed read.
enum class MarkerState { waiting, found, ended, timedOut };

// Settles the race between the timer and the reading thread: whoever gets `waiting` back has won,
// and the other must accept the outcome.
class MarkerCell {
public:
    // Moves from `waiting` only; the state as it was.
    MarkerState leaveWaiting(MarkerState next)
    {
        std::lock_guard lock(mutex_);
        const auto was = state_;
        if (was == MarkerState::waiting) {
            state_ = next;
        }
        return was;
    }

private:
    std::mutex mutex_;
    MarkerState state_ = MarkerState::waiting;
};

// Runs `fired` once `seconds` of continuous time have passed, unless the handle cancels it first (it
// cancels and joins when it goes). The caller's own cancellation does not reach it: the bound holds
// for a cancelled caller too.
template <typename Fired> Task<void> closeAfter(double seconds, Fired fired)
{
    return withoutCancellation([&] {
        return spawn([seconds, fired = std::move(fired)]() mutable {
            if (ssh::BackgroundTask::sleep(std::chrono::duration<double>(seconds))) {
                fired();
            }
        });
    });
}

} // namespace

Bytes TarPipeUploader::collectStderr(SSHExecChannel& channel)
{
    Bytes collected;
    for (;;) {
        std::optional<Bytes> chunk;
        try {
            // A failed read ends the collection but keeps what came before it. The loop has no
            // time limit of its own; in waitForMarker it is ending() that closes the channel to
            // stop it.
            chunk = channel.readStderr();
        } catch (...) {
            break;
        }
        if (!chunk) {
            break;
        }
        // The chunk that crosses the bound is kept whole; later ones are only drained.
        if (collected.size() < stderrLimit) {
            collected.insert(collected.end(), chunk->begin(), chunk->end());
        }
    }
    return collected;
}

Bytes TarPipeUploader::waitForMarker(SSHExecChannel& channel, double timeout) const
{
    // Declared before the timer, which refers to it: locals go in reverse order, so the timer is
    // joined while the cell still exists.
    MarkerCell cell;
    auto timer = closeAfter(timeout, [&] {
        // A timer that fires after the marker was found loses here and leaves the channel open for
        // the archive.
        if (cell.leaveWaiting(MarkerState::timedOut) == MarkerState::waiting) {
            channel.close();
        }
    });
    const auto noMarker = [&] { return TarUnavailable(TarUnavailableReason::noMarker(timeout)); };

    Bytes collected;
    for (;;) {
        std::optional<Bytes> chunk;
        try {
            chunk = channel.read();
        } catch (...) {
            auto error = std::current_exception();
            // Tested before the state, so that a cancelled upload is not reported as a server
            // without a working tar.
            if (isCancellation(error)) {
                throw CancellationError();
            }
            // The timer's close can surface as a read error. Only if the state was still `waiting`
            // is the error the channel's own; otherwise the cause is the timeout.
            if (cell.leaveWaiting(MarkerState::ended) == MarkerState::waiting) {
                throw TarUnavailable(TarUnavailableReason::channelError(describe(error)));
            }
            throw noMarker();
        }
        checkCancellation();
        if (!chunk) {
            if (cell.leaveWaiting(MarkerState::ended) != MarkerState::waiting) {
                throw noMarker();
            }
            break;
        }
        collected.insert(collected.end(), chunk->begin(), chunk->end());
        // Searches everything collected so far, because the marker line can be split between
        // chunks, such as "SORVEL-" and then "TAR-1" with its line feed.
        const auto after = TarPipe::afterMarkerLine(collected);
        if (!after) {
            // Tested only when the search failed, so a large chunk that holds a valid marker line
            // is still accepted.
            if (collected.size() > markerOutputLimit) {
                throw TarUnavailable(TarUnavailableReason::unexpectedOutput());
            }
            continue;
        }
        // The marker can arrive just as the timer fires; the channel is then being closed, so the
        // result is the timeout all the same.
        if (cell.leaveWaiting(MarkerState::found) != MarkerState::waiting) {
            throw noMarker();
        }
        // Takes the marker and its line feed off again: a result of 16 leaves 16 - 12 - 1 = 3
        // bytes of earlier shell text.
        const auto offset = *after - TarPipe::marker.size() - 1;
        if (offset > 0) {
            token.note("tar: shell printed text before the marker", LogLevel::notice,
                       {{"bytes", std::to_string(offset)}});
        }
        return Bytes(collected.begin() + static_cast<std::ptrdiff_t>(*after), collected.end());
    }

    // Reached when the output ended before the timeout. The timer has nothing left to decide, and
    // ending() starts a fresh limit of the same length.
    timer.cancel();
    auto [status, text] = ending(channel, timeout, [&] { return collectStderr(channel); });
    token.note("tar: command ended before the marker", LogLevel::notice,
               {{"status", status ? std::to_string(*status) : "unknown"}, {"stderr", text}});
    // 127 is what the remote command exits with when it finds no tar. An absent status compares
    // unequal and is reported as endedEarly.
    if (status == 127) {
        throw TarUnavailable(TarUnavailableReason::tarMissing(text));
    }
    throw TarUnavailable(TarUnavailableReason::endedEarly(status, text));
}

TarPipeUploader::Ending TarPipeUploader::ending(SSHExecChannel& channel, double within,
                                                const std::function<Bytes()>& errorOutput)
{
    // One limit covers both reads below: closing the channel is what releases a read that would
    // otherwise block.
    auto closer = closeAfter(within, [&] { channel.close(); });
    Ending result;
    Bytes bytes;
    // The two reads fail independently: a lost standard error still leaves the status, and a
    // missing status still leaves the text.
    try {
        bytes = errorOutput();
    } catch (...) {
    }
    try {
        result.status = channel.exitStatus();
    } catch (...) {
    }
    closer.cancel();
    result.stderrText = TarPipe::errorOutput(bytes);
    return result;
}

std::optional<RemoteTarError> TarPipeUploader::tarFailure(const std::exception_ptr& error, SSHExecChannel& channel,
                                                          const std::function<Bytes()>& errorOutput) const
{
    // None means that the stream's error is not to be blamed on tar: here because of cancellation,
    // below because the whole session failed.
    if (isCancellation(error) || isTaskCancelled()) {
        return std::nullopt;
    }
    // Waits four round trips but at least one second: an rtt of 0.5 gives 2 s, and 0.1 gives 0.4,
    // raised to 1.
    auto [status, text] = ending(channel, std::max(4 * rtt, 1.0), errorOutput);
    // Asked after the wait, since the session's failure may become known only during it; a dead
    // session would otherwise look like tar ending without a status.
    if (conn->sessionFailure()) {
        return std::nullopt;
    }
    return RemoteTarError(status, std::move(text));
}

std::string TarPipeUploader::describe(const std::exception_ptr& error)
{
    auto text = TarPipe::localizedDescription(error);
    return text ? *text : errorText(error);
}

void TarPipeUploader::removeTemporaryFolder(const std::string& path) const
{
    // A plain rmdir is enough for an empty folder, and a folder already gone counts as removed.
    // Any other status leads to removing the whole tree.
    auto reply = conn->start(SFTPRequest::rmdir(path))->value();
    auto code = reply.statusCode();
    if (code != SFTPStatusCode::ok && code != SFTPStatusCode::noSuchFile) {
        RemoteTree::removeTree(*conn, path, std::nullopt, std::max(2 * settings.maxInFlight, 1),
                               SorvelLogger::shared());
    }
    // Reached only when nothing above threw, so a folder whose removal failed with an exception is
    // not recorded as gone.
    recovery.goneHidden(path);
}

} // namespace sorvel::sftp
