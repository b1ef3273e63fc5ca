#include "SorvelBase/Transfer/TransferProgress.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "SorvelBase/Model/Coding/RawNames.h"

namespace sorvel {

namespace {
constexpr std::array<std::string_view, 6> phaseNames = {"scanning",     "planning",   "archiving",
                                                        "transferring", "finalizing", "done"};
constexpr std::array<std::string_view, 4> strategyNames = {"local", "sequential", "parallel", "tarPipe"};

} // namespace

std::string_view rawValue(TransferPhase phase) { return phaseNames[static_cast<std::size_t>(phase)]; }
std::optional<TransferPhase> transferPhaseFromRaw(std::string_view raw)
{
    return caseFromRawName<TransferPhase>(phaseNames, raw);
}
const std::vector<TransferPhase>& allTransferPhases()
{
    static const std::vector<TransferPhase> all = {TransferPhase::scanning,     TransferPhase::planning,
                                                   TransferPhase::archiving,    TransferPhase::transferring,
                                                   TransferPhase::finalizing,   TransferPhase::done};
    return all;
}
std::string_view rawValue(TransferStrategyKind kind) { return strategyNames[static_cast<std::size_t>(kind)]; }
std::optional<TransferStrategyKind> transferStrategyKindFromRaw(std::string_view raw)
{
    return caseFromRawName<TransferStrategyKind>(strategyNames, raw);
}

std::optional<double> TransferProgress::fraction() const
{
    double f = 0;
    if (bytesTotal > 0) {
        f = static_cast<double>(bytesDone) / static_cast<double>(bytesTotal);
    } else if (itemsTotal >= 1) {
        f = static_cast<double>(itemsDone) / static_cast<double>(itemsTotal);
    } else {
        return std::nullopt;
    }
    return std::min(f, 1.0);
}

std::optional<double> TransferProgress::eta() const
{
    if (bytesPerSecond > 1.0 && bytesDone < bytesTotal) {
        return static_cast<double>(bytesTotal - bytesDone) / bytesPerSecond;
    }
    return std::nullopt;
}

void ThroughputMeter::reset()
{
    lastTime_.reset();
    lastBytes_ = 0;
    bytesPerSecond_ = 0;
}

double ThroughputMeter::update(std::int64_t totalBytes, double now)
{
    if (!lastTime_) {
        lastTime_ = now;
        lastBytes_ = totalBytes;
        return bytesPerSecond_;
    }
    double interval = now - *lastTime_;
    if (!(interval >= 0.2)) {
        return bytesPerSecond_;
    }
    double instant = static_cast<double>(totalBytes - lastBytes_) / interval;
    bytesPerSecond_ = bytesPerSecond_ != 0 ? instant * smoothing_ + bytesPerSecond_ * (1 - smoothing_) : instant;
    lastTime_ = now;
    lastBytes_ = totalBytes;
    return bytesPerSecond_;
}

SpeedHistory::SpeedHistory(int bucketCount)
    : bucketCount_(std::max(bucketCount, 2)), buckets_(static_cast<std::size_t>(bucketCount_))
{
}

void SpeedHistory::record(double fraction, double rate)
{
    if (!std::isfinite(fraction) || !std::isfinite(rate)) {
        return;
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    int target = std::min(bucketCount_ - 1, static_cast<int>(std::floor(fraction * bucketCount_)));
    rate = std::max(rate, 0.0);
    if (lastIndex_) {
        int last = *lastIndex_;
        const auto& held = buckets_[static_cast<std::size_t>(last)];
        if (held && last + 1 < target) {
            double g = *held;
            for (int i = last + 1; i < target; ++i) {
                buckets_[static_cast<std::size_t>(i)] =
                    g + static_cast<double>(i - last) / static_cast<double>(target - last) * (rate - g);
            }
        }
    }
    buckets_[static_cast<std::size_t>(target)] = rate;
    if (!lastIndex_ || *lastIndex_ < target) {
        lastIndex_ = target;
    }
    peak_ = std::max(peak_, rate);
}

std::vector<SpeedHistory::Point> SpeedHistory::points() const
{
    std::vector<Point> out;
    for (int i = 0; i < bucketCount_; ++i) {
        if (const auto& v = buckets_[static_cast<std::size_t>(i)]) {
            out.push_back({(i + 0.5) / bucketCount_, *v});
        }
    }
    return out;
}

} // namespace sorvel
