// The program's own SMB2 client, as the fast copy onto SMB mounts drives it. `connect` opens a
// ready-to-use session to the share behind a mount: transport, NEGOTIATE, one or two SESSION_SETUPs
// (NTLMv2, or a guest), the signing decision and TREE_CONNECT. The client does not encrypt and signs
// only with the 2.x algorithm: wherever a server demands more, the set-up throws `unsupported`.
//
// A client is used by one thread at a time and blocks that thread in its transport. Requests after
// the set-up take message ids from `nextMessageId()` (one per credit charged), spend
// `availableCredits()`, are signed with `signingKey()` when it is present (SMB2Wire::buildCompound),
// and their final replies pass `checkReplySignature` before anything of them is believed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SorvelBase/Transfer/SentBytes.h"
#include "SorvelCore/Network/SMB2/SMB2Compounds.h"
#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"
#include "SorvelCore/Network/SMB2/SMB2Wire.h"
#include "SorvelCore/Network/SMBMountInfo.h"

namespace sorvel::core {

// The fields the set-up reads out of its replies, each reply given whole (header first). A reply too
// short for what is read throws as the session set-up does.
namespace SMB2SetupReply {

struct Negotiated {
    std::uint8_t securityMode = 0;
    std::uint16_t dialectRevision = 0;
    std::size_t maxWriteSize = 0; // raised to 65,536 when smaller
};
// ntStatus(0) for a reply shorter than 104 bytes; protocolError("Dialect 0x… was not offered") for a
// dialect not among SMB2Wire::offeredDialects.
Negotiated negotiate(SMB2View reply);
// The security buffer of a challenge: protocolError("Short SESSION_SETUP challenge") for a reply
// shorter than 72 bytes, ("Invalid security buffer…") for one that lies outside the reply.
SMB2View securityBuffer(SMB2View reply);
// SessionFlags (guest 0x1, anonymous 0x2, encryption required 0x4); 0 for a reply shorter than 68 bytes.
std::uint8_t sessionFlags(SMB2View reply);
// ShareFlags; ntStatus(0) for a reply shorter than 80 bytes.
std::uint32_t shareFlags(SMB2View reply);

} // namespace SMB2SetupReply

// How long the set-up waits for each reply (interim ones included), and for each send; how long the
// pipeline and the upload wait with requests in flight while none of them gets its final reply:
// interim replies and replies for no request do not hold that wait open; and how long a pipeline or an
// upload that ended with requests in flight (a failure or a stop) waits, all in all, for their replies
// and then for the server's end of the connection before it gives up on them (the wait-out).
struct SMB2ClientLimits {
    std::chrono::milliseconds setupReply{15'000};
    std::chrono::milliseconds send{SMB2NWTransport::ioTimeout};
    std::chrono::milliseconds finalReply{SMB2NWTransport::ioTimeout};
    std::chrono::milliseconds drain{SMB2NWTransport::ioTimeout};
};

// One request of a pipelined compound: its command and body. The pipeline writes the headers.
using SMB2Request = std::pair<SMB2Command, SMB2Bytes>;

// One local regular file to upload: its path, the new file's path inside the share ("\" separators),
// the size the caller saw (it decides between one compound and streaming) and the time to give it.
// `sent`, when given, keeps what the upload sent of the file as the server confirms each WRITE whole.
struct SMB2UploadJob {
    std::string sourcePath;
    std::string relativeSMBPath;
    std::int64_t size = 0;
    double mtimeUnix = 0;
    std::shared_ptr<SentBytes> sent;
};

// Why one file of an upload failed: the server's NT status, the errno of reading the source, a
// server that answered success to a WRITE but confirmed fewer bytes than it was sent (`confirmed` of
// `sent` bytes of the file), or a stop before the file was complete. `created` says the call had
// created the file on the share (its CREATE succeeded), so an incomplete file by that name is there
// for the caller to remove.
class SMB2UploadFailure : public std::exception {
public:
    enum class Kind { remote, source, shortWrite, cancelled };

