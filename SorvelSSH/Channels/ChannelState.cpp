/*
 * Implements the chunk queue as an array with a moving head, where popping empties the slot it
 * passes and `bytes` covers just the chunks still waiting.
 */
#include "SorvelSSH/Channels/ChannelState.h"

namespace sorvel::ssh {

void ChunkQueue::push(Bytes chunk)
{
    bytes += chunk.size();
    items.push_back(std::move(chunk));
}

std::optional<Bytes> ChunkQueue::pop()
{
    if (head >= items.size()) {
        return std::nullopt;
    }
    Bytes chunk = std::move(items[head]);
    items[head] = Bytes();
    ++head;
    bytes -= chunk.size();
    if (head == items.size()) {
        items.clear();
        head = 0;
    } else if (head > compactionThreshold && 2 * head > items.size()) {
        // With 129 items and head at 65, twice the head is 130, so the 64 chunks left move to the
        // front.
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    return chunk;
}

} // namespace sorvel::ssh
