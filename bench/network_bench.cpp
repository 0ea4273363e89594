// Network construction time for growing tap counts: the growth from 1024 to 4096
// taps shows whether construction stays linear.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "synth/build_network.h"

namespace {

corvane::DesignParameters RandomFilter(int taps, int bits) {
    std::mt19937_64 rng(static_cast<uint64_t>(taps) * 31 + static_cast<uint64_t>(bits));
    corvane::DesignParameters p;
    const int64_t span = int64_t{1} << (bits - 1);
    for (int i = 0; i < taps; ++i) {
        p.Coefficients.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * span)) -
                                 span);
    }
    for (int64_t c : p.Coefficients) (c < 0 ? p.NegCoefSum : p.PosCoefSum) += c;
    p.DcGain = p.NegCoefSum + p.PosCoefSum;
    p.InputMin = -32768;
    p.InputMax = 32767;
    const int64_t hi = p.NegCoefSum * p.InputMin + p.PosCoefSum * p.InputMax;
    const int64_t lo = p.NegCoefSum * p.InputMax + p.PosCoefSum * p.InputMin;
    int64_t m = 2 * std::max(-lo - 1, hi) + 1;
    int width = 0;
    while (m > 0) {
        m >>= 1;
        ++width;
    }
    p.FullWidth = static_cast<uint8_t>(width);
    p.OutputSigned = p.OutputMixedSign = true;
    p.Decimation = 1;
    p.MaxLevels = 30;
    return p;
}

void BM_BuildNetwork(benchmark::State& state) {
    const auto taps = static_cast<int>(state.range(0));
    const auto bits = static_cast<int>(state.range(1));
    const corvane::DesignParameters p = RandomFilter(taps, bits);
    size_t nodes = 0;
    for (auto _ : state) {
        corvane::RunValues v = corvane::SetUpRun(p);
        corvane::Network net = corvane::BuildNetwork(p, v);
        nodes = net.Nodes.size();
        benchmark::DoNotOptimize(net.AdderCount);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_BuildNetwork)
    ->ArgsProduct({{64, 256, 1024, 4096}, {16}})
    ->ArgsProduct({{64, 256, 1024, 4096}, {24}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
