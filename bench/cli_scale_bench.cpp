// The whole corvane-cli process on large filters, as a user runs it: wall time and
// peak memory (the child's maximum resident set) of Calculate and Generate for random
// and symmetric lists of 24-bit taps and for 25,000, 100,000 and 1,000,000 random
// 16-bit taps, all on a 16-bit signed input with the window's other defaults.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli_process.h"

#ifdef CORVANE_CLI_PATH

namespace {

// `taps` random coefficients of `bits` bits; symmetric: half as many values and ",*".
std::string CoefficientFile(int taps, int bits, bool symmetric) {
    const std::string path = "/tmp/corvane_scale_" + std::to_string(getpid()) + "_" +
                             std::to_string(taps) + "_" + std::to_string(bits) +
                             (symmetric ? "s" : "r") + ".txt";
    std::mt19937_64 rng(static_cast<uint64_t>(taps) * 31 + static_cast<uint64_t>(bits));
    const int64_t span = int64_t{1} << (bits - 1);
    std::ofstream out(path);
    const int values = symmetric ? taps / 2 : taps;
    for (int i = 0; i < values; ++i) {
        out << static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * span)) - span
            << (i + 1 < values ? "," : "");
    }
    if (symmetric) out << ",*";
    out << '\n';
    return path;
}

using corvane::bench::RunCli;
using corvane::bench::RunFigures;

// Args: taps, coefficient bits, symmetric (0/1), generate (0/1).
void BM_Cli(benchmark::State& state) {
    const auto taps = static_cast<int>(state.range(0));
    const auto bits = static_cast<int>(state.range(1));
    const bool symmetric = state.range(2) != 0;
    const bool generate = state.range(3) != 0;
    const std::string coefficients = CoefficientFile(taps, bits, symmetric);
    const std::string module = "/tmp/corvane_scale_" + std::to_string(getpid()) + ".v";
    std::vector<std::string> args = {"--coefficients-file", coefficients, "--input-min", "-32768",
                                     "--input-max",         "32767"};
    if (generate) args.insert(args.end(), {"-o", module});
    RunFigures figures;
    for (auto _ : state)
        if (!figures.Add(state, RunCli(args))) break;
    figures.Report(state);
    std::remove(coefficients.c_str());
    std::remove(module.c_str());
}

} // namespace

BENCHMARK(BM_Cli)
    ->ArgNames({"taps", "bits", "sym", "gen"})
    ->Args({1024, 24, 0, 0})
    ->Args({1024, 24, 0, 1})
    ->Args({4096, 24, 0, 0})
    ->Args({4096, 24, 1, 0})
    ->Args({4096, 24, 0, 1})
    ->Args({4096, 24, 1, 1})
    ->Args({25000, 16, 0, 0})
    ->Args({100000, 16, 0, 0})
    ->Args({100000, 16, 0, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A million taps: once, as it takes tens of seconds and a few gigabytes.
BENCHMARK(BM_Cli)
    ->ArgNames({"taps", "bits", "sym", "gen"})
    ->Args({1000000, 16, 0, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

#endif // CORVANE_CLI_PATH
