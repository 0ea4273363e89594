// Time of the two steps whose growth the tests bound by counted instructions: building
// the network of a long filter (one-bit input, taps of 1: about one adder per tap) and
// parsing a long coefficient list. The fitted complexity shows the growth in seconds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "params/coefficient_list.h"
#include "synth/build_network.h"

namespace {

void BM_BuildLongFilter(benchmark::State& state) {
    const auto taps = static_cast<int64_t>(state.range(0));
    corvane::DesignParameters p;
    p.Coefficients.assign(static_cast<size_t>(taps), 1);
    p.PosCoefSum = taps;
    p.DcGain = taps;
    p.InputMin = 0;
    p.InputMax = 1;
    uint8_t width = 0;
    for (int64_t v = taps; v > 0; v >>= 1) ++width;
    p.MaxBits = width;
    p.FullWidth = width;
    p.Decimation = 1;
    p.MaxLevels = 30;
    for (auto _ : state) {
        corvane::RunValues v = corvane::SetUpRun(p);
        corvane::Network net = corvane::BuildNetwork(p, v);
        benchmark::DoNotOptimize(net.AdderCount);
    }
    state.SetComplexityN(taps);
}

void BM_ParseCoefficients(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += (i % 2 ? "-0x1f ; " : " 7,");
    text += "1*";
    for (auto _ : state) {
        corvane::CoefficientListResult r = corvane::ParseCoefficientText(text);
        benchmark::DoNotOptimize(r.Coefficients.data());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_BuildLongFilter)
    ->Arg(50000)
    ->Arg(200000)
    ->Arg(800000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ParseCoefficients)
    ->Arg(12500)
    ->Arg(50000)
    ->Arg(200000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
