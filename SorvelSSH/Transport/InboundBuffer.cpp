/*
 * Holds received bytes in one vector with a read offset, so consuming moves the offset and the
 * costly erase at the front waits for `append`.
 */
#include "SorvelSSH/Transport/InboundBuffer.h"

#include <algorithm>
#include <cstring>

namespace sorvel::ssh {

void InboundBuffer::append(ByteView bytes)
{
    // With 100 bytes stored, an offset of 40 leaves the front in place, while an offset of 100
    // drops it all.
    if (start_ > 0 && (start_ >= compactionThreshold || start_ >= storage_.size())) {
        storage_.erase(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    lent_ = false;
    storage_.insert(storage_.end(), bytes.begin(), bytes.end());
}

MutableByteView InboundBuffer::lendUnread()
{
    lent_ = true;
    return MutableByteView(storage_).subspan(start_);
}

void InboundBuffer::consume(std::size_t count)
{
    start_ += std::min(count, unreadCount());
    // Clearing lent bytes would end a payload view that a caller may still be reading, so `append`
    // drops them later.
    if (start_ >= storage_.size() && !lent_) {
        storage_.clear();
        start_ = 0;
    }
}

Bytes InboundBuffer::take(std::size_t count)
{
    auto n = std::min(count, unreadCount());
    auto first = storage_.begin() + static_cast<std::ptrdiff_t>(start_);
    // Copied before `consume`, which may clear the storage.
    Bytes out(first, first + static_cast<std::ptrdiff_t>(n));
    consume(n);
    return out;
}

std::optional<std::size_t> InboundBuffer::firstNewline() const
{
    auto view = unread();
    if (view.empty()) {
        return std::nullopt;
    }
    const void* hit = std::memchr(view.data(), 0x0A, view.size());
    if (hit == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - view.data());
}

} // namespace sorvel::ssh
