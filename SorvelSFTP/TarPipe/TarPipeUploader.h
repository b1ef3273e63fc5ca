// One upload carried out by the tar pipe: a hidden temporary folder in the destination, the remote
// script on an exec channel, its marker line awaited, the whole plan streamed as one archive into the
// folder, and the unpacked items renamed, swapped or merged into place. Anything that shows the server
// cannot run the pipe is a `TarUnavailable`, thrown before any archive byte left, so that the caller can
// send the same plan over SFTP. The transfer service makes one per upload; the operations are spread
// over TarPipeRun.cpp, TarPipeMarker.cpp, TarPipeStream.cpp, TarPipePlacing.cpp and TarPipeMerge.cpp.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelSFTP/TarPipe/TarPipe.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class SFTPConnection;
class ProgressReporter;
class TransferRecovery;
class TransferOutcome;
struct UploadPlan;
struct PlannedItem;

// What one run learns on its way that later steps must honour (TarPipeRunState.h).
struct TarPipeRunState;

struct TarPipeUploader {
    std::shared_ptr<SFTPConnection> conn;
    std::shared_ptr<SSHChannelOpening> opener;
    TransferSettings settings;
    // The request round trip in seconds; the marker timeout and the ending window grow with it.
    double rtt = 0;
    // The server announced "posix-rename@openssh.com".
    bool posixRename = false;
    ProgressReporter& progress;
    ActionToken& token;
    TransferRecovery& recovery;
    TransferOutcome& outcome;
    // Made on first use.
    std::shared_ptr<TarPipeRunState> runState;

    struct Ending {
        std::optional<std::int32_t> status;
        std::string stderrText;
    };

    // Standard error kept from a remote command: chunks are taken while fewer bytes than this are held.
    static constexpr std::size_t stderrLimit = 65536;
    // Standard output before the marker; more without an accepted marker line is `unexpectedOutput`.
    static constexpr std::size_t markerOutputLimit = 65536;
    // The writer's batches towards the channel.
    static constexpr std::int64_t streamBatch = 262144;

    TarPipeRunState& state();

    // Uploads the plan; the statistics of the stream. Throws `TarUnavailable` (nothing unpacked), a
    // cancellation, or the error of the step that failed; the channel is closed and the temporary folder
    // removed before anything is thrown.
    TarPipeStats run(const UploadPlan& plan);

    // Removes a temporary folder with everything in it: an RMDIR, and a tree removal when it is refused.
    // A folder already gone counts as removed.
    void removeTemporaryFolder(const std::string& path) const;
    // The error's text for the user where it has one, else its own text.
    static std::string describe(const std::exception_ptr& error);

    // Reads standard output until the marker line "SORVEL-TAR-1" stands at the start of a line; the
    // bytes after it. Every other outcome is a `TarUnavailable`; a cancellation stays one. The channel
    // is closed when the timeout runs out.
    Bytes waitForMarker(SSHExecChannel& channel, double timeout) const;
    // The exit status and standard-error text of a command that ended or failed, waiting at most
    // `within` seconds (the channel is closed then). Never throws.
    static Ending ending(SSHExecChannel& channel, double within, const std::function<Bytes()>& errorOutput);
    // The remote side's account of a failed stream: none after a cancellation or when the SFTP
    // connection itself has failed.
    std::optional<RemoteTarError> tarFailure(const std::exception_ptr& error, SSHExecChannel& channel,
                                             const std::function<Bytes()>& errorOutput) const;
    // Reads a standard-error stream to its end, keeping chunks while fewer than `stderrLimit` bytes are
    // held; a failing read ends it with what was kept.
    static Bytes collectStderr(SSHExecChannel& channel);

    // The path line, the archive and end of file on the channel whose marker was read; the remote tar's
    // exit status awaited.
    TarPipeStats stream(const UploadPlan& plan, const std::shared_ptr<SSHExecChannel>& channel,
                        const std::string& tmp);

    // The remote tar's exit status once the stream has ended; a failure or a status other than 0 is the
    // remote side's account of it (RemoteTarError).
    std::int32_t awaitRemoteExit(SSHExecChannel& channel, const std::function<Bytes()>& errorOutput);

    // Moves every planned item out of the temporary folder to its place, then removes the folder.
    void finalize(const UploadPlan& plan, const std::string& tmp);
    // Places one item whose remote path is occupied; where the old item was parked beside it, when it was.
    std::optional<std::string> finalizeExisting(const PlannedItem& item, const std::string& tmp);
    // Moves the entries of an unpacked folder into the existing folder `target`; true when everything
    // was placed and the emptied `source` removed.
    bool merge(const std::string& source, const std::string& target, const PlannedItem& item,
               const std::string& subPath);

    // A rename into a free name; a refusal where something now stands there is `alreadyExists`,
    // naming the target, and any other failure names the source.
    void guardedRename(const std::string& from, const std::string& to) const;
    // Removes the unpacked copies of the files that changed while they were streamed and reports each;
    // the remote paths of the items that must not be placed at all.
    std::set<std::string> withdrawChanged(const UploadPlan& plan, const std::string& tmp);
    // The conflict of a merge that would remove an item of the other kind at `target`.
    [[noreturn]] static void throwOtherKind(const std::string& target);
};

} // namespace sorvel::sftp
