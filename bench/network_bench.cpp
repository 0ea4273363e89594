// Network construction time for growing tap counts: the growth from 1024 to 4096
// taps shows whether construction stays linear.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "random_filter.h"
#include "synth/build_network.h"

namespace {

// Each iteration times SetUpRun and BuildNetwork together on one fixed random filter; the seed is
// taps*31+bits, so 1024 taps of 16 bits always use seed 31760.
void BM_BuildNetwork(benchmark::State& state) {
    const auto taps = static_cast<int>(state.range(0));
    const auto bits = static_cast<int>(state.range(1));
    const corvane::DesignParameters p = corvane::bench::RandomFilter(
        taps, bits, static_cast<uint64_t>(taps) * 31 + static_cast<uint64_t>(bits));
    size_t nodes = 0;
    for (auto _ : state) {
        corvane::RunValues v = corvane::SetUpRun(p);
        corvane::Network net = corvane::BuildNetwork(p, v);
        nodes = net.Nodes.size();
        benchmark::DoNotOptimize(net.AdderCount);
    }
    // RUSAGE_SELF gives the whole benchmark process's high-water mark, so it includes every
    // benchmark run before this one; Linux reports ru_maxrss in KiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

// Eight runs: the four tap counts at 16 bits, then the same four at 24.
BENCHMARK(BM_BuildNetwork)
    ->ArgsProduct({{64, 256, 1024, 4096}, {16}})
    ->ArgsProduct({{64, 256, 1024, 4096}, {24}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