    static SMB2UploadFailure remote(std::uint32_t status, bool created = false)
    {
        return {Kind::remote, status, 0, created};
    }
    static SMB2UploadFailure source(int errnoValue, bool created = false)
    {
        return {Kind::source, 0, errnoValue, created};
    }
    static SMB2UploadFailure shortWrite(std::int64_t confirmed, std::int64_t sent)
    {
        SMB2UploadFailure failure{Kind::shortWrite, 0, 0, true};
        failure.confirmed_ = confirmed;
        failure.sent_ = sent;
        return failure;
    }
    static SMB2UploadFailure cancelled(bool created = false) { return {Kind::cancelled, 0, 0, created}; }

    Kind kind() const { return kind_; }
    std::uint32_t status() const { return status_; }
    int errnoValue() const { return errno_; }
    bool created() const { return created_; }
    std::int64_t confirmed() const { return confirmed_; }
    std::int64_t sent() const { return sent_; }
    // The errno that stands for the failure: the status's, the source's, EIO for a short write, or
    // ECANCELED.
    int posixErrno() const;
    const char* what() const noexcept override;
    bool operator==(const SMB2UploadFailure& other) const
    {
        return kind_ == other.kind_ && status_ == other.status_ && errno_ == other.errno_ &&
               created_ == other.created_ && confirmed_ == other.confirmed_ && sent_ == other.sent_;
    }

private:
    SMB2UploadFailure(Kind kind, std::uint32_t status, int errnoValue, bool created)
        : kind_(kind), status_(status), errno_(errnoValue), created_(created)
    {
    }

    Kind kind_;
    std::uint32_t status_;
    int errno_;
    bool created_;
    std::int64_t confirmed_ = 0;
    std::int64_t sent_ = 0;
};

// The upload's callbacks, all called on the uploading thread between transport calls.
// `shouldContinue` is asked once per turn until it says false (it may block while paused);
// `onStart` comes just before a job's first request; `onBytes` gets the running total the server
// confirmed in WRITE replies' counts; `onComplete` comes at most once per job (none for a job never started)
// and may throw, which stops the upload: the error is thrown once the window has drained. The jobs they get
// are the elements of the list given to putFiles. `onLeftBehind` names the started jobs that may have left an
// incomplete file on the share without an `onComplete`: those in flight when a transport or protocol error or
// a stop ends the call (a reply that is not believed included), called once the replies still owed have been
// waited out (Limits::drain) and before the error is thrown, and those stopped part-way after `onComplete`
// threw. `created` is true when the call's own CREATE of the file is known to have succeeded; false when that
// is not known (a small file's compound in flight when the connection went), so the name may belong to
// a file that was there before. `owed` is true when a request of the file was still unanswered at the
// end of the wait-out while the connection stood: the server may still run it.
// `claim`, when given, is asked once for each job just before it would start (before its source is
// read): false passes it over without any callback, as another upload took it.
struct SMB2UploadCallbacks {
    std::function<bool(const SMB2UploadJob&)> claim;
    std::function<bool()> shouldContinue;
    std::function<void(const SMB2UploadJob&)> onStart;
    std::function<void(std::int64_t)> onBytes;
    std::function<void(const SMB2UploadJob&, const std::optional<SMB2UploadFailure>&)> onComplete;
    std::function<void(const SMB2UploadJob&, bool created, bool owed)> onLeftBehind;
};

class SMB2Client {
public:
    using Limits = SMB2ClientLimits;

    static constexpr int maxCredits = 512;
    static constexpr std::size_t minWriteSize = 65'536;
    // How long a cached address of a DNS-SD service may take to answer before the service is asked.
    static constexpr double cachedAddressSeconds = 1.5;

    // A connected client. A mount that names a user needs a credential (`unsupported` otherwise,
    // before anything is opened); a mount without one logs in as a guest. `timeout` bounds opening
    // the transport. Every wait of the set-up and of the requests after it (the wait-out aside) ends
    // soon after `stop` turns true, with CancellationError. Throws SMB2Error, the transport's errors,
    // or CancellationError; a failed set-up leaves nothing open. A NEGOTIATE reply that chooses a
    // dialect the client did not offer is a protocol error.
    static std::unique_ptr<SMB2Client> connect(const SMBMountInfo& mount, const std::optional<SMBCredential>& credential,
                                               double timeout, const Limits& limits = {},
                                               const SMB2NWTransport::StopCheck& stop = {});

    ~SMB2Client();
    SMB2Client(const SMB2Client&) = delete;
    SMB2Client& operator=(const SMB2Client&) = delete;

