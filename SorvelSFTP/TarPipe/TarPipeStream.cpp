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
    BoundedByteQueue queue(settings.bufferLimit, streamBatch);
    std::vector<TarStreamProducer::Member> members;
    for (const auto& item : plan.items) {
        const auto root = RemotePath::lastComponent(item.remotePath);
        for (const auto& entry : item.scanned.entries) {
            members.push_back({entry, root});
        }
    }
    std::int64_t archiveByteCount = 0;
    std::mutex countMutex;
    Bytes pathLine(tmp.begin(), tmp.end());
    pathLine.push_back('\n');
    Flag channelFailed;
    auto stderrCollector = spawn([channel] { return collectStderr(*channel); });
    auto collectedStderr = [&stderrCollector] { return stderrCollector.get(); };
    const TarStreamProducer producer{std::clamp<std::int64_t>(settings.bufferLimit, 512, 65536)};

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
    const auto channelFailure = [&channelFailed](const std::exception_ptr& error) {
        if (!isCancellation(error)) {
            channelFailed.set();
        }
    };

    std::vector<Task<void>> workers;
    CloseOnError closeOnError{*channel};
    workers.push_back(worker([&] {
        try {
            while (auto chunk = channel->read()) {
                token.note("tar: unexpected stdout", LogLevel::notice, {{"bytes", std::to_string(chunk->size())}});
            }
        } catch (...) {
            channelFailure(std::current_exception());
            throw;
        }
    }));
    workers.push_back(worker([&] {
        TarStreamProducer::Callbacks callbacks;
        callbacks.onFileStart = [&](const LocalEntry& entry) { progress.setCurrentFile(entry.displayPath); };
        callbacks.onBytes = [&](std::int64_t count) { progress.addBytes(count); };
        callbacks.onEntryDone = [&](const LocalEntry&) { progress.addItem(); };
        callbacks.onChanged = [&](const LocalEntry& entry, std::int64_t now) { state().changed.append({entry, now}); };
        try {
            auto total = producer.produce(
                members,
                [&](Bytes piece) {
                    recovery.gate();
                    queue.push(std::move(piece));
                },
                callbacks);
            {
                std::lock_guard lock(countMutex);
                archiveByteCount = total;
            }
            queue.finish();
        } catch (...) {
            queue.fail(std::current_exception());
            throw;
        }
    }));
    workers.push_back(worker([&] {
        auto sent = [&](auto send) {
            try {
                send();
            } catch (...) {
                channelFailure(std::current_exception());
                queue.fail(std::current_exception());
                throw;
            }
        };
        sent([&] { channel->write(pathLine); });
        for (;;) {
            std::optional<Bytes> batch;
            try {
                batch = queue.pop();
                if (batch) {
                    recovery.gate();
                }
            } catch (...) {
                queue.fail(std::current_exception());
                throw;
            }
            if (!batch) {
                sent([&] { channel->sendEOF(); });
                return;
            }
            sent([&] { channel->write(*batch); });
            queue.acknowledge(static_cast<std::int64_t>(batch->size()));
        }
    }));

    for (std::size_t ended = 0; ended < workers.size(); ++ended) {
        auto error = endings.next();
        if (!error) {
            continue;
        }
        std::optional<RemoteTarError> remote;
        if (channelFailed.isSet()) {
            remote = tarFailure(error, *channel, collectedStderr);
        }
        channel->close();
        queue.fail(error);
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

    std::int32_t status = 0;
    try {
        status = channel->exitStatus();
    } catch (...) {
        auto error = std::current_exception();
        if (auto remote = tarFailure(error, *channel, collectedStderr)) {
            logRemoteFailure(token, *remote);
            throw *remote;
        }
        throw;
    }
    auto text = TarPipe::errorOutput(collectedStderr());
    token.note("tar: remote exit", LogLevel::info, {{"status", std::to_string(status)}, {"stderr", text}});
    if (status != 0) {
        throw RemoteTarError(status, text);
    }
    const auto peak = queue.peak();
    std::int64_t archiveBytes = 0;
    {
        std::lock_guard lock(countMutex);
        archiveBytes = archiveByteCount;
    }
    token.note("tar: stream complete", LogLevel::info,
               {{"archiveBytes", std::to_string(archiveBytes)},
                {"peakBuffered", std::to_string(peak)},
                {"bufferLimit", std::to_string(settings.bufferLimit)}});
    return {peak, settings.bufferLimit, archiveBytes};
}

} // namespace sorvel::sftp
