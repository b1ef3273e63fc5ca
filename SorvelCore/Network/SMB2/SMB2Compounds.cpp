/*
 * Matches reply messages to the compounds they answer. expect files each message id under its
 * compound's key, take removes ids as final replies arrive and moves a finished compound to
 * answered_, and next hands the results out in that order. expect has to run before the replies
 * are taken, or they count as stray. The maps have no lock, so calls from several threads must be
 * serialised by the caller.
 */
#include "SorvelCore/Network/SMB2/SMB2Compounds.h"

#include <algorithm>

namespace sorvel::core {

namespace {

// Credits granted by a hostile flood of replies stay a bounded count (the client caps its balance).
constexpr int creditCountCap = 1 << 24;

void addCapped(int& count, std::uint16_t granted)
{
    // count is at most 2^24 and granted at most 65535, so the sum fits an int before it is capped.
    count = std::min(count + static_cast<int>(granted), creditCountCap);
}

} // namespace

void SMB2CompoundBook::expect(const std::vector<std::pair<std::uint64_t, std::uint16_t>>& messages)
{
    if (messages.empty()) {
        return;
    }
    const std::uint64_t key = messages.front().first;
    OpenCompound& compound = open_[key];
    compound = {};
    for (const auto& [id, command] : messages) {
        compound.remaining.insert(id);
        compoundOfMessage_[id] = {key, command};
    }
}

// Every message of one reply frame, walked by NextCommand: credits are counted, interim replies keep
// their message waiting, final replies are checked against the session's key and complete their
// compound once its last one is in.
bool SMB2CompoundBook::take(SMB2View frame, const ReplyCheck& check)
{
    bool progress = false;
    std::size_t offset = 0;
    for (;;) {
        const SMB2Header header = SMB2Header::decode(frame, offset);
        const std::size_t rest = frame.size() - offset;
        // In a frame of 300 bytes a nextCommand of 120 makes the first message 120 bytes long; the
        // next starts at 120 and, with nextCommand 0, takes the remaining 180.
        const std::size_t length = header.nextCommand == 0 || header.nextCommand > rest
                                       ? rest
                                       : static_cast<std::size_t>(header.nextCommand);
        const SMB2View message = frame.subspan(offset, length);

        const auto owner = compoundOfMessage_.find(header.messageId);
        const auto compound = owner == compoundOfMessage_.end() ? open_.end() : open_.find(owner->second.compound);
        if (compound == open_.end()) {
            addCapped(strayCredits_, header.creditRequestOrResponse);
        } else {
            SMB2Wire::checkAnswers(header, owner->second.command, header.messageId);
            OpenCompound& open = compound->second;
            addCapped(open.credits, header.creditRequestOrResponse);
            const bool interim =
                header.status == SMB2Status::pending && (header.flags & SMB2HeaderFlags::asyncResponse) != 0;
            if (!interim) {
                // Runs before any bookkeeping of the reply: if it throws, the message still counts
                // as waiting.
                check(message, header);
                progress = true;
                if (keepReplyOf.erase(header.messageId) != 0) {
                    // A copy, because message only points into the caller's frame.
                    keptReplies[header.messageId] = SMB2Bytes(message.begin(), message.end());
                }
                open.replies.emplace_back(header.messageId, header.command, header.status);
                open.remaining.erase(header.messageId);
                // From here on a second reply with this id finds no owner and only adds stray
                // credits.
                compoundOfMessage_.erase(owner);
                if (open.remaining.empty()) {
                    // Replies may arrive in any order. The tuples sort by message id first, so the
                    // first failure found below is that of the earliest message, not of the
                    // earliest arrival.
                    std::sort(open.replies.begin(), open.replies.end());
                    SMB2CompoundResult result;
                    result.messageId = compound->first;
                    result.creditsGranted = open.credits;
                    for (const auto& [id, command, status] : open.replies) {
                        result.statuses.emplace_back(command, status);
                        if (status != SMB2Status::success && !result.firstFailureStatus) {
                            result.firstFailureStatus = status;
                        }
                    }
                    open_.erase(compound);
                    answered_.push_back(std::move(result));
                }
            }
        }
        if (header.nextCommand == 0 || header.nextCommand >= rest) {
            return progress;
        }
        offset += header.nextCommand;
    }
}

SMB2CompoundResult SMB2CompoundBook::next()
{
    SMB2CompoundResult result = std::move(answered_.front());
    answered_.pop_front();
    result.creditsGranted = std::min(result.creditsGranted + strayCredits_, 2 * creditCountCap);
    strayCredits_ = 0;
    return result;
}

} // namespace sorvel::core
