/*
 * Merges the counts of many tasks into one TransferProgress and hands it to the sink. A change is
 * made to state_ under mutex_, then refresh derives the published figures and publish sends them;
 * addBytes may stop after refresh, and startNewPass calls neither. Both helpers take no lock and
 * rely on their caller holding mutex_. passBytes starts again with each pass, while movedBytes
 * runs on and feeds only the speed meter.
 */
#include "SorvelSFTP/Transfer/ProgressReporter.h"

#include <algorithm>
#include <chrono>

#include "SorvelBase/Concurrency/Clocks.h"

namespace sorvel::sftp {

namespace {

double uptimeSeconds()
{
    return std::chrono::duration<double>(UptimeClock::now().time_since_epoch()).count();
}

} // namespace

// An empty clock is replaced by uptimeSeconds, so clock_ can be called without a check.
ProgressReporter::ProgressReporter(Sink sink, std::shared_ptr<TransferControl> control, double byteUpdateInterval,
                                   Clock clock)
    : sink_(std::move(sink)), control_(std::move(control)), byteUpdateInterval_(byteUpdateInterval),
      clock_(clock ? std::move(clock) : Clock(uptimeSeconds))
{
    if (control_) {
        // Resumes from before this reporter existed count as seen and do not reset the meter.
        state_.generation = control_->generation();
    }
}

void ProgressReporter::refresh(double now)
{
    auto& s = state_;
    if (control_) {
        auto generation = control_->generation();
        if (generation != s.generation) {
            // A resume restarts the speed measurement: the pause would otherwise drag it down.
            s.generation = generation;
            s.meter.reset();
        }
        s.progress.isPaused = control_->isPaused();
    }
    // After a floor of 500 bytes, a new pass at 200 still shows 500; at 600 it shows 600.
    s.progress.bytesDone = std::max(s.passBytes, s.floorBytes);
    s.progress.itemsDone = std::max(s.passItems, s.floorItems);
    // The meter is updated during a pause too, and only the published speed is held at 0.
    double rate = s.meter.update(s.movedBytes, now);
    s.progress.bytesPerSecond = s.progress.isPaused ? 0 : rate;
}

void ProgressReporter::publish(double now)
{
    // Set by every emission, so the interval for byte updates also runs from those caused by
    // phases, items or files.
    state_.lastEmit = now;
    if (sink_) {
        sink_(state_.progress);
    }
}

void ProgressReporter::setPhase(TransferPhase phase, std::optional<TransferStrategyKind> strategy)
{
    std::lock_guard lock(mutex_);
    state_.progress.phase = phase;
    if (strategy) {
        state_.progress.strategy = strategy;
    }
    if (phase == TransferPhase::done) {
        state_.progress.currentFile.reset();
    }
    double now = clock_();
    refresh(now);
    publish(now);
}

void ProgressReporter::addBytes(std::int64_t count, const std::optional<std::string>& file)
{
    if (count == 0 && !file) {
        return;
    }
    std::lock_guard lock(mutex_);
    state_.passBytes += count;
    state_.movedBytes += count;
    if (file) {
        state_.progress.currentFile = file;
    }
    double now = clock_();
    refresh(now);
    // refresh has to come first, as the comparison with the total needs the new bytesDone. That
    // test lets the last piece through even inside the interval.
    if (file || now - state_.lastEmit >= byteUpdateInterval_ ||
        state_.progress.bytesDone == state_.progress.bytesTotal) {
        publish(now);
    }
}

void ProgressReporter::refreshPauseState()
{
    if (!control_) {
        return;
    }
    std::lock_guard lock(mutex_);
    // The generation is compared as well because a pause and resume between two calls leave
    // isPaused as it was.
    if (control_->isPaused() == state_.progress.isPaused && control_->generation() == state_.generation) {
        return;
    }
    double now = clock_();
    refresh(now);
    publish(now);
}

void ProgressReporter::setTotals(std::int64_t bytes, std::int64_t items)
{
    std::lock_guard lock(mutex_);
    state_.progress.bytesTotal = bytes;
    state_.progress.itemsTotal = items;
    double now = clock_();
    refresh(now);
    publish(now);
}

void ProgressReporter::setCurrentFile(const std::optional<std::string>& file)
{
    std::lock_guard lock(mutex_);
    state_.progress.currentFile = file;
    double now = clock_();
    refresh(now);
    publish(now);
}

void ProgressReporter::addItem()
{
    std::lock_guard lock(mutex_);
    state_.passItems += 1;
    double now = clock_();
    refresh(now);
    publish(now);
}

void ProgressReporter::startNewPass()
{
    std::lock_guard lock(mutex_);
    // The floors must be taken before the pass counts are cleared. Nothing is emitted, since the
    // published counts stay the same, and movedBytes is kept so that the speed carries on.
    state_.floorBytes = state_.progress.bytesDone;
    state_.floorItems = state_.progress.itemsDone;
    state_.passBytes = 0;
    state_.passItems = 0;
}

// Can be newer than what the sink last received, because addBytes refreshes the state even when it
// does not emit.
TransferProgress ProgressReporter::snapshot() const
{
    std::lock_guard lock(mutex_);
    return state_.progress;
}

std::int64_t ProgressReporter::itemsTotal() const
{
    std::lock_guard lock(mutex_);
    return state_.progress.itemsTotal;
}

std::int64_t ProgressReporter::itemsDone() const
{
    std::lock_guard lock(mutex_);
    return state_.progress.itemsDone;
}

} // namespace sorvel::sftp
