// The engine's progress aggregator, one per run and shared by every worker of it. Work is reported in
// units whose end states exactly what they amounted to, so retried or abandoned attempts never skew the
// totals; snapshots go to the sink at most every 0.05 s unless forced, a file newly named or a large
// step of bytes (one a server's own copy reports after a long silence) going at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SorvelBase/Transfer/TransferControl.h"
#include "SorvelBase/Transfer/TransferProgress.h"

namespace sorvel::core {

class ProgressReporter {
public:
    using Sink = std::function<void(const TransferProgress&)>;

    struct Unit {
        std::int64_t base = 0;
        std::int64_t items = 0;
        bool operator==(const Unit&) const = default;
    };

    ProgressReporter(std::int64_t bytesTotal, std::int64_t itemsTotal,
                     std::optional<TransferStrategyKind> strategy, std::shared_ptr<TransferControl> control,
                     Sink sink);

    void setPhase(TransferPhase phase);
    void setFile(std::optional<std::string> name);
    void setItemsTotal(std::int64_t count);
    Unit beginUnit();
    // The bytes done inside the unit so far; they replace, not add to, the earlier figure.
    void unitBytes(const Unit& unit, std::int64_t bytes);
    void unitItem(const Unit& unit, std::optional<std::int64_t> limit, std::optional<std::string> file);
    // `count` items done at once, as many calls of unitItem would count them, the last one's file shown.
    void unitItems(const Unit& unit, std::optional<std::int64_t> limit, std::int64_t count,
                   std::optional<std::string> file);
    // A transfer service's snapshot inside the unit: its bytes scaled and offset (the two legs of a
    // relay count half each), its items never counting down, its file and strategy when it names them.
    void unitTransfer(const Unit& unit, const TransferProgress& progress, double scale, std::int64_t offset);
    // Without a byte count the unit keeps what was counted inside it.
    void endUnit(const Unit& unit, std::optional<std::int64_t> bytes, std::int64_t items);
    void finish();

    TransferProgress snapshot() const;

private:
    // Refreshes the derived fields under the lock and returns the copy to emit, when one is due.
    std::optional<TransferProgress> refreshLocked(bool force);
    void deliver(std::optional<TransferProgress> snapshot);
    static double uptime();

    mutable std::mutex lock_;
    TransferProgress progress_;
    ThroughputMeter meter_{0.3};
    std::int64_t base_ = 0;
    std::int64_t current_ = 0;
    double lastEmit_ = 0;
    std::int64_t lastEmittedBytes_ = 0;
    std::shared_ptr<TransferControl> control_;
    std::int64_t generation_ = 0;
    Sink sink_;
};

// Ends a unit on every way out of the step that opened it, with the figures the step is known to weigh.
class UnitClosing {
public:
    UnitClosing(ProgressReporter& reporter, ProgressReporter::Unit unit, std::optional<std::int64_t> bytes,
                std::int64_t items)
        : reporter_(reporter), unit_(unit), bytes_(bytes), items_(items)
    {
    }
    UnitClosing(const UnitClosing&) = delete;
    UnitClosing& operator=(const UnitClosing&) = delete;
    ~UnitClosing() { reporter_.endUnit(unit_, bytes_, items_); }

private:
    ProgressReporter& reporter_;
    ProgressReporter::Unit unit_;
    std::optional<std::int64_t> bytes_;
    std::int64_t items_;
};

} // namespace sorvel::core
