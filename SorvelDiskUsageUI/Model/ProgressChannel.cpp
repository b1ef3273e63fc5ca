/*
 * Hands scan reports from one thread to another under one lock, with a flag that push raises and
 * take lowers.
 */
#include "SorvelDiskUsageUI/Model/ProgressChannel.h"

namespace sorvel::diskusage {

void ProgressChannel::push(const ScanProgress& report)
{
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        buffer_.push_back(report);
        if (buffer_.size() > capacity) {
            buffer_.pop_front();
        }
        wake = !wakePending_;
        wakePending_ = true;
    }
    // Called after the lock is released, so a callback may itself call take().
    if (wake && wake_) {
        wake_();
    }
}

std::vector<ScanProgress> ProgressChannel::take()
{
    std::lock_guard guard(lock_);
    std::vector<ScanProgress> reports(buffer_.begin(), buffer_.end());
    buffer_.clear();
    wakePending_ = false;
    return reports;
}

} // namespace sorvel::diskusage
