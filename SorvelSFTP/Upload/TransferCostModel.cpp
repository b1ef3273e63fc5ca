/*
 * Two closed formulas in seconds, one for each way of uploading, drive everything here. choose()
 * always computes the parallel estimate, adds the tar estimate once tar is allowed and available,
 * and lets mode, entry count and threshold decide before the two numbers are compared.
 * crossoverEntries() runs the same formulas over a range of entry counts to find where the answer
 * flips. No state changes along the way: each result depends on the model's fields and the
 * arguments. The JSON functions carry the model in and out, and reading replaces the target as a
 * whole or not at all.
 */
#include "SorvelSFTP/Upload/TransferCostModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace sorvel::sftp {

namespace {

std::string formatted(const char* format, double value)
{
    // snprintf stops at the buffer's size and still terminates it, so a huge estimate is cut short
    // instead of running past the end.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Negative counts become 0, so they cannot pull an estimate below its fixed cost.
double clampedCount(std::int64_t value)
{
    return static_cast<double>(std::max<std::int64_t>(value, 0));
}

} // namespace

std::map<std::string, std::string> StrategyDecision::logParams() const
{
    // rtt is held in seconds and logged in milliseconds: 0.05 becomes "50.00".
    std::map<std::string, std::string> params{{"strategy", std::string(rawValue(strategy))},
                                              {"reason", reason},
                                              {"entries", std::to_string(entries)},
                                              {"bytes", std::to_string(bytes)},
                                              {"rtt_ms", formatted("%.2f", rtt * 1000)},
                                              {"estParallel_s", formatted("%.4f", estimatedParallel)}};
    if (estimatedTar) {
        params["estTar_s"] = formatted("%.4f", *estimatedTar);
    }
    return params;
}

std::string StrategyDecision::description() const
{
    return std::string(rawValue(strategy)) + " (parallel\u2248" + formatted("%.3f s", estimatedParallel) +
           ", tar\u2248" + (estimatedTar ? formatted("%.3f s", *estimatedTar) : std::string("n/a")) +
           "): " + reason;
}

const TransferCostModel& TransferCostModel::defaults()
{
    static const TransferCostModel model;
    return model;
}

double TransferCostModel::estimateParallel(std::int64_t entries, std::int64_t bytes, double rtt,
                                           std::int64_t maxInFlight) const
{
    const double e = clampedCount(entries);
    const double b = clampedCount(bytes);
    // The floors on bandwidth, chunk size and lanes keep a zero or negative setting from dividing
    // by zero or turning a cost negative.
    const double bw = std::max(bandwidth, 1.0);
    const double chunk = chunkSize > 0 ? static_cast<double>(chunkSize) : 1.0;
    const double lanes = maxInFlight >= 1 ? static_cast<double>(maxInFlight) : 1.0;
    // Only the per-entry requests and the writes share the lanes; the fixed round trips are paid
    // in full. With the defaults, 100 empty entries, an rtt of 0.05 and 16 lanes: 0.001 + 0.15 +
    // 400 * 0.05 / 16 + 0.009 = 1.41 s, against about 0.318 s by tar. A started chunk costs a
    // whole request, so 1,000,000 bytes count as 4 writes.
    return parallelFixedCost + parallelFixedRTTs * rtt +
           (requestsPerEntry * e + std::ceil(b / chunk)) * rtt / lanes + parallelPerEntryCost * e + b / bw;
}

double TransferCostModel::estimateTar(std::int64_t entries, std::int64_t bytes, double rtt) const
{
    const double e = clampedCount(entries);
    const double b = clampedCount(bytes);
    const double bw = std::max(bandwidth, 1.0);
    return tarFixedCost + tarFixedRTTs * rtt + tarPerEntryCost * e + b / bw;
}

StrategyDecision TransferCostModel::choose(std::int64_t entries, std::int64_t bytes, double rtt,
                                           const TransferSettings& settings, bool tarAvailable) const
{
    StrategyDecision decision;
    decision.entries = entries;
    decision.bytes = bytes;
    decision.rtt = rtt;
    decision.estimatedParallel = estimateParallel(entries, bytes, rtt, settings.maxInFlight);
    decision.strategy = TransferStrategyKind::parallel;
    // Both early returns leave estimatedTar empty, which the log parameters show by omitting the
    // key and the description by "n/a".
    if (settings.tarMode == TarPipeMode::never) {
        decision.reason = "tar mode is 'never'";
        return decision;
    }
    if (!tarAvailable) {
        decision.reason = "tar pipe unavailable";
        return decision;
    }
    decision.estimatedTar = estimateTar(entries, bytes, rtt);
    // Forcing tar overrides the single-entry and threshold rules, but not an unavailable pipe,
    // which has already returned above.
    if (settings.tarMode == TarPipeMode::always) {
        decision.strategy = TransferStrategyKind::tarPipe;
        decision.reason = "tar mode is 'always'";
    } else if (entries <= 1) {
        decision.reason = "single entry";
    } else if (entries < settings.tarThreshold) {
        decision.reason =
            std::to_string(entries) + " entries below threshold " + std::to_string(settings.tarThreshold);
    } else if (decision.estimatedParallel > *decision.estimatedTar) {
        decision.strategy = TransferStrategyKind::tarPipe;
        decision.reason = "tar estimated faster at this RTT";
    } else {
        decision.reason = "parallel estimated faster at this RTT";
    }
    return decision;
}

std::optional<std::int64_t> TransferCostModel::crossoverEntries(double rtt, std::int64_t maxInFlight,
                                                                std::int64_t bytesPerEntry,
                                                                std::int64_t upTo) const
{
    // The search relies on tar staying faster once it has become so. The b / bw term is the same
    // on both sides, so the byte count matters here through the number of writes.
    auto tarFaster = [&](std::int64_t n) {
        return estimateParallel(n, n * bytesPerEntry, rtt, maxInFlight) >
               estimateTar(n, n * bytesPerEntry, rtt);
    };
    if (!tarFaster(upTo)) {
        return std::nullopt;
    }
    if (tarFaster(1)) {
        return 1;
    }
    // Throughout the loop tar is not faster at low and is faster at high, which the two checks
    // above establish. With the defaults, empty entries, an rtt of 0.05, 16 lanes and upTo 100,
    // high goes 50, 25, 13, then low climbs to 12 and 13 is returned.
    std::int64_t low = 1;
    std::int64_t high = upTo;
    while (high - low > 1) {
        const std::int64_t mid = (low + high) / 2;
        if (estimateTar(mid, mid * bytesPerEntry, rtt) <
            estimateParallel(mid, mid * bytesPerEntry, rtt, maxInFlight)) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return high;
}

void to_json(nlohmann::json& json, const TransferCostModel& model)
{
    json = nlohmann::json{{"parallelFixedCost", model.parallelFixedCost},
                          {"parallelFixedRTTs", model.parallelFixedRTTs},
                          {"requestsPerEntry", model.requestsPerEntry},
                          {"parallelPerEntryCost", model.parallelPerEntryCost},
                          {"tarFixedCost", model.tarFixedCost},
                          {"tarFixedRTTs", model.tarFixedRTTs},
                          {"tarPerEntryCost", model.tarPerEntryCost},
                          {"bandwidth", model.bandwidth},
                          {"chunkSize", model.chunkSize}};
}

void from_json(const nlohmann::json& json, TransferCostModel& model)
{
    // An integer is accepted and converted; a string, boolean or null throws with the key in the
    // message, and at() throws for a missing key.
    auto number = [&](const char* key) {
        const auto& value = json.at(key);
        if (!value.is_number()) {
            throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be a number",
                                                     &value);
        }
        return value.get<double>();
    };
    // Filled aside and assigned last, so a throw halfway leaves the caller's model unchanged.
    TransferCostModel read;
    read.parallelFixedCost = number("parallelFixedCost");
    read.parallelFixedRTTs = number("parallelFixedRTTs");
    read.requestsPerEntry = number("requestsPerEntry");
    read.parallelPerEntryCost = number("parallelPerEntryCost");
    read.tarFixedCost = number("tarFixedCost");
    read.tarFixedRTTs = number("tarFixedRTTs");
    read.tarPerEntryCost = number("tarPerEntryCost");
    read.bandwidth = number("bandwidth");
    const auto& chunk = json.at("chunkSize");
    // Checked separately because get would silently truncate a fraction; even 1000.0 is refused.
    if (!chunk.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, "\"chunkSize\" must be an integer", &chunk);
    }
    read.chunkSize = chunk.get<std::int64_t>();
    model = read;
}

} // namespace sorvel::sftp
