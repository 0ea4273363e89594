#pragma once
// corvane-cli's work: fill the design form with the command line's texts, validate it,
// run Calculate or Generate through the engine's design entry and print the report.

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitUsage = 2;

// How SIGINT, SIGTERM and SIGHUP reach the program. While `Busy` (from the check of the
// files to write to the end of the report), a signal only sets `Cancel`, which the run
// and the commit poll, so that they stop and leave no file behind; before, while the
// input is read, a signal may end the program at once.
struct Interruption {
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Busy{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);

// The whole program: `args` without the program name. Prints the report to `out` and
// every complaint to `err`; returns the exit status. With `-o -` the module goes to
// the standard output's descriptor (after `out` is flushed) and the report to `err`.
// `progressOnTerminal`: `err` is a terminal, so a long run may show its progress there.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   Interruption* interruption = nullptr, bool progressOnTerminal = false);

} // namespace corvane::cli
