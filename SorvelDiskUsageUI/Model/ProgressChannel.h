// The road of a scan's progress from the scanner's threads to the UI thread: a buffer that keeps the 4
// newest reports not yet taken, so a busy UI thread never builds a backlog and always sees the newest.
// The first report into an empty buffer wakes the UI thread once; it takes everything there is.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "SorvelDiskUsage/Scan/ScanProgress.h"

namespace sorvel::diskusage {

class ProgressChannel {
public:
    static constexpr std::size_t capacity = 4;

    // `wake` is called on the pushing thread whenever a report arrives with no wake-up outstanding.
    explicit ProgressChannel(std::function<void()> wake) : wake_(std::move(wake)) {}

    // Any thread.
    void push(const ScanProgress& report);
    // The buffered reports, oldest first; the next push wakes again.
    std::vector<ScanProgress> take();

private:
    std::mutex lock_;
    std::deque<ScanProgress> buffer_;
    bool wakePending_ = false;
    std::function<void()> wake_;
};

} // namespace sorvel::diskusage