    // Sends TREE_DISCONNECT and LOGOFF (signed when the session is), reads no reply and closes the
    // transport. True when nothing the server was sent can still run: no reply is owed, or the server
    // ended the connection. With `confirmEnd`, a server that still owes replies is given what is left of
    // the wait-out's bound (Limits::drain from the start of the wait-out, or from now when there was
    // none) to end its side once this one has ended. Never throws; a second call only answers again.
    bool disconnect(bool confirmEnd = false);

    // Throws protocolError("Missing or invalid SMB2 reply signature") when the session is signed and
    // `message` (one reply's own bytes) is a final reply whose signature is missing or wrong.
    // Interim replies (pending with the asynchronous flag) are not signed and are not checked.
    void checkReplySignature(SMB2View message, const SMB2Header& header) const;

    SMB2NWTransport& transport() { return *transport_; }
    std::uint64_t nextMessageId() const { return nextMessageId_; }
    std::uint64_t sessionId() const { return sessionId_; }
    std::uint32_t treeId() const { return treeId_; }
    int availableCredits() const { return availableCredits_; }
    const std::optional<SMB2Bytes>& signingKey() const { return signingKey_; }
    std::uint16_t dialectRevision() const { return dialectRevision_; }
    std::size_t maxWriteSize() const { return maxWriteSize_; }
    bool isDisconnected() const { return disconnected_; }
    const Limits& limits() const { return limits_; }

    // The most compounds the pipeline keeps in flight, and the credits each of its messages asks for.
    static constexpr std::size_t pipelineWindow = 64;
    static constexpr std::uint16_t pipelineCreditRequest = 8;

    // One related compound per item (build gives its requests, headers are written here), up to
    // pipelineWindow in flight as far as credits allow; with nothing in flight a compound is always
    // sent; an item that builds no request is passed over. `onResult` sees each item with its
    // compound's first failure, in completion order. Its first error ends the issuing: the compounds
    // in flight are received without calling it again, then the error is thrown. A transport or
    // protocol error (a stop included) ends the call: the replies still owed are waited out
    // (drainReplies), `onUnanswered` sees each item whose compound had no believed answer (`owed`
    // when its reply never came while the connection stood), then the error is thrown.
    template <typename Item>
    void pipeline(const std::vector<Item>& items,
                  const std::function<std::vector<SMB2Request>(const Item&)>& build,
                  const std::function<void(const Item&, std::optional<std::uint32_t>)>& onResult,
                  const std::function<void(const Item&, bool owed)>& onUnanswered = {})
    {
        pipelineIndexed(
            items.size(), [&](std::size_t index) { return build(items[index]); },
            [&](std::size_t index, std::optional<std::uint32_t> status) {
                if (onResult) {
                    onResult(items[index], status);
                }
            },
            [&](std::size_t index, bool owed) {
                if (onUnanswered) {
                    onUnanswered(items[index], owed);
                }
            });
    }

    // Upload limits: streamed files are above the chunk size, those above largeFile are streamed
    // alone, at most maxOpenStreamed are open at once, within payloadWindow bytes in flight.
    static constexpr std::size_t maxChunk = 1'048'576;
    static constexpr std::size_t payloadWindow = 8'388'608;
    static constexpr std::int64_t largeFile = 4'194'304;
    static constexpr std::size_t maxOpenStreamed = 8;

    // Uploads regular files into the share, each created new (an existing name fails that file):
    // a small file as one related compound (CREATE, WRITE, SET_INFO, CLOSE), a larger one opened
    // once and streamed with pipelined WRITEs. A file succeeds only when every WRITE reply has
    // confirmed all the bytes it carried; a shorter count fails the file as `shortWrite`. A file that
    // fails or stops part-way is closed without its time, so it cannot pass for a complete copy; a
    // small file's compound has closed it with its time before the count is known, so it too is
    // reported `created`, for the caller to remove. Transport and protocol errors (a CREATE reply
    // shorter than 144 bytes: "Short CREATE response", a WRITE reply without its count) end the call
    // at once; the files in flight then go to `onLeftBehind`.
    void putFiles(const std::vector<SMB2UploadJob>& jobs, const SMB2UploadCallbacks& callbacks);
    // A small source read whole (O_NOFOLLOW), cut at the size it had when opened; throws
    // SMB2UploadFailure::source.
    static SMB2Bytes readWhole(const std::string& path);
    // The credit charge of a request carrying `bytes` bytes on this session's dialect.
    std::uint16_t creditCharge(std::size_t bytes) const;

