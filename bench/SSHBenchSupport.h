// What the SSH benchmarks against OpenSSH's ssh share: the host-key check both sides make, and the
// paired timing of one of our runs and one of theirs per iteration after an untimed round of both.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "SorvelSSH/Types/HostKeyStatus.h"
#include "SorvelSSH/Types/HostKeyVerifying.h"

namespace sorvel::bench {

// The host key is trusted only when the known-hosts file holds it, as ssh with StrictHostKeyChecking.
class KnownOnly final : public ssh::HostKeyVerifying {
public:
    bool verify(const std::string&, int, const ssh::SSHHostKey&, const ssh::HostKeyStatus& status) override
    {
        return status == ssh::HostKeyStatus::known();
    }
};

// Times `ours` and `theirs` (each returns whether its run completed as it should) alternately; the
// counters give both times, `ratio` = ours / theirs and, when `bytes` is given, both rates.
template <typename Ours, typename Theirs>
void paired(benchmark::State& state, Ours ours, Theirs theirs, double bytes)
{
    using Clock = std::chrono::steady_clock;
    if (!ours() || !theirs()) {
        state.SkipWithError("the warm-up round failed");
        return;
    }
    double oursSeconds = 0;
    double theirSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        bool oursOK = ours();
        oursSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        bool theirsOK = theirs();
        theirSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!oursOK || !theirsOK) {
            state.SkipWithError("a run did not complete");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sorvel_ms"] = oursSeconds / n * 1000;
    state.counters["ssh_ms"] = theirSeconds / n * 1000;
    state.counters["ratio"] = oursSeconds / theirSeconds;
    if (bytes > 0) {
        state.counters["sorvel_MBps"] = bytes * n / oursSeconds / 1e6;
        state.counters["ssh_MBps"] = bytes * n / theirSeconds / 1e6;
    }
}

} // namespace sorvel::bench
