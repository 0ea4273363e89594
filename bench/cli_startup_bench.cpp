// What every corvane-cli run pays before any work: the whole process on a 3-tap filter
// and for --help, with a response table (no Qt) and a PNG (the plot plugin and Qt loaded
// on demand). Wall time, the child's peak resident memory, and its user-space
// instructions where the machine's counters allow (instructions_M absent otherwise).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef CORVANE_CLI_PATH

namespace {

struct StartupRun {
    double Seconds = 0;
    double PeakMiB = 0;
    double Instructions = -1; // -1: no counter on this machine
    bool Ok = false;
};

// A counter of the child's user-space instructions from its exec on; -1 if unavailable.
int InstructionCounter(pid_t child) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.enable_on_exec = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, child, -1, -1, 0));
}

StartupRun RunCli(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> words = {CORVANE_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    StartupRun run;
    int go[2];
    if (pipe(go) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Waits until the parent has attached the counter, then becomes corvane-cli.
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(go[0]);
    if (pid < 0) {
        close(go[1]);
        return run;
    }
    const int counter = InstructionCounter(pid);
    (void)!write(go[1], "x", 1);
    close(go[1]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    uint64_t count = 0;
    if (counter >= 0 && read(counter, &count, sizeof count) == sizeof count && count > 0)
        run.Instructions = static_cast<double>(count);
    if (counter >= 0) close(counter);
    return run;
}

enum class Startup { Help, Calculate, CsvResponse, PngResponse };

void BM_CliStartup(benchmark::State& state, Startup what) {
    const std::string folder = "/tmp/corvane_startup_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    std::vector<std::string> args = {"--coefficients", "1,2,1", "--input-min", "0",
                                     "--input-max",    "1"};
    if (what == Startup::Help) args = {"--help"};
    if (what == Startup::CsvResponse) args.insert(args.end(), {"--response", "r.csv"});
    if (what == Startup::PngResponse) args.insert(args.end(), {"--response", "r.png"});
    double peak = 0, best = 0, instructions = -1;
    for (auto _ : state) {
        const StartupRun run = RunCli(args, folder);
        if (!run.Ok) {
            state.SkipWithError("corvane-cli failed");
            break;
        }
        state.SetIterationTime(run.Seconds);
        peak = std::max(peak, run.PeakMiB);
        best = best == 0 ? run.Seconds : std::min(best, run.Seconds);
        if (run.Instructions >= 0)
            instructions =
                instructions < 0 ? run.Instructions : std::min(instructions, run.Instructions);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["best_ms"] = best * 1000.0;
    if (instructions >= 0) state.counters["instructions_M"] = instructions / 1e6;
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
