/*
 * Passes chunks in order from enqueue() to next(), which joins small ones into one batch. A chunk
 * that arrives while the writer sleeps goes through a separate one-chunk place, the others through
 * the deque. Closing empties both and wakes the writer, which checks the closed flag before
 * looking for data.
 */
#include "SorvelSFTP/Session/OutboundQueue.h"

namespace sorvel::sftp {

bool OutboundQueue::enqueue(Bytes chunk)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        if (writerWaiting_ && !handoff_) {
            handoff_ = std::move(chunk);
            // Clearing the flag here sends a second chunk, arriving before the writer wakes, to
            // the deque.
            writerWaiting_ = false;
            wake = true;
        } else {
            chunks_.push_back(std::move(chunk));
        }
    }
    if (wake) {
        ready_.notify_one();
    }
    return true;
}

void OutboundQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        chunks_.clear();
        handoff_.reset();
    }
    ready_.notify_all();
}

std::optional<Bytes> OutboundQueue::next()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_) {
            return std::nullopt;
        }
        // Goes first: the writer sleeps only with an empty deque, so whatever is queued there now
        // came later.
        if (handoff_) {
            Bytes chunk = std::move(*handoff_);
            handoff_.reset();
            return chunk;
        }
        if (!chunks_.empty()) {
            return takeBatch(chunks_, maxBatch_);
        }
        writerWaiting_ = true;
        ready_.wait(lock, [&] { return closed_ || handoff_ || !chunks_.empty(); });
        writerWaiting_ = false;
    }
}

bool OutboundQueue::writerWaiting() const
{
    std::lock_guard lock(mutex_);
    return writerWaiting_;
}

Bytes OutboundQueue::takeBatch(std::deque<Bytes>& chunks, std::size_t max)
{
    if (chunks.empty()) {
        return {};
    }
    std::size_t total = chunks.front().size();
    std::size_t count = 1;
    // With max 100 and sizes 60, 30 and 20, the batch is 90 bytes and the 20 stays queued.
    while (count < chunks.size() && total + chunks[count].size() <= max) {
        total += chunks[count].size();
        ++count;
    }
    Bytes batch = std::move(chunks.front());
    chunks.pop_front();
    batch.reserve(total);
    for (std::size_t i = 1; i < count; ++i) {
        batch.insert(batch.end(), chunks.front().begin(), chunks.front().end());
        chunks.pop_front();
    }
    return batch;
}

} // namespace sorvel::sftp
