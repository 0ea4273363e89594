// Time of a whole Generate run (set-up, network, timing phases, writing pass, file)
// for random 16-bit taps on a 16-bit signed input, and of the same run as Calculate.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "engine/synthesis_run.h"

namespace {

corvane::DesignParameters GenerateFilter(int taps, int64_t maxLevels, int64_t decimation) {
    std::mt19937_64 rng(static_cast<uint64_t>(taps) * 7 + 3);
    corvane::DesignParameters p;
    for (int i = 0; i < taps; ++i)
        p.Coefficients.push_back(static_cast<int64_t>(rng() % 65536) - 32768);
    for (int64_t c : p.Coefficients) (c < 0 ? p.NegCoefSum : p.PosCoefSum) += c;
    p.DcGain = p.NegCoefSum + p.PosCoefSum;
    p.InputMin = -32768;
    p.InputMax = 32767;
    const int64_t hi = p.NegCoefSum * p.InputMin + p.PosCoefSum * p.InputMax;
    const int64_t lo = p.NegCoefSum * p.InputMax + p.PosCoefSum * p.InputMin;
    auto bits = [](int64_t v) {
        uint8_t n = 0;
        for (; v > 0; v >>= 1) ++n;
        return n;
    };
    p.OutputSigned = true;
    p.OutputMixedSign = hi >= 0;
    p.MaxBits = bits(hi);
    p.MinBits = bits(-lo - 1);
    p.FullWidth = bits(2 * std::max(-lo - 1, hi) + 1);
    p.StripLsbs = 16;
    p.StripMsbs = 2;
    p.RoundOutput = true;
    p.SaturateOutput = true;
    p.Decimation = decimation;
    p.MaxLevels = maxLevels;
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    p.ResetName = "reset_n";
    p.CeInName = "ce_in";
    p.CeOutName = "ce_out";
    p.UnixLineEnds = true;
    p.OutputFile = "/tmp/corvane_generate_bench_" + std::to_string(getpid()) + ".v";
    return p;
}

void RunFilter(benchmark::State& state, bool write) {
    corvane::DesignParameters p =
        GenerateFilter(static_cast<int>(state.range(0)), state.range(1), state.range(2));
    p.WriteModule = write;
    corvane::CostCounters counters;
    for (auto _ : state) {
        const corvane::RunOutcome out = corvane::SynthesisRun(p, counters);
        if (!out.Success) state.SkipWithError(out.Message.c_str());
        benchmark::DoNotOptimize(counters);
    }
    state.counters["cells"] = static_cast<double>(counters.FaCells() + counters.HaHalfCells() / 2 +
                                                  counters.InvCells() + counters.FfCells());
    if (write) std::remove(p.OutputFile.c_str());
}

void BM_Generate(benchmark::State& state) {
    RunFilter(state, true);
}
void BM_Calculate(benchmark::State& state) {
    RunFilter(state, false);
}

// {taps, logic level limit, decimation}
BENCHMARK(BM_Generate)
    ->Args({1024, 30, 1})
    ->Args({1024, 4, 1})
    ->Args({1024, 8, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calculate)->Args({1024, 30, 1})->Unit(benchmark::kMillisecond);

} // namespace

// main() comes from the other benchmark source of the same executable.
