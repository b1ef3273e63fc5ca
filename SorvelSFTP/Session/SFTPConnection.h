// One SFTP version 3 session over a byte channel that runs the "sftp" subsystem (or a child
// sftp-server's pipes): the version handshake, then a reader that decodes replies and hands each to the
// request waiting for it (on the SSH connection's own receiving thread, as the chunks arrive; a thread
// of its own on a channel that cannot hand them over), and a writer thread that sends queued requests
// in batches. Any number
// of threads may have requests in flight at once, up to the limiter's limit. This is the only place that
// hands out request ids, matches replies to requests and turns the end of the channel into the failure
// of every outstanding request.
//
// Locks: the table lock guards ids, outstanding requests and the failure; the tasks lock the two
// threads. No two locks (these or the primitives') are held at once, and no callback runs under one.
// The threads hold the session weakly. The request helpers (SFTPConnectionRequests.cpp) are built on
// `start` and keep no state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelLog/Logger/LogEvent.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Session/AsyncLimiter.h"
#include "SorvelSFTP/Session/OutboundQueue.h"
#include "SorvelSFTP/Session/SFTPPending.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"
#include "SorvelSFTP/Types/SFTPHandle.h"
#include "SorvelSFTP/Wire/SFTPFrameDecoder.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel {
class ActionToken;
class SorvelLogger;
} // namespace sorvel

namespace sorvel::sftp {

class SFTPError;

class SFTPConnection : public std::enable_shared_from_this<SFTPConnection> {
public:
    // The writer joins queued frames into channel writes of at most this many bytes.
    static constexpr std::size_t maxBatch = 524'288;
    // A folder listing with more entries fails (a server that never ends a listing is stopped here).
    static constexpr std::size_t maxListingEntries = 4'000'000;
    // A folder listing whose names, longnames and attribute blocks come to more bytes fails the same way:
    // the entry cap alone lets a server fill memory with huge entries. Ordinary entries (short names,
    // `ls -l` style longnames) of a folder at the entry cap stay well below it.
    static constexpr std::size_t maxListingBytes = 512ull * 1024 * 1024;
    // Whether a listing keeps the servers' `ls -l` style lines (only the owner and group are read
    // from them) or drops each as it arrives.
    enum class Longnames { drop, keep };

    struct Handshake {
        std::uint32_t version = 0;
        std::vector<SFTPExtensionPair> extensions;
        // Holds whatever the server sent after its VERSION packet.
        SFTPFrameDecoder decoder;
    };

    // Does no input or output. A limit below 1 is 1.
    SFTPConnection(std::shared_ptr<SSHDataChannel> channel, std::int64_t maxInFlight,
                   std::shared_ptr<SorvelLogger> logger);
    // A session shut down has nothing left to do. One that was not closes its queue and channel, so
    // that its threads end, and waits for them (unless it ends on one of them).
    ~SFTPConnection();
    SFTPConnection(const SFTPConnection&) = delete;
    SFTPConnection& operator=(const SFTPConnection&) = delete;

    // Sends INIT (version 3) and reads up to the server's VERSION, accepting any version. Throws the
    // channel's error, an SFTPCodecError, "channel closed during SFTP handshake" (code 7, with the
    // channel's standard error: SFTPError::serviceEnded) or "expected VERSION, got …" (code 5). No time
    // limit: it waits as long as the channel does.
    Handshake handshake();
    // Starts the reader (a consumer of the channel, or a thread) with the handshake's decoder, and the
    // writer thread. Called once.
    void startLoops(SFTPFrameDecoder decoder);

    // Takes an in-flight slot (waiting for one; CancellationError when the caller is cancelled first),
    // registers the request under the next free id and queues its frame. The reply, or the session's
    // failure, fulfils the returned pending; its callback runs first. Throws the recorded failure once
    // the session has failed, and "SFTP session closed" (code 7) when the queue was closed meanwhile.
    std::shared_ptr<SFTPPending> start(SFTPRequest request, SFTPPending::Completion onComplete = {});

    // A request that only tidies up after a failure or a cancellation (the close of a handle, the
    // removal of a partial file) is sent outside the caller's cancellation, and its answer awaited. A
    // server that answers nothing at all, to it or to any other request, for this long is taken as
    // frozen, not slow: the session fails for good as a lost connection and its channel is closed, so
    // that a cancelled transfer ends in seconds and not when the keepalive gives the connection up.
    static constexpr std::chrono::seconds tidyUpAnswerWait{5};
    // Sends such a request and returns its reply; none when it could not be sent, failed, or found no
    // answer in time. Never throws.
    std::optional<SFTPResponse> tidyUp(SFTPRequest request) noexcept;
    // The same for a request already sent, whose reply a clean-up waits for.
    std::optional<SFTPResponse> tidyUp(const std::shared_ptr<SFTPPending>& pending) noexcept;
    // Runs `body`, a clean-up of several requests (putting a parked item back, removing a staged tree),
    // the same way: outside the caller's cancellation, and while it runs a server that answers nothing
    // at all for tidyUpAnswerWait while a request of the session waits is given up as tidyUp gives it
    // up, which ends every wait in `body` with the session's failure. Returns what `body` returns and
    // throws what it throws.
    template <typename Body> decltype(auto) tidyingUp(Body&& body)
    {
        TidyingUp watch(*this);
        return withoutCancellation(std::forward<Body>(body));
    }

