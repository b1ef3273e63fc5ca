// Estimates how long an upload takes by parallel SFTP (a few round trips per entry, many requests in
// flight) and by the tar pipe (a fixed start of several round trips, then one stream), and chooses
// between them with a reason a person can read. The model is a plain value with one default; its JSON
// form has the nine field names as keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Transfer/TransferTypes.h"

namespace sorvel::sftp {

struct StrategyDecision {
    TransferStrategyKind strategy = TransferStrategyKind::parallel;
    double estimatedParallel = 0;
    // Absent when the tar pipe was not considered.
    std::optional<double> estimatedTar;
    std::string reason;
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    double rtt = 0;

    // "strategy", "reason", "entries", "bytes", "rtt_ms", "estParallel_s" and, with a tar estimate,
    // "estTar_s".
    std::map<std::string, std::string> logParams() const;
    // "tarPipe (parallel≈1.234 s, tar≈0.456 s): tar estimated faster at this RTT".
    std::string description() const;

    bool operator==(const StrategyDecision&) const = default;
};

struct TransferCostModel {
    double parallelFixedCost = 0.001;
    double parallelFixedRTTs = 3.0;
    double requestsPerEntry = 4.0;
    double parallelPerEntryCost = 0.00009;
    double tarFixedCost = 0.01;
    double tarFixedRTTs = 6.0;
    double tarPerEntryCost = 0.00008;
    // Bytes per second, the same for both strategies.
    double bandwidth = 12'500'000.0;
    // Bytes per SFTP write.
    std::int64_t chunkSize = 261'120;

    // The model every transfer service starts with.
    static const TransferCostModel& defaults();

    double estimateParallel(std::int64_t entries, std::int64_t bytes, double rtt,
                            std::int64_t maxInFlight) const;
    double estimateTar(std::int64_t entries, std::int64_t bytes, double rtt) const;
    // Only `parallel` or `tarPipe`; never `sequential` or `local`.
    StrategyDecision choose(std::int64_t entries, std::int64_t bytes, double rtt,
                            const TransferSettings& settings, bool tarAvailable) const;
    // The smallest entry count, up to `upTo`, at which the tar pipe is estimated faster for entries of
    // `bytesPerEntry` each; none when it is not faster even at `upTo`.
    std::optional<std::int64_t> crossoverEntries(double rtt, std::int64_t maxInFlight,
                                                 std::int64_t bytesPerEntry, std::int64_t upTo) const;

    bool operator==(const TransferCostModel&) const = default;
};

// All nine keys are required (a missing or mistyped one throws nlohmann's error); unknown keys are
// ignored. `chunkSize` must be an integer.
void to_json(nlohmann::json& json, const TransferCostModel& model);
void from_json(const nlohmann::json& json, TransferCostModel& model);

} // namespace sorvel::sftp
