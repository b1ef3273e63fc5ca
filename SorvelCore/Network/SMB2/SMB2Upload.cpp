// The upload of SMB2Client: small files as one related compound each, larger ones opened once and
// streamed with pipelined WRITEs, within the payload window, the compound window and the credits.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"

namespace sorvel::core {

namespace {

constexpr std::uint16_t writeCreditRequest = 64;
constexpr std::uint16_t streamedCreateCreditRequest = 32;
constexpr std::uint16_t closeCreditRequest = 16;
constexpr std::uint16_t smallCreditRequest = 8;
constexpr std::uint32_t createNew = 2; // FILE_CREATE: fails when the name exists
constexpr std::uint16_t dialectWithMultiCredit = 0x0210;

int errnoOrEIO()
{
    return errno != 0 ? errno : EIO;
}

int openSource(const std::string& path)
{
    errno = 0;
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

int SMB2UploadFailure::posixErrno() const
{
    switch (kind_) {
    case Kind::remote:
        return SMB2NTStatus::toPOSIXErrno(status_);
    case Kind::source:
        return errno_;
    case Kind::shortWrite:
        return EIO;
    case Kind::cancelled:
        break;
    }
    return ECANCELED;
}

const char* SMB2UploadFailure::what() const noexcept
{
    switch (kind_) {
    case Kind::remote:
        return "remote";
    case Kind::source:
        return "source";
    case Kind::shortWrite:
        return "shortWrite";
    case Kind::cancelled:
        break;
    }
    return "cancelled";
}

std::uint16_t SMB2Client::creditCharge(std::size_t bytes) const
{
    if (dialectRevision_ < dialectWithMultiCredit) {
        return 1;
    }
    return static_cast<std::uint16_t>(std::max<std::size_t>((bytes + 65'535) / 65'536, 1));
}

SMB2Bytes SMB2Client::readWhole(const std::string& path)
{
    const int fd = openSource(path);
    if (fd < 0) {
        throw SMB2UploadFailure::source(errnoOrEIO());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errnoOrEIO();
        ::close(fd);
        throw SMB2UploadFailure::source(error);
    }
    SMB2Bytes data;
    if (info.st_size > 0) {
        data.resize(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (filled < data.size()) {
            errno = 0;
            const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                const int error = errnoOrEIO();
                ::close(fd);
                throw SMB2UploadFailure::source(error);
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        data.resize(filled);
    }
    ::close(fd);
    return data;
}

// One call of putFiles: its window, its open streamed files and the compounds in flight.
struct SMB2UploadRun {
    struct OpenFile {
        const SMB2UploadJob* job = nullptr;
        int fd = -1;
        std::optional<SMB2FileID> fileId;
        bool eof = false;
        std::optional<SMB2UploadFailure> failure;
        int writesInFlight = 0;
        bool closing = false;
        std::uint64_t offset = 0;
        // Bytes the server's WRITE replies confirmed; the file is whole only when it reaches offset.
        std::uint64_t confirmed = 0;
    };
    enum class Kind { small, create, write, close };
    using UploadKind = SMB2UploadFailure::Kind;
    struct Request {
        Kind kind;
        const SMB2UploadJob* job = nullptr;
        std::shared_ptr<OpenFile> file;
        std::size_t bytes = 0;
        // The WRITE whose reply tells what the server took: the request itself, or a small file's
        // second message.
        std::optional<std::uint64_t> writeId;
        // What its data adds to the job's record of what was sent, once the server confirms it whole.
        std::shared_ptr<const SentBytes::Taken> sent;
    };

    SMB2UploadRun(SMB2Client& client, const std::vector<SMB2UploadJob>& jobs,
                  const SMB2UploadCallbacks& callbacks)
        : client(client), jobs(jobs), callbacks(callbacks),
          chunk(std::min(client.maxWriteSize_, SMB2Client::maxChunk)),
          fullChunkCharge(client.creditCharge(chunk)), writeFrame(SMB2Wire::writeFrameDataOffset + chunk)
    {
    }
    SMB2UploadRun(const SMB2UploadRun&) = delete;
    SMB2UploadRun& operator=(const SMB2UploadRun&) = delete;

    SMB2Client& client;
    const std::vector<SMB2UploadJob>& jobs;
    const SMB2UploadCallbacks& callbacks;
    std::size_t chunk;
    std::uint16_t fullChunkCharge;
    // One WRITE's frame, whose chunk is read straight into its place and sent from there.
    SMB2Bytes writeFrame;
    std::map<std::uint64_t, Request> inFlight;
    std::vector<std::shared_ptr<OpenFile>> open;
    std::size_t payload = 0;
    std::size_t writes = 0;
    std::int64_t confirmed = 0;
    std::size_t next = 0;
    std::optional<std::pair<std::size_t, SMB2Bytes>> waiting;
    std::exception_ptr stored;
    bool stopping = false;
    // A job listed as small whose file has grown past one chunk: it is streamed instead.
    std::optional<std::size_t> grown;
    // The job this call has claimed and not yet started (it waits for room).
    std::optional<std::size_t> claimed;

    ~SMB2UploadRun()
    {
        for (const auto& file : open) {
            closeSource(*file);
        }
    }

    static void closeSource(OpenFile& file)
    {
        if (file.fd >= 0) {
            ::close(file.fd);
            file.fd = -1;
        }
    }

    std::size_t nonWrites() const { return inFlight.size() - writes; }
    int credits() const { return client.availableCredits_; }

    SMB2Header header(SMB2Command command, std::uint16_t charge, std::uint16_t creditRequest,
                      std::uint32_t flags)
    {
        SMB2Header out;
        out.creditCharge = charge;
        out.command = static_cast<std::uint16_t>(command);
        out.creditRequestOrResponse = creditRequest;
        out.flags = flags;
        out.messageId = client.takeMessageIds(charge);
        out.treeId = client.treeId_;
        out.sessionId = client.sessionId_;
        return out;
    }

    void complete(const SMB2UploadJob& job, const std::optional<SMB2UploadFailure>& failure)
    {
        if (stored) {
            // Not reported after the caller's error; an incomplete file of the call's own still is.
            if (failure && failure->created()) {
                leftBehind(job, true);
            }
            return;
        }
        try {
            if (callbacks.onComplete) {
                callbacks.onComplete(job, failure);
            }
        } catch (...) {
            stored = std::current_exception();
            stopping = true;
        }
    }

    void leftBehind(const SMB2UploadJob& job, bool created, bool owed = false) const
    {
        if (callbacks.onLeftBehind) {
            callbacks.onLeftBehind(job, created, owed);
        }
    }

    // The jobs in flight when the call ends on a transport or protocol error or a stop: a streamed
    // file with its handle was created by the call; a small file's compound or a CREATE without its
    // reply may or may not have created one. A job with a request the server never answered may
    // still change on the share.
    void leaveInFlight()
    {
        std::map<const SMB2UploadJob*, bool> owed;
        for (const auto& [id, request] : inFlight) {
            owed[request.job] = owed[request.job] || client.isOwed(id);
        }
        std::set<const SMB2UploadJob*> seen;
        for (const auto& file : open) {
            seen.insert(file->job);
            leftBehind(*file->job, file->fileId.has_value(), owed[file->job]);
        }
        for (const auto& [id, request] : inFlight) {
            if (request.kind == Kind::small && seen.insert(request.job).second) {
                leftBehind(*request.job, false, owed[request.job]);
            }
        }
    }

    // What a WRITE of the job's, about to go out, may add to its record of what was sent.
    static std::shared_ptr<const SentBytes::Taken> sentPart(const SMB2UploadJob& job, std::uint64_t offset,
                                                            std::span<const std::uint8_t> bytes)
    {
        if (!job.sent) {
            return nullptr;
        }
        return std::make_shared<const SentBytes::Taken>(
            SentBytes::take(static_cast<std::int64_t>(offset), bytes));
    }

    // Only a WRITE the server confirmed whole counts as sent.
    static void acknowledge(const Request& request, std::size_t taken)
    {
        if (request.sent && taken == request.bytes) {
            request.job->sent->acknowledged(*request.sent);
        }
    }

    void reportBytes()
    {
        if (callbacks.onBytes) {
            callbacks.onBytes(confirmed);
        }
    }

    void removeOpen(const std::shared_ptr<OpenFile>& file)
    {
        closeSource(*file);
        open.erase(std::remove(open.begin(), open.end(), file), open.end());
    }

    void run()
    {
        try {
            turns();
        } catch (...) {
            // Requests the server has not answered may still run there: their replies are waited
            // out (within the bound, whatever ended the call, a cancellation included) before
            // anything in flight is named for removal, so nothing the caller removes is made again
            // behind it.
            client.drainReplies();
            leaveInFlight();
            throw;
        }
        if (stored) {
            std::rethrow_exception(stored);
        }
    }

    void turns()
    {
        for (;;) {
            if (!stopping && callbacks.shouldContinue && !callbacks.shouldContinue()) {
                stopping = true;
            }
            feedOpenFiles();
            if (!stopping) {
                startJobs();
            }
            if (inFlight.empty()) {
                break;
            }
            const SMB2CompoundResult result = client.receiveCompoundResponse();
            client.addCredits(result.creditsGranted);
            handle(result);
        }
    }

    static bool writable(const OpenFile& file) { return !file.closing && !file.eof && !file.failure; }

    bool roomForWrite() const
    {
        return inFlight.empty() ||
               (credits() >= fullChunkCharge && payload + chunk <= SMB2Client::payloadWindow);
    }

    void feedOpenFiles()
    {
        const auto firstWritable =
            std::find_if(open.begin(), open.end(), [](const auto& file) { return writable(*file); });
        OpenFile* current = firstWritable == open.end() ? nullptr : firstWritable->get();
        const auto files = open; // sending closes removes nothing, but keep the walk independent of the list
        for (std::size_t index = 0; index < files.size(); ++index) {
            const auto& file = files[index];
            if (file->closing || !file->fileId) {
                continue;
            }
            if (file.get() == current && !stopping) {
                sendWrites(file);
                if (!writable(*file)) {
                    current = nullptr;
                    for (std::size_t later = index + 1; later < files.size(); ++later) {
                        if (writable(*files[later])) {
                            current = files[later].get();
                            break;
                        }
                    }
                }
            }
            if (stopping && !file->eof && !file->failure) {
                file->failure = SMB2UploadFailure::cancelled(true);
            }
            if ((file->eof || file->failure) && file->writesInFlight == 0 &&
                (inFlight.empty() || (nonWrites() < SMB2Client::pipelineWindow && credits() >= 2 &&
                                      payload <= SMB2Client::payloadWindow))) {
                sendClose(file);
            }
        }
    }

    void sendWrites(const std::shared_ptr<OpenFile>& file)
    {
        while (roomForWrite()) {
            errno = 0;
            const ssize_t got = ::read(file->fd, writeFrame.data() + SMB2Wire::writeFrameDataOffset, chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                file->failure = SMB2UploadFailure::source(errnoOrEIO(), true);
                return;
            }
            if (got == 0) {
                file->eof = true;
                return;
            }
            const auto count = static_cast<std::size_t>(got);
            const SMB2Header write = header(SMB2Command::write, client.creditCharge(count), writeCreditRequest, 0);
            const auto frame = std::span(writeFrame).first(SMB2Wire::writeFrameDataOffset + count);
            SMB2Wire::frameWriteAround(frame, write, *file->fileId, file->offset, client.signingKey_);
            client.keepReplyOf.insert(write.messageId);
            auto sent = sentPart(*file->job, file->offset, frame.subspan(SMB2Wire::writeFrameDataOffset));
            const std::uint64_t id = client.sendFramed(frame, write);
            client.spendCredits(write.creditCharge);
            inFlight[id] = {Kind::write, file->job, file, count, id, std::move(sent)};
            payload += count;
            file->offset += count;
            ++file->writesInFlight;
            ++writes;
        }
    }

    // A complete file gets its time, then its close; one that failed or stopped part-way only its
    // close, so the incomplete copy does not carry the source's time.
    void sendClose(const std::shared_ptr<OpenFile>& file)
    {
        file->closing = true;
        if (!file->fileId) {
            return;
        }
        std::vector<SMB2Message> messages;
        if (!file->failure) {
            messages.emplace_back(
                header(SMB2Command::setInfo, 1, closeCreditRequest, 0),
                SMB2Wire::encodeSetBasicInfoBody(*file->fileId, file->job->mtimeUnix, false));
        }
        messages.emplace_back(header(SMB2Command::close, 1, closeCreditRequest, 0),
                              SMB2Wire::encodeCloseBody(*file->fileId));
        const std::uint64_t id = client.sendCompound(messages);
        client.spendCredits(static_cast<int>(messages.size()));
        inFlight[id] = {Kind::close, file->job, file, 0, std::nullopt, nullptr};
    }

    bool roomForRequest(int creditsNeeded, std::size_t bytes) const
    {
        return inFlight.empty() || (nonWrites() < SMB2Client::pipelineWindow && credits() >= creditsNeeded &&
                                    payload + bytes <= SMB2Client::payloadWindow);
    }

    void startJobs()
    {
        while (next < jobs.size() && !stopping) {
            const SMB2UploadJob& job = jobs[next];
            if (claimed != next) {
                if (callbacks.claim && !callbacks.claim(job)) {
                    ++next;
                    continue;
                }
                claimed = next;
            }
            if (job.size > static_cast<std::int64_t>(chunk) || grown == next) {
                if (!startStreamed(job)) {
                    return;
                }
            } else if (!startSmall(job)) {
                return;
            }
            ++next;
        }
    }

    bool startStreamed(const SMB2UploadJob& job)
    {
        if (job.size > SMB2Client::largeFile) {
            if (!open.empty()) {
                return false;
            }
        } else if (open.size() >= SMB2Client::maxOpenStreamed ||
                   std::any_of(open.begin(), open.end(),
                               [](const auto& file) { return file->job->size > SMB2Client::largeFile; })) {
            return false;
        }
        if (!roomForRequest(1, 0)) {
            return false;
        }
        const int fd = openSource(job.sourcePath);
        if (fd < 0) {
            complete(job, SMB2UploadFailure::source(errnoOrEIO()));
            return true;
        }
        if (callbacks.onStart) {
            callbacks.onStart(job);
        }
        auto file = std::make_shared<OpenFile>();
        file->job = &job;
        file->fd = fd;
        open.push_back(file);
        SMB2Header create = header(SMB2Command::create, 1, streamedCreateCreditRequest, 0);
        client.keepReplyOf.insert(create.messageId);
        const std::uint64_t id = client.sendCompound(
            {{std::move(create), SMB2Wire::encodeCreateBody(job.relativeSMBPath, false, createNew)}});
        client.spendCredits(1);
        inFlight[id] = {Kind::create, &job, file, 0, std::nullopt, nullptr};
        return true;
    }

    bool startSmall(const SMB2UploadJob& job)
    {
        SMB2Bytes data;
        if (waiting && waiting->first == next) {
            data = std::move(waiting->second);
            waiting.reset();
        } else {
            try {
                data = SMB2Client::readWhole(job.sourcePath);
            } catch (const SMB2UploadFailure& failure) {
                complete(job, failure);
                return true;
            }
        }
        if (data.size() > chunk) {
            // The file grew past one chunk since it was listed: one WRITE cannot carry it, so it is
            // streamed and read to its end like any larger file.
            grown = next;
            return startStreamed(job);
        }
        const int needed = data.empty() ? 3 : client.creditCharge(data.size()) + 3;
        if (!roomForRequest(needed, data.size())) {
            waiting.emplace(next, std::move(data));
            return false;
        }
        if (callbacks.onStart) {
            callbacks.onStart(job);
        }
        const SMB2FileID& related = SMB2FileID::compoundRelated();
        std::vector<SMB2Message> messages;
        messages.emplace_back(header(SMB2Command::create, 1, smallCreditRequest, 0),
                              SMB2Wire::encodeCreateBody(job.relativeSMBPath, false, createNew));
        std::optional<std::uint64_t> writeId;
        if (!data.empty()) {
            messages.emplace_back(header(SMB2Command::write, client.creditCharge(data.size()),
                                         smallCreditRequest, SMB2HeaderFlags::relatedOperation),
                                  SMB2Wire::encodeWriteBody(related, 0, data));
            writeId = messages.back().first.messageId;
            client.keepReplyOf.insert(*writeId);
        }
        messages.emplace_back(
            header(SMB2Command::setInfo, 1, smallCreditRequest, SMB2HeaderFlags::relatedOperation),
            SMB2Wire::encodeSetBasicInfoBody(related, job.mtimeUnix, false));
        messages.emplace_back(
            header(SMB2Command::close, 1, smallCreditRequest, SMB2HeaderFlags::relatedOperation),
            SMB2Wire::encodeCloseBody(related));
        auto sent = sentPart(job, 0, data);
        const std::uint64_t id = client.sendCompound(messages);
        client.spendCredits(needed);
        inFlight[id] = {Kind::small, &job, nullptr, data.size(), writeId, std::move(sent)};
        payload += data.size();
        return true;
    }

    void handle(const SMB2CompoundResult& result)
    {
        const auto found = inFlight.find(result.messageId);
        if (found == inFlight.end()) {
            return;
        }
        // Kept in flight until its reply is believed: one that is not ends the call with the
        // request's file still named as left behind.
        const Request request = found->second;
        switch (request.kind) {
        case Kind::create: {
            auto& file = *request.file;
            const auto kept = client.keptReplies.extract(result.messageId);
            if (result.firstFailureStatus) {
                file.failure = SMB2UploadFailure::remote(*result.firstFailureStatus);
            } else {
                file.fileId = SMB2Wire::createResponseFileId(kept.empty() ? SMB2View() : SMB2View(kept.mapped()));
            }
            inFlight.erase(result.messageId);
            if (!file.fileId) {
                removeOpen(request.file);
                complete(*request.job, file.failure);
            }
            break;
        }
        case Kind::write: {
            auto& file = *request.file;
            const std::size_t taken = writtenCount(request, result);
            inFlight.erase(result.messageId);
            payload -= request.bytes;
            --file.writesInFlight;
            --writes;
            if (result.firstFailureStatus) {
                if (!file.failure) {
                    file.failure = SMB2UploadFailure::remote(*result.firstFailureStatus, true);
                }
            } else {
                file.confirmed += taken;
                confirmed += static_cast<std::int64_t>(taken);
                if (taken < request.bytes && !file.failure) {
                    file.failure = SMB2UploadFailure::shortWrite(0, 0); // the counts are known at the close
                }
                acknowledge(request, taken);
                if (!stored) {
                    reportBytes();
                }
            }
            break;
        }
        case Kind::close: {
            auto& file = *request.file;
            inFlight.erase(result.messageId);
            removeOpen(request.file);
            if (file.failure && file.failure->kind() == UploadKind::shortWrite) {
                file.failure = SMB2UploadFailure::shortWrite(static_cast<std::int64_t>(file.confirmed),
                                                             static_cast<std::int64_t>(file.offset));
            }
            complete(*request.job, file.failure);
            break;
        }
        case Kind::small: {
            const std::size_t taken = writtenCount(request, result);
            inFlight.erase(result.messageId);
            payload -= request.bytes;
            if (!result.firstFailureStatus && taken < request.bytes) {
                // Already closed with its time by the compound: a file that looks whole and is not.
                confirmed += static_cast<std::int64_t>(taken);
                reportBytes();
                complete(*request.job, SMB2UploadFailure::shortWrite(static_cast<std::int64_t>(taken),
                                                                     static_cast<std::int64_t>(request.bytes)));
            } else if (!result.firstFailureStatus) {
                confirmed += static_cast<std::int64_t>(request.bytes);
                acknowledge(request, request.bytes);
                reportBytes();
                complete(*request.job, std::nullopt);
            } else {
                const bool created =
                    !result.statuses.empty() && result.statuses.front().second == SMB2Status::success;
                complete(*request.job, SMB2UploadFailure::remote(*result.firstFailureStatus, created));
            }
            break;
        }
        }
    }

    // The bytes the server says its WRITE took, from the kept reply (taken out whatever the status);
    // all of them for a request without data. A successful WRITE reply without its count, or one that
    // confirms more than it was sent, is no reply to believe.
    std::size_t writtenCount(const Request& request, const SMB2CompoundResult& result)
    {
        if (!request.writeId) {
            return request.bytes;
        }
        const auto kept = client.keptReplies.extract(*request.writeId);
        if (result.firstFailureStatus) {
            return 0;
        }
        const std::uint32_t count = SMB2Wire::writeResponseCount(kept.empty() ? SMB2View() : SMB2View(kept.mapped()));
        if (count > request.bytes) {
            throw SMB2Error::protocolError("WRITE reply confirms " + std::to_string(count) + " bytes of " +
                                           std::to_string(request.bytes) + " sent");
        }
        return count;
    }
};

void SMB2Client::putFiles(const std::vector<SMB2UploadJob>& jobs, const SMB2UploadCallbacks& callbacks)
{
    SMB2UploadRun run(*this, jobs, callbacks);
    run.run();
}

} // namespace sorvel::core