    // Fails every outstanding request with "SFTP session closed" (code 7) unless the session already
    // failed, closes the channel and waits for the two threads; called from one of them (a completion
    // runs on the reader) it leaves that one to end on its own. Later calls only close again.
    void shutdown() noexcept;
    // The first failure of the session, for good; none while it runs.
    std::exception_ptr sessionFailure() const;
    // Calls `failed` once with the failure when the session fails by itself (its channel ended, the
    // server sent what cannot be read, or stopped answering a clean-up), not when it is shut down: on
    // the thread that failed it, or at once when it has failed so already. It must be short and must
    // not wait for the session.
    void whenFailed(std::function<void(const std::exception_ptr&)> failed);

    AsyncLimiter& limiter() { return limiter_; }
    const std::shared_ptr<SSHDataChannel>& channel() const { return channel_; }
    // Where the session and the code that sends its own requests log.
    SorvelLogger& logger() const { return *logger_; }
    // Requests sent or queued and not yet answered.
    std::size_t outstandingCount() const;
    // Where the search for the next request's id starts (0 is never used): lets a test take the ids to
    // their wrap without four billion requests.
    void setNextRequestID(std::uint32_t id);

    // Request helpers: one request, or a short fixed sequence, each accepting one kind of reply and
    // turning any other into an SFTPError through `error`. Session failures and cancellation of the
    // caller pass through unchanged. Paths go to the server byte for byte.

    // The reply that `start` and a wait give, for a caller that takes every kind of reply itself.
    SFTPResponse send(SFTPRequest request);
    std::string realpath(const std::string& path);
    SFTPAttributes stat(const std::string& path);
    SFTPAttributes lstat(const std::string& path);
    // Succeeds only on status 0; the error names the request's path.
    void ok(SFTPRequest request);
    std::string readlink(const std::string& path);
    // OPENDIR, READDIR until EOF, CLOSE; the entries as the server sent them ("." and ".." included).
    // A failure after the open closes the handle first, outside the caller's cancellation. A listing
    // longer than `maxEntries`, or whose entries come to more than `maxBytes` (names, longnames and
    // attribute blocks as sent), fails with code 5. Dropped longnames are left empty.
    std::vector<SFTPDirectoryEntry> listDirectory(const std::string& path, Longnames longnames = Longnames::drop,
                                                  std::size_t maxEntries = maxListingEntries,
                                                  std::size_t maxBytes = maxListingBytes);
    // None when the server says there is no such file.
    std::optional<SFTPAttributes> lstatIfExists(const std::string& path);
    SFTPHandle open(const std::string& path, SFTPOpenFlags flags, const SFTPAttributes& attributes = {});
    void close(const SFTPHandle& handle, const std::optional<std::string>& path = std::nullopt);
    // A status reply: its code and message, the path, origin server. Any other reply: code 5
    // "unexpected response <type>", no path, origin client.
    static SFTPError error(const SFTPResponse& reply, const std::optional<std::string>& path);
    // A DATA reply that holds more bytes than its READ asked for is a bad message (code 5, origin
    // client, "received more data than asked for"): the extra bytes would be written past what was
    // asked and the file reported whole.
    static void refuseLongerData(std::size_t received, std::uint32_t asked, const std::optional<std::string>& path);
    // A fresh hidden name of the kind beside `path`, in the same folder (platform::serverWorkingName).
    static std::string hiddenSibling(const std::string& path, platform::ServerWorkingKind kind);
    // What a request that makes a new item at a path makes: a file opened exclusively, a folder, a link.
    enum class Creation { file, folder, link };
    // Told when a creation whose answer never came may have made its item all the same: the caller names
    // it as what may stand at its path. Given how long the server left it unanswered.
    using Unsettled = std::function<void(std::chrono::steady_clock::duration unanswered)>;
    // Sends a request that makes `path` as `made` and returns its reply. A creation whose answer the
    // caller stops waiting for (it is cancelled, the session ends) may still have happened: before the
    // failure passes on it is settled with settleCreation, and `unsettled` is told when that cannot show
    // that nothing of it stands.
    SFTPResponse create(SFTPRequest request, Creation made, const std::string& path,
                        const Unsettled& unsettled);
    // Settles a creation already sent: its answer is awaited as a clean-up's is; what it made is the
    // caller's own and is undone (a new file's handle closed and the file removed, the folder or link
    // removed; a folder only while empty). True when nothing it made stands: it was refused, or undone
    // and the removal confirmed. False when no answer came (nothing can look any more) or the removal
    // was not confirmed. Never throws.
    bool settleCreation(const std::shared_ptr<SFTPPending>& creation, Creation made,
                        const std::string& path) noexcept;
    // MKDIR; a refusal with code 4 where an item already stands is `alreadyExists`. A folder whose making
    // was not answered is settled as `create` settles it.
    void mkdirDetectingExists(const std::string& path, const SFTPAttributes& attributes = {},
                              const Unsettled& unsettled = {});
    // RENAME, or "posix-rename@openssh.com" when overwriting on a server that offers it. Without it an
    // overwrite replaces an empty folder by removing it first, and a file or link by parking it under a
    // hidden name until the rename has succeeded (it is put back when the rename fails).
    void rename(const std::string& from, const std::string& to, bool overwrite, bool posixRename,
                ActionToken* token = nullptr);

private:
    // One clean-up run by tidyingUp counted while it runs. The session's one watchdog runs while any
    // clean-up does, however they overlap: the first to start starts it, the last to end stops it.
    class TidyingUp {
    public:
        explicit TidyingUp(SFTPConnection& connection);
        ~TidyingUp();
        TidyingUp(const TidyingUp&) = delete;
        TidyingUp& operator=(const TidyingUp&) = delete;

