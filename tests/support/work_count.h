#pragma once
// Counted work for the growth tests: the instructions one engine step takes, counted
// by Callgrind with collection limited to the step's function. The count is the same
// on every run of the same build, so a growth bound on it holds on any machine under
// any load, where a bound on elapsed time does not.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/files.h"
#include "support/shell.h"

namespace corvane::test {

struct CountedRun {
    uint64_t Instructions = 0; // 0: the run or the count failed (Log says why)
    std::string Output;        // what the probe printed
    std::string Log;
};

// Runs `corvane_work_probe step size` under Callgrind, counting the instructions spent
// inside `function` (a Callgrind name pattern, e.g. "corvane::BuildNetwork(*") and the
// functions it calls.
inline CountedRun CountInstructions(const std::string& step, int64_t size,
                                    const std::string& function) {
    CountedRun run;
    ScratchFolder dir("corvane-count");
    if (!dir.Valid()) {
        run.Log = "cannot create a scratch folder";
        return run;
    }
    const auto profile = dir.Path() / "callgrind.out";
    const auto output = dir.Path() / "output.txt";
    const auto log = dir.Path() / "valgrind.log";
    const int status = ShellStatus(
        "valgrind --tool=callgrind --collect-atstart=no --toggle-collect=" + ShellQuote(function) +
        " --callgrind-out-file=" + ShellQuote(profile.string()) + " " +
        ShellQuote(CORVANE_WORK_PROBE) + " " + step + " " + std::to_string(size) + " > " +
        ShellQuote(output.string()) + " 2> " + ShellQuote(log.string()));
    run.Output = Slurp(output);
    run.Log = Slurp(log);
    if (status != 0) {
        run.Log = (status == 127 ? "valgrind missing (scripts/install-deps installs it)\n"
                                 : "exit status " + std::to_string(status) + "\n") +
                  run.Log;
        return run;
    }
    // The profile's "totals:" line holds the collected instruction count.
    const std::string text = Slurp(profile);
    const size_t at = text.find("\ntotals:");
    if (at != std::string::npos) run.Instructions = std::stoull(text.substr(at + 8));
    return run;
}

} // namespace corvane::test
