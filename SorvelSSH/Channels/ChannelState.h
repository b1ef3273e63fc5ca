// The record of one channel in a connection's channel table: windows in both directions, the queues of
// received standard output and standard error, the writes not yet sent and everyone waiting on the
// channel. Guarded by the connection's lock; nothing here locks or sends by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

// A first-in first-out queue of received chunks of one stream. Handing out is constant time; the array
// is compacted only once more than 64 chunks were handed out and they make up over half of it.
struct ChunkQueue {
    static constexpr std::size_t compactionThreshold = 64;

    std::vector<Bytes> items;
    std::size_t head = 0;
    // Bytes of the chunks not yet handed out.
    std::size_t bytes = 0;

    void push(Bytes chunk);
    std::optional<Bytes> pop();
    bool empty() const { return head >= items.size(); }
    // Chunks not yet handed out.
    std::size_t count() const { return items.size() - head; }
};

// Takes a waiter out of its slot, so that whoever resumes it is the only one who can.
template <typename T> std::optional<Promise<T>> takeWaiter(std::optional<Promise<T>>& slot)
{
    std::optional<Promise<T>> waiter = std::move(slot);
    slot.reset();
    return waiter;
}

class ChannelState {
public:
    // Standard error kept for a channel that nobody reads: beyond this, arriving data is dropped and
    // counted, so a command that floods it cannot exhaust memory.
    static constexpr std::size_t stderrQueueLimit = 1'048'576;

    // One caller's write that is not yet fully handed to the transport. The bytes stay the caller's:
    // the caller waits until the write leaves this queue.
    struct PendingWrite {
        ByteView data;
        std::size_t offset = 0;
        Promise<void> done;
    };

    ChannelState(std::uint32_t localID, std::string kind, std::uint32_t windowSize)
        : localID(localID), kind(std::move(kind)), localWindowSize(windowSize), localWindow(windowSize)
    {
    }

    const std::uint32_t localID;
    // "subsystem:" and the subsystem's name, or "exec".
    const std::string kind;
    // The window first granted to the server; the basis of the adjust threshold.
    const std::uint32_t localWindowSize;

    std::uint32_t remoteID = 0;
    std::uint64_t remoteWindow = 0;
    std::int64_t remoteMaxPacket = 32'768;
    std::uint32_t localWindow;
    std::uint32_t consumedSinceAdjust = 0;
    bool opened = false;
    std::optional<Promise<void>> openWaiter;
    std::deque<Promise<bool>> requestWaiters;
    ChunkQueue stdoutQueue;
    ChunkQueue stderrQueue;
    std::optional<Promise<std::optional<Bytes>>> stdoutWaiter;
    // Where standard output goes once a consumer took it over (no queue, no reader), and whether the
    // consumer was told of the end.
    std::shared_ptr<SSHDataChannel::Consumer> consumer;
    bool consumerEnded = false;
    std::optional<Promise<std::optional<Bytes>>> stderrWaiter;
    std::vector<Promise<std::int32_t>> exitWaiters;
    std::optional<std::int32_t> exitStatus;
    std::optional<std::string> exitSignal;
    bool eofReceived = false;
    bool eofSent = false;
    bool eofPending = false;
    bool closeReceived = false;
    bool closeSent = false;
    bool userClosed = false;
    std::deque<PendingWrite> writes;
    std::optional<SSHError> failure;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    bool windowViolationLogged = false;
    // Standard-error bytes dropped because nobody read them and the queue was full.
    std::uint64_t stderrDropped = 0;
};

} // namespace sorvel::ssh
