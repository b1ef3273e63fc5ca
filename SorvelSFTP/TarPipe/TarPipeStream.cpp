// The transfer itself: the path line, the archive and end of file on the command's standard input,
// written by three workers at once (the producer into a bounded queue, a writer from it to the channel,
// and a watcher of standard output) while a fourth collects standard error; then the remote tar's exit.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelSFTP/TarPipe/BoundedByteQueue.h"
#include "SorvelSFTP/TarPipe/TarPipeRunState.h"
#include "SorvelSFTP/TarPipe/TarPipeUploader.h"
#include "SorvelSFTP/TarPipe/TarStreamProducer.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Upload/UploadPlan.h"

namespace sorvel::sftp {

namespace {

// The workers' ends, in the order they come.
class Endings {
public:
    void record(std::exception_ptr error)
    {
        {
            std::lock_guard lock(mutex_);
            ended_.push_back(std::move(error));
        }
        changed_.notify_all();
    }
    // The next ending: its error, or none for a worker that finished normally.
    std::exception_ptr next()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ended_.empty(); });
        auto error = std::move(ended_.front());
        ended_.pop_front();
        return error;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::exception_ptr> ended_;
};

void logRemoteFailure(ActionToken& token, const RemoteTarError& error)
{
    token.note("tar: remote failure", LogLevel::error,
               {{"status", error.exitStatus() ? std::to_string(*error.exitStatus()) : "none"},
                {"stderr", error.stderrText()}});
}

} // namespace

namespace {

// What the stream's workers share: the bounded queue between the producer and the writer, the path
// line, whether the channel itself failed, and the archive's length once produced.
struct StreamShared {
    StreamShared(std::int64_t bufferLimit, std::int64_t batch, SSHExecChannel& channel, const std::string& tmp)
        : queue(bufferLimit, batch), channel(channel), pathLine(tmp.begin(), tmp.end())
    {
        pathLine.push_back('\n');
    }

    BoundedByteQueue queue;
    SSHExecChannel& channel;
    Bytes pathLine;
    Flag channelFailed;
    std::mutex countMutex;
    std::int64_t archiveByteCount = 0;

    void channelFailure(const std::exception_ptr& error)
    {
        if (!isCancellation(error)) {
            channelFailed.set();
        }
    }
    std::int64_t archiveBytes()
    {
        std::lock_guard lock(countMutex);
        return archiveByteCount;
    }
};

// Standard output after the marker: nothing is expected there; what comes is noted and dropped.
void watchStdout(StreamShared& shared, ActionToken& token)
{
    try {
        while (auto chunk = shared.channel.read()) {
            token.note("tar: unexpected stdout", LogLevel::notice, {{"bytes", std::to_string(chunk->size())}});
        }
    } catch (...) {
        shared.channelFailure(std::current_exception());
        throw;
    }
}

// The path line, then the queue's batches, then end of file, on the command's standard input.
void sendArchive(StreamShared& shared, TransferRecovery& recovery)
{
    auto sent = [&](auto send) {
        try {
            send();
        } catch (...) {
            shared.channelFailure(std::current_exception());
            shared.queue.fail(std::current_exception());
            throw;
        }
    };
    sent([&] { shared.channel.write(shared.pathLine); });
    for (;;) {
        std::optional<Bytes> batch;
        try {
            batch = shared.queue.pop();
            if (batch) {
                recovery.gate();
            }
        } catch (...) {
            shared.queue.fail(std::current_exception());
            throw;
        }
        if (!batch) {
            sent([&] { shared.channel.sendEOF(); });
            return;
        }
        sent([&] { shared.channel.write(*batch); });
        shared.queue.acknowledge(static_cast<std::int64_t>(batch->size()));
    }
}

// The archive of every planned entry into the queue; the length of the whole archive is kept.
void produceArchive(const UploadPlan& plan, StreamShared& shared, std::int64_t bufferLimit, ProgressReporter& progress,
                    TarPipeRunState& state, TransferRecovery& recovery)
{
    std::vector<TarStreamProducer::Member> members;
    for (const auto& item : plan.items) {
        const auto root = RemotePath::lastComponent(item.remotePath);
        for (const auto& entry : item.scanned.entries) {
            members.push_back({entry, root});
        }
    }
    const TarStreamProducer producer{std::clamp<std::int64_t>(bufferLimit, 512, 65536)};
    TarStreamProducer::Callbacks callbacks;
    callbacks.onFileStart = [&](const LocalEntry& entry) { progress.setCurrentFile(entry.displayPath); };
    callbacks.onBytes = [&](std::int64_t count) { progress.addBytes(count); };
    callbacks.onEntryDone = [&](const LocalEntry&) { progress.addItem(); };
    callbacks.onChanged = [&](const LocalEntry& entry, std::int64_t now) { state.changed.append({entry, now}); };
    try {
        auto total = producer.produce(
            members,
            [&](Bytes piece) {
                recovery.gate();
                shared.queue.push(std::move(piece));
            },
            callbacks);
        {
            std::lock_guard lock(shared.countMutex);
            shared.archiveByteCount = total;
        }
        shared.queue.finish();
    } catch (...) {
        shared.queue.fail(std::current_exception());
        throw;
    }
}

} // namespace

