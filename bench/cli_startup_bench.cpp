// What every corvane-cli run pays before any work: the whole process on a 3-tap filter
// and for --help, with a response table (no Qt) and a PNG (the plot plugin and Qt loaded
// on demand). Wall time, the child's peak resident memory, and its user-space
// instructions where the machine's counters allow (instructions_M absent otherwise).

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_process.h"

#ifdef CORVANE_CLI_PATH

namespace {

using corvane::bench::ChildSetup;
using corvane::bench::RunCli;
using corvane::bench::RunFigures;

enum class Startup { Help, Calculate, CsvResponse, PngResponse };

void BM_CliStartup(benchmark::State& state, Startup what) {
    const std::string folder = "/tmp/corvane_startup_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    std::vector<std::string> args = {"--coefficients", "1,2,1", "--input-min", "0",
                                     "--input-max",    "1"};
    if (what == Startup::Help) args = {"--help"};
    if (what == Startup::CsvResponse) args.insert(args.end(), {"--response", "r.csv"});
    if (what == Startup::PngResponse) args.insert(args.end(), {"--response", "r.png"});
    RunFigures figures;
    for (auto _ : state)
        if (!figures.Add(state, RunCli(args, ChildSetup{folder, true, true}))) break;
    figures.Report(state);
    std::remove((folder + "/r.csv").c_str());
    std::remove((folder + "/r.png").c_str());
    rmdir(folder.c_str());
}

} // namespace

BENCHMARK_CAPTURE(BM_CliStartup, help, Startup::Help)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CliStartup, calculate_3_taps, Startup::Calculate)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CliStartup, csv_response, Startup::CsvResponse)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CliStartup, png_response, Startup::PngResponse)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

#endif // CORVANE_CLI_PATH