    private:
        SFTPConnection& connection_;
    };
    // How often the watch looks whether the server still answers.
    static constexpr std::chrono::milliseconds tidyingUpLook{200};
    // The watchdog's loop: gives the server up once it has answered nothing for tidyUpAnswerWait while
    // requests waited; ends when its task is cancelled.
    void watchTidyingUp() noexcept;

    struct Reading;
    struct Table {
        std::uint32_t nextID = 1;
        std::unordered_map<std::uint32_t, std::shared_ptr<SFTPPending>> pending;
        std::exception_ptr failure;
        bool failedByItself = false;
        std::vector<std::function<void(const std::exception_ptr&)>> failureWatchers;
    };

    // The most of an ended service's standard error that the handshake's error keeps.
    static constexpr std::size_t maxServiceErrorBytes = 16'384;

    // What the ended channel wrote to its standard error (up to maxServiceErrorBytes, as
    // TarPipe::errorOutput keeps it) and the exit status it reported; nothing for a channel without them.
    std::pair<std::string, std::optional<std::int32_t>> serviceEnd() const;
    static void readerLoop(std::weak_ptr<SFTPConnection> weak, std::shared_ptr<SSHDataChannel> channel,
                           SFTPFrameDecoder decoder);
    // Decodes every whole frame the decoder holds and delivers them as one batch; false when reading
    // must stop (a malformed frame failed the session, or the session is gone).
    static bool deliverDecoded(const std::weak_ptr<SFTPConnection>& weak, SFTPFrameDecoder& decoder,
                               std::vector<SFTPPacket>& batch);
    static void writerLoop(std::weak_ptr<SFTPConnection> weak, std::shared_ptr<OutboundQueue> outbound,
                           std::shared_ptr<SSHDataChannel> channel);
    // `start` once the caller holds an in-flight slot.
    std::shared_ptr<SFTPPending> startHolding(SFTPRequest request, SFTPPending::Completion onComplete);
    // Runs `waitUntil(deadline)` again for as long as the server answered something during the last
    // wait; false once a whole tidyUpAnswerWait passed without any reply.
    template <typename Wait> bool whileAnswering(Wait&& waitUntil);
    // The server stopped answering: the session fails as a lost connection and its channel closes.
    void giveUp(const std::string& request) noexcept;
    void deliver(std::vector<SFTPPacket>& packets);
    // `byItself`: not a shutdown of ours; the watchers of whenFailed hear of the first such failure.
    void failAll(const std::exception_ptr& error, bool byItself = true);
    void stopThreads() noexcept;
    // From now on the channel's consumer touches nothing of the session, and a call of it that was
    // running on another thread has ended.
    void detachReading() noexcept;
    static LogParams requestParams(const SFTPRequest& request, std::uint32_t id);
    void logEvent(LogLevel level, const std::string& message, LogParams params,
                  const std::exception_ptr& error = nullptr) const noexcept;
    void replaceByParking(const std::string& from, const std::string& to, ActionToken* token);

    const std::shared_ptr<SSHDataChannel> channel_;
    const std::shared_ptr<SorvelLogger> logger_;
    AsyncLimiter limiter_;
    const std::shared_ptr<OutboundQueue> outbound_;
    mutable std::mutex tableMutex_;
    Table table_;
    std::mutex tasksMutex_;
    // The reader's and the writer's ends: their threads are kept until the end of main, which closes a
    // session still open.
    std::vector<std::shared_ptr<ProcessThreads::Completion>> tasks_;
    // The reader's state where the channel hands its data over; none with a reader thread.
    std::shared_ptr<Reading> reading_;
    bool shutDown_ = false;
    // Replies delivered so far: whether a server is still answering at all.
    std::atomic<std::uint64_t> replies_{0};
    // Clean-ups run by tidyingUp now (nested and overlapping ones included) and the watchdog that runs
    // while there are any, both under watchMutex_. The watchdog is joined outside the lock.
    std::mutex watchMutex_;
    int tidyingUp_ = 0;
    Task<void> watchdog_;
};

} // namespace sorvel::sftp
