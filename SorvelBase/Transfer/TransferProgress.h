// How far an operation has come and how fast it goes: the progress snapshot workers send upward,
// the smoothed byte rate, and the rate history over the completed fraction that the speed chart draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

enum class TransferPhase { scanning, planning, archiving, transferring, finalizing, done };
enum class TransferStrategyKind { local, sequential, parallel, tarPipe };

std::string_view rawValue(TransferPhase phase);
std::optional<TransferPhase> transferPhaseFromRaw(std::string_view raw);
const std::vector<TransferPhase>& allTransferPhases();
std::string_view rawValue(TransferStrategyKind kind);
std::optional<TransferStrategyKind> transferStrategyKindFromRaw(std::string_view raw);

struct TransferProgress {
    TransferPhase phase = TransferPhase::scanning;
    std::optional<TransferStrategyKind> strategy;
    std::optional<std::string> currentFile;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t itemsDone = 0;
    std::int64_t itemsTotal = 0;
    double bytesPerSecond = 0;
    bool isPaused = false;

    bool operator==(const TransferProgress&) const = default;

    // The completed share, capped at 1; bytes win over items whenever a byte total is known.
    std::optional<double> fraction() const;
    // Remaining seconds at the current rate; items never give a remaining time.
    std::optional<double> eta() const;
};

class ThroughputMeter {
public:
    explicit ThroughputMeter(double smoothing = 0.3) : smoothing_(smoothing) {}

    double bytesPerSecond() const { return bytesPerSecond_; }
    double smoothing() const { return smoothing_; }
    void setSmoothing(double smoothing) { smoothing_ = smoothing; }

    void reset();
    // Feeds the cumulative total at `now` (uptime seconds) and returns the smoothed rate. Samples less
    // than 0.2 s after the last accepted one are measured from that older sample next time.
    double update(std::int64_t totalBytes, double now);

private:
    std::optional<double> lastTime_;
    std::int64_t lastBytes_ = 0;
    double bytesPerSecond_ = 0;
    double smoothing_;
};

class SpeedHistory {
public:
    struct Point {
        double fraction = 0;
        double rate = 0;
        bool operator==(const Point&) const = default;
    };

    explicit SpeedHistory(int bucketCount);

    void record(double fraction, double rate);
    std::vector<Point> points() const;
    bool isEmpty() const { return !lastIndex_.has_value(); }
    double peak() const { return peak_; }
    int bucketCount() const { return bucketCount_; }
    const std::vector<std::optional<double>>& buckets() const { return buckets_; }

    bool operator==(const SpeedHistory&) const = default;

private:
    int bucketCount_;
    std::vector<std::optional<double>> buckets_;
    double peak_ = 0;
    std::optional<int> lastIndex_;
};

} // namespace sorvel
