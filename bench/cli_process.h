#pragma once
// corvane-cli as a child process, for the benchmarks that measure the whole program: its
// wall time, its peak resident memory and, where asked and the machine's counters allow,
// its user-space instructions from its exec on; and the figures a benchmark reports of
// its runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#ifdef CORVANE_CLI_PATH

namespace corvane::bench {

struct ChildRun {
    double Seconds = 0;
    double PeakMiB = 0;
    double Instructions = -1; // -1: not counted, or no counter on this machine
    bool Ok = false;          // exit status 0
};

struct ChildSetup {
    std::string Folder;             // where it runs; empty: here
    bool QuietErrors = false;       // its standard error to /dev/null too, as its output
    bool CountInstructions = false; // a hardware counter attached before its exec
};

// A counter of the child's user-space instructions from its exec on; -1 if unavailable.
inline int InstructionCounter(pid_t child) {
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

// corvane-cli with `args`, its standard output to /dev/null.
inline ChildRun RunCli(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
    std::vector<std::string> words = {CORVANE_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ChildRun run;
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
        if (null < 0 || (!setup.Folder.empty() && chdir(setup.Folder.c_str()) != 0)) _exit(127);
        dup2(null, 1);
        if (setup.QuietErrors) dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(go[0]);
    if (pid < 0) {
        close(go[1]);
        return run;
    }
    const int counter = setup.CountInstructions ? InstructionCounter(pid) : -1;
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

// What a benchmark reports of its runs (each one's time is the iteration's): the highest
// peak, the fastest run, which on a shared machine is the least disturbed one, and the
// fewest instructions where they were counted.
class RunFigures {
  public:
    // Takes a run; false, with the benchmark marked failed, for one that failed.
    bool Add(benchmark::State& state, const ChildRun& run) {
        if (!run.Ok) {
            state.SkipWithError("corvane-cli failed");
            return false;
        }
        state.SetIterationTime(run.Seconds);
        peak_ = std::max(peak_, run.PeakMiB);
        best_ = best_ == 0 ? run.Seconds : std::min(best_, run.Seconds);
        if (run.Instructions >= 0)
            instructions_ =
                instructions_ < 0 ? run.Instructions : std::min(instructions_, run.Instructions);
        return true;
    }
    void Report(benchmark::State& state) const {
        state.counters["peak_MiB"] = peak_;
        state.counters["best_ms"] = best_ * 1000.0;
        if (instructions_ >= 0) state.counters["instructions_M"] = instructions_ / 1e6;
    }

  private:
    double peak_ = 0, best_ = 0, instructions_ = -1;
};

} // namespace corvane::bench

#endif // CORVANE_CLI_PATH
