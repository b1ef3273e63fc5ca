/*
 * Hands byte pieces from a pushing to a popping thread under one mutex, with a condition variable
 * for each side. Pieces stay in a list behind a moving head index; pop joins neighbours into a
 * batch, whose bytes stay buffered until acknowledge subtracts them. A stored failure is tested
 * first on both sides, so it wins over queued pieces and the finished flag.
 */
#include "SorvelSFTP/TarPipe/BoundedByteQueue.h"

#include <algorithm>

namespace sorvel::sftp {

BoundedByteQueue::BoundedByteQueue(std::int64_t capacity, std::int64_t maxBatch)
    : capacity_(std::max<std::int64_t>(capacity, 1)),
      maxBatch_(std::max<std::int64_t>(std::min(capacity, maxBatch), 1))
{
}

bool BoundedByteQueue::hasRoom(std::int64_t length) const
{
    // With capacity 100 and 80 buffered, 20 more bytes fit and 21 wait; with nothing buffered even
    // 500 pass.
    return state_.buffered == 0 || state_.buffered + length <= capacity_;
}

void BoundedByteQueue::push(Bytes data)
{
    if (data.empty()) {
        return;
    }
    const auto length = static_cast<std::int64_t>(data.size());
    {
        std::unique_lock lock(mutex_);
        // The writer is woken by every acknowledgement, room or not; the test is made again each time.
        producer_.wait(lock, [&] { return state_.failure || hasRoom(length); });
        if (state_.failure) {
            std::rethrow_exception(state_.failure);
        }
        state_.chunks.push_back(std::move(data));
        state_.buffered += length;
        state_.peak = std::max(state_.peak, state_.buffered);
    }
    consumer_.notify_one();
}

std::optional<Bytes> BoundedByteQueue::pop()
{
    std::unique_lock lock(mutex_);
    auto pending = [&] { return state_.head < static_cast<std::int64_t>(state_.chunks.size()); };
    consumer_.wait(lock, [&] { return state_.failure || pending() || state_.finished; });
    if (state_.failure) {
        std::rethrow_exception(state_.failure);
    }
    if (!pending()) {
        return std::nullopt;
    }
    auto& chunks = state_.chunks;
    Bytes batch = std::move(chunks[static_cast<std::size_t>(state_.head)]);
    chunks[static_cast<std::size_t>(state_.head)] = Bytes();
    ++state_.head;
    while (pending()) {
        auto& next = chunks[static_cast<std::size_t>(state_.head)];
        // The first piece is not tested, so an oversized one goes alone. With maxBatch 10, pieces
        // of 4, 5 and 3 give a batch of 9, and the 3 waits for the next pop.
        if (static_cast<std::int64_t>(batch.size() + next.size()) > maxBatch_) {
            break;
        }
        batch.insert(batch.end(), next.begin(), next.end());
        next = Bytes();
        ++state_.head;
    }
    // Erasing in bulk spares shifting the list at each pop. With 300 slots, head 150 erases
    // nothing, while head 151 drops 151 slots and restarts at 0.
    if (state_.head > compactionThreshold && static_cast<std::int64_t>(chunks.size()) < 2 * state_.head) {
        chunks.erase(chunks.begin(), chunks.begin() + state_.head);
        state_.head = 0;
    }
    return batch;
}

void BoundedByteQueue::acknowledge(std::int64_t count)
{
    {
        std::lock_guard lock(mutex_);
        // The count must equal the popped batch's size, or hasRoom decides on a wrong total.
        state_.buffered -= count;
    }
    producer_.notify_one();
}

void BoundedByteQueue::fail(std::exception_ptr error)
{
    {
        std::lock_guard lock(mutex_);
        if (!state_.failure) {
            state_.failure = std::move(error);
        }
    }
    producer_.notify_all();
    consumer_.notify_all();
}

void BoundedByteQueue::finish()
{
    {
        std::lock_guard lock(mutex_);
        state_.finished = true;
    }
    consumer_.notify_all();
}

std::int64_t BoundedByteQueue::peak() const
{
    std::lock_guard lock(mutex_);
    return state_.peak;
}

BoundedByteQueue::Counts BoundedByteQueue::counts() const
{
    std::lock_guard lock(mutex_);
    return {state_.buffered, state_.peak, state_.head, static_cast<std::int64_t>(state_.chunks.size())};
}

} // namespace sorvel::sftp
