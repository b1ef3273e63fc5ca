// The received bytes not yet decoded. The decoder looks at the unread bytes in place, and may change
// them there (decrypt); the consumed front is dropped only when 65,536 or more bytes of it have piled
// up, or when everything stored has been read. Once the unread bytes were lent for changing, nothing
// stored moves or goes before the next `append`, so payloads decrypted where they lie stay readable
// until then.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class InboundBuffer {
public:
    static constexpr std::size_t compactionThreshold = 65'536;

    // Adds received bytes at the end, first dropping the consumed front when it is 65,536 bytes or more,
    // or when every stored byte has been consumed.
    void append(ByteView bytes);
    // Marks `count` more bytes as consumed (at most the unread ones); empties the storage when all are,
    // unless bytes were lent since the last `append` (which then drops them).
    void consume(std::size_t count);
    // The unread bytes, writable where they lie; they and every stored byte keep their place until the
    // next `append`, even once consumed.
    MutableByteView lendUnread();
    // A copy of the next min(count, unread) bytes, which are then consumed.
    Bytes take(std::size_t count);
    // Runs `body` on a read-only view of the unread bytes, without copying; errors pass through.
    template <typename Body> decltype(auto) withBytes(Body&& body) const
    {
        return std::forward<Body>(body)(unread());
    }
    // The position, counted from `start`, of the first 0x0A among the unread bytes.
    std::optional<std::size_t> firstNewline() const;

    ByteView unread() const { return ByteView(storage_).subspan(start_); }
    std::size_t unreadCount() const { return storage_.size() - start_; }
    std::size_t start() const { return start_; }
    std::size_t storedCount() const { return storage_.size(); }
    bool empty() const { return unreadCount() == 0; }

private:
    Bytes storage_;
    std::size_t start_ = 0;
    bool lent_ = false;
};

} // namespace sorvel::ssh
