/*
 * Counts bytes and items under one mutex and turns them into snapshots for the sink. The calls
 * that change what is shown do so while holding the lock, let refreshLocked decide whether a
 * snapshot is due, and pass its copy to deliver once the lock is released. The bytes shown are
 * base_, what is settled, plus current_, what the open unit has done so far. beginUnit hands out a
 * Unit recording where both counts stood; later unit calls reckon from that mark, and endUnit sets
 * the counts from it.
 */
#include "SorvelCore/Engine/Progress/ProgressReporter.h"

#include <algorithm>
#include <chrono>

#include "SorvelBase/Concurrency/Clocks.h"

namespace sorvel::core {

namespace {
// Seconds between unforced snapshots. A call that comes sooner still changes the counters, so the
// next snapshot carries its effect.
constexpr double emitInterval = 0.05;
// Bytes that go at once, however soon after the last snapshot: a step that would otherwise stay unseen
// while the next one is long in coming.
constexpr std::int64_t emitStep = 8 << 20;
} // namespace

ProgressReporter::ProgressReporter(std::int64_t bytesTotal, std::int64_t itemsTotal,
                                   std::optional<TransferStrategyKind> strategy,
                                   std::shared_ptr<TransferControl> control, Sink sink)
    : control_(std::move(control)), sink_(std::move(sink))
{
    progress_.phase = TransferPhase::scanning;
    progress_.strategy = strategy;
    progress_.bytesTotal = bytesTotal;
    progress_.itemsTotal = itemsTotal;
    // Taken here so that the first refresh sees no change and keeps its meter.
    generation_ = control_ ? control_->generation() : 0;
}

double ProgressReporter::uptime()
{
    return std::chrono::duration<double>(UptimeClock::now().time_since_epoch()).count();
}

std::optional<TransferProgress> ProgressReporter::refreshLocked(bool force)
{
    if (control_) {
        // Lock order: ours, then the control's.
        auto generation = control_->generation();
        // A new generation starts a fresh meter, so the rate no longer draws on samples from
        // before the change. The 0.3 matches the member's initial value in the header.
        if (generation != generation_) {
            generation_ = generation;
            meter_ = ThroughputMeter(0.3);
        }
        progress_.isPaused = control_->isPaused();
    }
    progress_.bytesDone = base_ + current_;
    progress_.bytesPerSecond = meter_.update(progress_.bytesDone, uptime());
    double now = uptime();
    // With the last snapshot at 10.00 s and 0 bytes, a call at 10.02 s with 1 MiB done returns
    // nothing, while one with 9 MiB is sent.
    if (force || now - lastEmit_ >= emitInterval || progress_.bytesDone - lastEmittedBytes_ >= emitStep) {
        lastEmit_ = now;
        lastEmittedBytes_ = progress_.bytesDone;
        return progress_;
    }
    return std::nullopt;
}

void ProgressReporter::deliver(std::optional<TransferProgress> snapshot)
{
    // Call without lock_: the mutex is not recursive, so a sink that asks for snapshot() would
    // otherwise deadlock.
    if (snapshot && sink_) {
        sink_(*snapshot);
    }
}

void ProgressReporter::setPhase(TransferPhase phase)
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        progress_.phase = phase;
        out = refreshLocked(true);
    }
    deliver(std::move(out));
}

void ProgressReporter::setFile(std::optional<std::string> name)
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        // Compared before the move below overwrites the old name; clearing or repeating a name
        // forces nothing.
        const bool named = name && name != progress_.currentFile;
        progress_.currentFile = std::move(name);
        out = refreshLocked(named);
    }
    deliver(std::move(out));
}

void ProgressReporter::setItemsTotal(std::int64_t count)
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        progress_.itemsTotal = count;
        out = refreshLocked(false);
    }
    deliver(std::move(out));
}

ProgressReporter::Unit ProgressReporter::beginUnit()
{
    std::lock_guard guard(lock_);
    base_ += current_;
    current_ = 0;
    return {base_, progress_.itemsDone};
}

void ProgressReporter::unitBytes(const Unit& unit, std::int64_t bytes)
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        // Reckoned from the unit's own mark: with unit.base 100 and base_ 140, 60 bytes make
        // current_ 20, and 30 bytes make it 0.
        current_ = std::max<std::int64_t>(0, unit.base + bytes - base_);
        out = refreshLocked(false);
    }
    deliver(std::move(out));
}

void ProgressReporter::unitItem(const Unit& unit, std::optional<std::int64_t> limit,
                                std::optional<std::string> file)
{
    unitItems(unit, limit, 1, std::move(file));
}

void ProgressReporter::unitItems(const Unit& unit, std::optional<std::int64_t> limit, std::int64_t count,
                                 std::optional<std::string> file)
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        // The limit counts from the unit's start: unit.items 10, limit 5 and itemsDone 13 leave
        // room for 2, so a count of 4 adds 2.
        const auto room = limit ? std::max<std::int64_t>(0, unit.items + *limit - progress_.itemsDone) : count;
        progress_.itemsDone += std::min(count, room);
        if (file) {
            progress_.currentFile = std::move(file);
        }
        out = refreshLocked(false);
    }
    deliver(std::move(out));
}

void ProgressReporter::unitTransfer(const Unit& unit, const TransferProgress& p, double scale,
                                    std::int64_t offset)
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        // The offset is added after scaling: 1000 bytes at scale 0.5 with offset 500 stand 1000
        // above unit.base.
        auto bytes = unit.base + offset + static_cast<std::int64_t>(static_cast<double>(p.bytesDone) * scale);
        current_ = std::max<std::int64_t>(0, bytes - base_);
        progress_.itemsDone = std::max(progress_.itemsDone, unit.items + p.itemsDone);
        if (p.currentFile) {
            progress_.currentFile = p.currentFile;
        }
        if (p.strategy) {
            progress_.strategy = p.strategy;
        }
        out = refreshLocked(false);
    }
    deliver(std::move(out));
}

void ProgressReporter::endUnit(const Unit& unit, std::optional<std::int64_t> bytes, std::int64_t items)
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        std::int64_t unitBytes = bytes ? *bytes : base_ + current_ - unit.base;
        // Set rather than added, so a wrong running figure is corrected, downwards too: from
        // unit.base 100, a stated 50 gives 150 whatever current_ held.
        base_ = unit.base + unitBytes;
        current_ = 0;
        progress_.itemsDone = unit.items + items;
        out = refreshLocked(false);
    }
    deliver(std::move(out));
}

void ProgressReporter::finish()
{
    std::optional<TransferProgress> out;
    {
        std::lock_guard guard(lock_);
        progress_.phase = TransferPhase::done;
        // Raised to the totals, so bytes or items that were never counted do not leave the last
        // snapshot short.
        base_ = std::max(base_ + current_, progress_.bytesTotal);
        current_ = 0;
        progress_.itemsDone = std::max(progress_.itemsDone, progress_.itemsTotal);
        progress_.currentFile.reset();
        out = refreshLocked(true);
    }
    deliver(std::move(out));
}

TransferProgress ProgressReporter::snapshot() const
{
    std::lock_guard guard(lock_);
    return progress_;
}

} // namespace sorvel::core