std::int32_t TarPipeUploader::awaitRemoteExit(SSHExecChannel& channel, const std::function<Bytes()>& errorOutput)
{
    std::int32_t status = 0;
    try {
        status = channel.exitStatus();
    } catch (...) {
        auto error = std::current_exception();
        if (auto remote = tarFailure(error, channel, errorOutput)) {
            logRemoteFailure(token, *remote);
            throw *remote;
        }
        throw;
    }
    auto text = TarPipe::errorOutput(errorOutput());
    token.note("tar: remote exit", LogLevel::info, {{"status", std::to_string(status)}, {"stderr", text}});
    if (status != 0) {
        throw RemoteTarError(status, text);
    }
    return status;
}

TarPipeStats TarPipeUploader::stream(const UploadPlan& plan, const std::shared_ptr<SSHExecChannel>& channel,
                                     const std::string& tmp)
{
    // Whatever way this step is left by an error, the channel is closed first, so that the workers and
    // the collector, whose reads end only with the channel, can be joined.
    struct CloseOnError {
        SSHExecChannel& channel;
        int pending = std::uncaught_exceptions();
        ~CloseOnError()
        {
            if (std::uncaught_exceptions() > pending) {
                channel.close();
            }
        }
    };
    StreamShared shared(settings.bufferLimit, streamBatch, *channel, tmp);
    auto stderrCollector = spawn([channel] { return collectStderr(*channel); });
    auto collectedStderr = [&stderrCollector] { return stderrCollector.get(); };

    Endings endings;
    const auto worker = [&endings](auto body) {
        return spawn([&endings, body = std::move(body)] {
            try {
                body();
                endings.record(nullptr);
            } catch (...) {
                endings.record(std::current_exception());
            }
        });
    };

    std::vector<Task<void>> workers;
    CloseOnError closeOnError{*channel};
    workers.push_back(worker([&] { watchStdout(shared, token); }));
    workers.push_back(
        worker([&] { produceArchive(plan, shared, settings.bufferLimit, progress, state(), recovery); }));
    workers.push_back(worker([&] { sendArchive(shared, recovery); }));

    for (std::size_t ended = 0; ended < workers.size(); ++ended) {
        auto error = endings.next();
        if (!error) {
            continue;
        }
        std::optional<RemoteTarError> remote;
        if (shared.channelFailed.isSet()) {
            remote = tarFailure(error, *channel, collectedStderr);
        }
        channel->close();
        shared.queue.fail(error);
        for (auto& task : workers) {
            task.cancel();
        }
        workers.clear();
        if (remote) {
            logRemoteFailure(token, *remote);
            throw *remote;
        }
        std::rethrow_exception(error);
    }
    workers.clear();

    awaitRemoteExit(*channel, collectedStderr);
    const auto peak = shared.queue.peak();
    const auto archiveBytes = shared.archiveBytes();
    token.note("tar: stream complete", LogLevel::info,
               {{"archiveBytes", std::to_string(archiveBytes)},
                {"peakBuffered", std::to_string(peak)},
                {"bufferLimit", std::to_string(settings.bufferLimit)}});
    return {peak, settings.bufferLimit, archiveBytes};
}

} // namespace sorvel::sftp
