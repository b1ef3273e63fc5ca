// The bookkeeping of compounds in flight: the message ids each one waits for, the credits its
// replies grant (interim ones included), replies that belong to no waiting compound, the raw bytes of
// chosen replies, and the complete compounds in the order they completed. Frames come from outside:
// every message is decoded with bounds, and a final reply passes the caller's signature check before
// anything of it is believed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "SorvelCore/Network/SMB2/SMB2Wire.h"

namespace sorvel::core {

// The summary of one complete compound: one (command, status) per message in message id order, the
// credits all its replies granted (plus stray credits since the previous result) and the earliest
// failure among its statuses.
struct SMB2CompoundResult {
    std::uint64_t messageId = 0;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> statuses;
    int creditsGranted = 0;
    std::optional<std::uint32_t> firstFailureStatus;
};

class SMB2CompoundBook {
public:
    // Throws when a final reply may not be believed (a missing or wrong signature).
    using ReplyCheck = std::function<void(SMB2View message, const SMB2Header& header)>;

    // The message ids of a compound just sent, each with its command; the first id is its key. No
    // ids: nothing.
    void expect(const std::vector<std::pair<std::uint64_t, std::uint16_t>>& messages);
    // Every message of one reply frame, walked by NextCommand (one running past the frame ends at
    // it). Throws protocolError for a header that cannot be decoded or a reply whose command is not
    // its request's, and what `check` throws. True when the frame held a final reply of a message
    // that waited for one: interim replies and replies for no waiting message are no progress.
    bool take(SMB2View frame, const ReplyCheck& check);
    // Whether some compound still waits for a reply; whether the one keyed `key` does.
    bool isWaiting() const { return !open_.empty(); }
    bool isOpen(std::uint64_t key) const { return open_.contains(key); }
    bool hasAnswered() const { return !answered_.empty(); }
    // The oldest complete compound, with the stray credits collected since the previous one.
    // Only when hasAnswered().
    SMB2CompoundResult next();

    std::set<std::uint64_t> keepReplyOf;
    std::map<std::uint64_t, SMB2Bytes> keptReplies;

private:
    struct OpenCompound {
        std::set<std::uint64_t> remaining;
        std::vector<std::tuple<std::uint64_t, std::uint16_t, std::uint32_t>> replies;
        int credits = 0;
    };

    std::map<std::uint64_t, OpenCompound> open_;
    struct Awaited {
        std::uint64_t compound = 0;
        std::uint16_t command = 0;
    };
    std::map<std::uint64_t, Awaited> compoundOfMessage_;
    std::deque<SMB2CompoundResult> answered_;
    int strayCredits_ = 0;
};

} // namespace sorvel::core
