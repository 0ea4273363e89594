#pragma once
// For tests that signal corvane-cli from a shell: a shell function `caught PID` that
// returns once the program catches SIGHUP, SIGINT and SIGTERM (bits 0, 1 and 14 of
// SigCgt in /proc/PID/status), at most 20 s later. A signal sent before that would meet
// the start-up's disposition (SIGINT ignored in a background job), which a slow start
// on a loaded machine (the sanitizers' builds take a third of a second) makes likely.
#include <string>

namespace corvane::test {

inline std::string CaughtFunction() {
    return "caught() { for i in $(seq 400); do "
           "m=$(sed -n 's/^SigCgt:[[:space:]]*//p' /proc/$1/status); "
           "[ $(( 0x${m:-0} & 0x4003 )) -eq 16387 ] && return; "
           "sleep 0.05; done; }; ";
}

} // namespace corvane::test
