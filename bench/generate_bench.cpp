// Time of a whole Generate run (set-up, network, timing phases, writing pass, file)
// for random 16-bit taps on a 16-bit signed input, and of the same run as Calculate.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "engine/synthesis_run.h"
#include "random_filter.h"

namespace {

corvane::DesignParameters GenerateFilter(int taps, int64_t maxLevels, int64_t decimation) {
    corvane::DesignParameters p =
        corvane::bench::RandomFilter(taps, 16, static_cast<uint64_t>(taps) * 31 + 16);
    p.StripLsbs = 16;
    p.StripMsbs = 2;
    p.RoundOutput = true;
    p.SaturateOutput = true;
    p.Decimation = decimation;
    p.MaxLevels = maxLevels;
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