    // The compound bookkeeping, for the upload that drives it directly. `sendCompound` sends complete
    // headers (signed when the session is) and registers their message ids; it returns the first.
    // `receiveCompoundResponse` reads frames until some compound has all its final replies and hands
    // complete compounds out one per call, in completion order; it throws connectionFailed("receive
    // timeout") once Limits::finalReply has passed in it without a final reply to a request. Final replies whose id is in
    // `keepReplyOf` are stored whole in `keptReplies` for their sender to take out.
    std::uint64_t sendCompound(const std::vector<SMB2Message>& messages);
    // The same for one request already framed (and signed) whole, with `header` its header.
    std::uint64_t sendFramed(SMB2View frame, const SMB2Header& header);
    SMB2CompoundResult receiveCompoundResponse();
    // Message ids for a request charging `creditCharge` credits (at least one id).
    std::uint64_t takeMessageIds(std::uint16_t creditCharge);
    // After a failure or a stop with requests in flight: outside the calling task's cancellation and
    // the stop check, reads replies until none is owed, the connection ends or Limits::drain has
    // passed since the wait-out began; nothing read is handed out or believed. True when nothing sent
    // can still run (no reply is owed, or the server ended the connection). Never throws; a wait-out
    // that begins with replies owed is logged.
    bool drainReplies();
    // Whether the compound sent first as `messageId` still waits for a reply on a connection the
    // server has not ended: what it asked for may still happen.
    bool isOwed(std::uint64_t messageId) const;
    // When the last final reply to a request came (the end of the set-up before any).
    SMB2NWTransport::Clock::time_point lastAnswer() const { return lastAnswer_; }
    // After a wait for a final reply timed out: how long the server then had sent none, from the start
    // of that wait to the first final reply of the wait-out after it, or to the wait-out's end when
    // none came (to now while it runs).
    SMB2NWTransport::Clock::duration silence() const;
    // The balance after a result: raised by what it granted, capped at maxCredits; spent by sends.
    void addCredits(int granted);
    void spendCredits(int count);
    std::set<std::uint64_t>& keepReplyOf = compounds_.keepReplyOf;
    std::map<std::uint64_t, SMB2Bytes>& keptReplies = compounds_.keptReplies;

private:
    SMB2Client() = default;

    void pipelineIndexed(std::size_t count, const std::function<std::vector<SMB2Request>(std::size_t)>& build,
                         const std::function<void(std::size_t, std::optional<std::uint32_t>)>& onResult,
                         const std::function<void(std::size_t, bool)>& onUnanswered);
    void pipelineTurns(std::size_t count, const std::function<std::vector<SMB2Request>(std::size_t)>& build,
                       const std::function<void(std::size_t, std::optional<std::uint32_t>)>& onResult,
                       std::map<std::uint64_t, std::size_t>& inFlight);

    SMB2CompoundBook compounds_;
    // The frame being sent, its storage kept between sends.
    SMB2Bytes sendBuffer_;

    std::unique_ptr<SMB2NWTransport> transport_;
    std::uint64_t nextMessageId_ = 0;
    std::uint64_t sessionId_ = 0;
    std::uint32_t treeId_ = 0;
    int availableCredits_ = 0;
    std::optional<SMB2Bytes> signingKey_;
    std::uint16_t dialectRevision_ = 0;
    std::size_t maxWriteSize_ = minWriteSize;
    bool disconnected_ = false;
    Limits limits_;
    SMB2NWTransport::Clock::time_point lastAnswer_{};
    // When the last wait for a final reply began (its call, or the final reply before it), and when
    // the silence that followed ended within the wait-out.
    SMB2NWTransport::Clock::time_point waitingSince_{};
    std::optional<SMB2NWTransport::Clock::time_point> silenceEnd_;
    // When the wait-out ends, once it has begun.
    std::optional<SMB2NWTransport::Clock::time_point> waitOutEnd_;

    friend struct SMB2SessionSetup;
    friend struct SMB2UploadRun;
};

} // namespace sorvel::core
