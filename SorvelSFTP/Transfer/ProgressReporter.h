// Turns the counting of the many tasks of one SFTP transfer into one stream of progress snapshots:
// counts never go backwards when work is repeated (the floors of a new pass), the speed comes from a
// smoothed meter fed with every byte moved, the pause state follows the operation's control, and
// emissions caused by bytes alone are spaced by an interval. The sink runs under the reporter's lock,
// so snapshots arrive one at a time and in order; it must be quick and must not call back. The lock
// order is reporter, then the control.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SorvelBase/Transfer/TransferControl.h"
#include "SorvelBase/Transfer/TransferProgress.h"

namespace sorvel::sftp {

class ProgressReporter {
public:
    using Sink = std::function<void(const TransferProgress&)>;
    // Seconds of a monotonic clock; the uptime clock unless a test gives its own.
    using Clock = std::function<double()>;

    ProgressReporter(Sink sink, std::shared_ptr<TransferControl> control, double byteUpdateInterval,
                     Clock clock = {});
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // The phase `done` also clears the current file; a strategy is set only when one is given.
    void setPhase(TransferPhase phase, std::optional<TransferStrategyKind> strategy = std::nullopt);
    // Emits when a file is named, when the interval has passed, or when the byte total is reached.
    void addBytes(std::int64_t count, const std::optional<std::string>& file = std::nullopt);
    // Emits only when the control's pause state or resume count changed since it was last seen.
    void refreshPauseState();
    void setTotals(std::int64_t bytes, std::int64_t items);
    void setCurrentFile(const std::optional<std::string>& file);
    void addItem();
    // What is published so far becomes the floor; the new pass counts from zero below it.
    void startNewPass();

    TransferProgress snapshot() const;
    std::int64_t itemsTotal() const;
    std::int64_t itemsDone() const;

private:
    struct State {
        TransferProgress progress;
        ThroughputMeter meter{0.3};
        double lastEmit = 0;
        std::int64_t passBytes = 0;
        std::int64_t passItems = 0;
        std::int64_t floorBytes = 0;
        std::int64_t floorItems = 0;
        std::int64_t movedBytes = 0;
        std::int64_t generation = 0;
    };

    void refresh(double now);
    void publish(double now);

    const Sink sink_;
    const std::shared_ptr<TransferControl> control_;
    const double byteUpdateInterval_;
    const Clock clock_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace sorvel::sftp
